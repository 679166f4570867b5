#include "platform/fitted_text.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVariant>

namespace parlova {

namespace {

const char kFull[] = "parlovaFullText";
const char kOwnName[] = "parlovaOwnAccessibleName";
const char kWatched[] = "parlovaFittedTextWatched";

// Fits the control's text again when its size or font changes.
class Refit final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        if (t == QEvent::Resize || t == QEvent::FontChange || t == QEvent::StyleChange) {
            if (auto *box = qobject_cast<QLineEdit *>(watched))
                fit(box);
            else if (auto *button = qobject_cast<QAbstractButton *>(watched))
                fit(button);
        }
        return QObject::eventFilter(watched, event);
    }

public:
    static void watch(QWidget *control)
    {
        // Marked by a property: without Q_OBJECT, findChild<Refit *> would
        // take any child object for one.
        if (control->property(kWatched).toBool())
            return;
        control->setProperty(kWatched, true);
        control->installEventFilter(new Refit(control));
    }

    // The width text may take: the box less its frame and QLineEdit's own
    // margin of 2 pixels a side.
    static int room(const QLineEdit *box)
    {
        const QMargins margins = box->textMargins();
        const int frame = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box) : 0;
        return box->contentsRect().width() - margins.left() - margins.right() - 2 * frame - 4;
    }

    static int room(const QAbstractButton *button)
    {
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        return contents.width() - button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
    }

    static void fit(QLineEdit *box)
    {
        const QString full = box->property(kFull).toString();
        const QString shown = QFontMetrics(box->font()).elidedText(full, Qt::ElideRight, std::max(0, room(box)));
        const QString ownName = box->property(kOwnName).toString();
        box->setText(shown);
        box->setCursorPosition(0);
        if (shown == full) {
            box->setAccessibleName(ownName);
        } else {
            box->setAccessibleName(ownName.isEmpty() ? full : ownName + QStringLiteral(": ") + full);
            // Tool tips read markup; the text is plain. Its spaces stay
            // spaces, so that a long title wraps.
            box->setToolTip(Qt::convertFromPlainText(full, Qt::WhiteSpaceNormal));
        }
    }

    static void fit(QAbstractButton *button)
    {
        const QString full = button->property(kFull).toString();
        QString shown = QFontMetrics(button->font()).elidedText(full, Qt::ElideRight, std::max(0, room(button)));
        button->setAccessibleName(full);
        button->setToolTip(shown == full ? QString() : Qt::convertFromPlainText(full, Qt::WhiteSpaceNormal));
        // '&' would mark a shortcut.
        shown.replace(u'&', QStringLiteral("&&"));
        button->setText(shown);
    }
};

} // namespace

void showFitted(QLineEdit *box, const QString &text)
{
    if (!box->property(kOwnName).isValid())
        box->setProperty(kOwnName, box->accessibleName());
    box->setProperty(kFull, text);
    box->setToolTip(QString());
    Refit::watch(box);
    Refit::fit(box);
}

void showFitted(QAbstractButton *button, const QString &text)
{
    button->setProperty(kFull, text);
    Refit::watch(button);
    Refit::fit(button);
}

QString fullText(const QLineEdit *box)
{
    const QVariant full = box->property(kFull);
    return full.isValid() ? full.toString() : box->text();
}

QString fullText(const QAbstractButton *button)
{
    const QVariant full = button->property(kFull);
    return full.isValid() ? full.toString() : button->text();
}

} // namespace parlova
