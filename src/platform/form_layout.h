#pragma once
// A window's controls placed from a table of data: each row names a control
// (its objectName) and gives its left, top, width and height in twips,
// relative to the client area of its window or of its enclosing frame.

#include <QString>
#include <span>

class QWidget;

namespace parlova {

struct ControlPlace {
    const char *name;
    int left;
    int top;
    int width;
    int height;
};

// Places every control of the table that is found among form's children,
// converting twips through the ScreenMetrics in force. Returns the names of
// the rows that named no control, so that a form can check its own table.
QStringList placeControls(QWidget *form, std::span<const ControlPlace> table);

// Gives a window a fixed client area of width x height twips, or only an
// initial one when resizable is true.
void setClientSizeTwips(QWidget *window, int width, int height, bool resizable);

} // namespace parlova
