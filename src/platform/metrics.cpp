#include "platform/metrics.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace parlova {

namespace {

class PrimaryScreenMetrics final : public ScreenMetrics {
public:
    double twipsPerPixelX() const override { return 1440.0 / dpiX(); }
    double twipsPerPixelY() const override { return 1440.0 / dpiY(); }

private:
    static double dpiX()
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
        return dpi > 0 ? dpi : 96.0;
    }
    static double dpiY()
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        return dpi > 0 ? dpi : 96.0;
    }
};

std::unique_ptr<ScreenMetrics> &override_()
{
    static std::unique_ptr<ScreenMetrics> metrics;
    return metrics;
}

}  // namespace

const ScreenMetrics &ScreenMetrics::current()
{
    static const PrimaryScreenMetrics primary;
    if (override_())
        return *override_();
    return primary;
}

void ScreenMetrics::setCurrent(std::unique_ptr<ScreenMetrics> metrics)
{
    override_() = std::move(metrics);
}

int twipsToPxX(double twips)
{
    return static_cast<int>(std::lround(twips / ScreenMetrics::current().twipsPerPixelX()));
}

int twipsToPxY(double twips)
{
    return static_cast<int>(std::lround(twips / ScreenMetrics::current().twipsPerPixelY()));
}

QRect twipsRect(double left, double top, double width, double height)
{
    return {twipsToPxX(left), twipsToPxY(top), twipsToPxX(width), twipsToPxY(height)};
}

}  // namespace parlova
