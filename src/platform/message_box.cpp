#include "platform/message_box.h"

#include <QMessageBox>

namespace parlova {

namespace {

class RealMessageBoxes final : public MessageBoxes {
public:
    void ok(QWidget *parent, const QString &title, const QString &text) override
    {
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
        // Texts carry file names and bank text: never read as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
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

void MsgBox(QWidget *parent, const QString &text, const QString &title)
{
    MessageBoxes::current().ok(parent, title, text);
}

}  // namespace parlova
