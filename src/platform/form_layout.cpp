#include "platform/form_layout.h"

#include "platform/metrics.h"

#include <QStringList>
#include <QWidget>

namespace parlova {

QStringList placeControls(QWidget *form, std::span<const ControlPlace> table)
{
    QStringList missing;
    for (const ControlPlace &row : table) {
        const QString name = QString::fromLatin1(row.name);
        QWidget *control = form->objectName() == name ? nullptr : form->findChild<QWidget *>(name);
        if (!control) {
            missing << name;
            continue;
        }
        control->setGeometry(twipsRect(row.left, row.top, row.width, row.height));
    }
    return missing;
}

void setClientSizeTwips(QWidget *window, int width, int height, bool resizable)
{
    const QSize size(twipsToPxX(width), twipsToPxY(height));
    if (resizable)
        window->resize(size);
    else
        window->setFixedSize(size);
}

} // namespace parlova
