#pragma once
// Font and colour properties of a text box, read and written the same way on
// every window: the background is the palette's Base role, the text colour
// its Text role, and the font is the widget's own. Windows that restyle
// another window's boxes (fonts and colours) go through these.

#include <QColor>
#include <QString>
#include <cstdint>

class QWidget;

namespace parlova::textbox {

std::uint32_t backColor(const QWidget *box);
void setBackColor(QWidget *box, std::uint32_t color);
std::uint32_t foreColor(const QWidget *box);
void setForeColor(QWidget *box, std::uint32_t color);

QString fontName(const QWidget *box);
void setFontName(QWidget *box, const QString &name);
double fontSize(const QWidget *box);  // points
void setFontSize(QWidget *box, double points);
bool fontBold(const QWidget *box);
void setFontBold(QWidget *box, bool bold);
bool fontItalic(const QWidget *box);
void setFontItalic(QWidget *box, bool italic);

}  // namespace parlova::textbox
