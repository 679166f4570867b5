#include "platform/message_box.h"

#include <QMessageBox>

namespace parlova {

namespace {

class RealMessageBoxes final : public MessageBoxes {
public:
    void ok(QWidget *parent, const QString &title, const QString &text) override
    {
        const std::unique_ptr<QMessageBox> box = makeMessageBox(parent, title, text);
        box->exec();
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

}  // namespace parlova
