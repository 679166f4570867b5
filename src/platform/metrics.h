#pragma once
// Lengths in the window layouts are twips (1440 to the inch). ScreenMetrics
// says how many twips make one logical pixel; tests swap in fixed values.

#include <QRect>
#include <memory>

namespace parlova {

class ScreenMetrics {
public:
    virtual ~ScreenMetrics() = default;
    virtual double twipsPerPixelX() const = 0;
    virtual double twipsPerPixelY() const = 0;

    // The metrics in force; the primary screen's logical DPI unless replaced.
    static const ScreenMetrics &current();
    // Replaces the metrics in force (nullptr restores the screen's own).
    static void setCurrent(std::unique_ptr<ScreenMetrics> metrics);
};

class FixedScreenMetrics final : public ScreenMetrics {
public:
    FixedScreenMetrics(double x, double y) : x_(x), y_(y) {}
    double twipsPerPixelX() const override { return x_; }
    double twipsPerPixelY() const override { return y_; }

private:
    double x_;
    double y_;
};

// Twips to logical pixels, rounded to the nearest pixel.
int twipsToPxX(double twips);
int twipsToPxY(double twips);
// left, top, width, height in twips to a pixel rectangle.
QRect twipsRect(double left, double top, double width, double height);

// Points stay points: Qt fonts take point sizes directly.

}  // namespace parlova
