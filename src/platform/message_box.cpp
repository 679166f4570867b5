#include "platform/message_box.h"

#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace parlova {

namespace {

class RealMessageBoxes final : public MessageBoxes {
public:
    void ok(QWidget *parent, const QString &title, const QString &text) override
    {
        const std::unique_ptr<QMessageBox> box = makeMessageBox(parent, title, text);
        box->exec();
    }
    int choose(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons) override
    {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        box.setTextFormat(Qt::PlainText);
        std::vector<QAbstractButton *> made;
        for (qsizetype i = 0; i < buttons.size(); ++i)
            made.push_back(
                box.addButton(buttons[i], i + 1 == buttons.size() ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
        if (!made.empty()) {
            box.setDefaultButton(qobject_cast<QPushButton *>(made.front()));
            box.setEscapeButton(made.back());
        }
        box.exec();
        const auto at = std::find(made.begin(), made.end(), box.clickedButton());
        return at == made.end() ? -1 : int(at - made.begin());
    }
};

std::unique_ptr<MessageBoxes> &override_()
{
    static std::unique_ptr<MessageBoxes> boxes;
    return boxes;
}

}  // namespace

MessageBoxes &MessageBoxes::current()
{
    static RealMessageBoxes real;
    if (override_())
        return *override_();
    return real;
}

void MessageBoxes::setCurrent(std::unique_ptr<MessageBoxes> boxes)
{
    override_() = std::move(boxes);
}

std::unique_ptr<QMessageBox> makeMessageBox(QWidget *parent, const QString &title, const QString &text)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    // Texts carry file names and bank text; as rich text a name such as
    // "<a href=file:x>" would become a link the desktop opens.
    box->setTextFormat(Qt::PlainText);
    return box;
}

void showMessage(QWidget *parent, const QString &text, const QString &title)
{
    MessageBoxes::current().ok(parent, title, text);
}

int askChoice(QWidget *parent, const QString &text, const QStringList &buttons, const QString &title)
{
    return MessageBoxes::current().choose(parent, title, text, buttons);
}

}  // namespace parlova
