#include "platform/textbox.h"

#include "platform/colors.h"

#include <QWidget>

namespace parlova::textbox {

namespace {
void setRole(QWidget *box, QPalette::ColorRole role, std::uint32_t color)
{
    QPalette palette = box->palette();
    const QColor c = colorFromValue(color);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, role, c);
    box->setPalette(palette);
    box->setAutoFillBackground(true);
}
}  // namespace

std::uint32_t backColor(const QWidget *box)
{
    return colorValue(box->palette().color(QPalette::Base));
}

void setBackColor(QWidget *box, std::uint32_t color)
{
    setRole(box, QPalette::Base, color);
    setRole(box, QPalette::Window, color);
}

std::uint32_t foreColor(const QWidget *box)
{
    return colorValue(box->palette().color(QPalette::Text));
}

void setForeColor(QWidget *box, std::uint32_t color)
{
    setRole(box, QPalette::Text, color);
    setRole(box, QPalette::WindowText, color);
}

QString fontName(const QWidget *box)
{
    return box->font().family();
}

void setFontName(QWidget *box, const QString &name)
{
    QFont font = box->font();
    font.setFamilies({name});
    box->setFont(font);
}

double fontSize(const QWidget *box)
{
    return box->font().pointSizeF();
}

void setFontSize(QWidget *box, double points)
{
    QFont font = box->font();
    font.setPointSizeF(points);
    box->setFont(font);
}

bool fontBold(const QWidget *box)
{
    return box->font().bold();
}

void setFontBold(QWidget *box, bool bold)
{
    QFont font = box->font();
    font.setBold(bold);
    box->setFont(font);
}

bool fontItalic(const QWidget *box)
{
    return box->font().italic();
}

void setFontItalic(QWidget *box, bool italic)
{
    QFont font = box->font();
    font.setItalic(italic);
    box->setFont(font);
}

}  // namespace parlova::textbox
