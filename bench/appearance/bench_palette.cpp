// Drawing the fonts-and-colours window's palette: 455 filled and framed
// cells with the read-back of every cell's shown colour, as each load of the
// window does it (target: under 5 ms). Beside it, in the same run, the same
// picture drawn the usual Qt way (QPainter fillRect and drawRect on the
// image, QImage::pixel for the read-back) as a reference.

#include "appearance/color_table.h"
#include "appearance/palette.h"
#include "platform/metrics.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

using namespace parlova;

namespace {

void BM_DrawPalette(benchmark::State &state)
{
    colors::fillColorTable();
    PalettePicture picture(3510, 19200, 0x80000005);
    Palette palette;
    int cells = 0;
    for (auto _ : state) {
        cells = palette.draw(colors::colorTable, picture);
        benchmark::DoNotOptimize(cells);
    }
    state.counters["cells"] = cells;
    state.SetItemsProcessed(state.iterations() * cells);
}
BENCHMARK(BM_DrawPalette)->Unit(benchmark::kMicrosecond);

// The reference: one QPainter on the image, a fill, a pixel read and an
// outline per cell.
void BM_DrawPaletteQPainter(benchmark::State &state)
{
    colors::fillColorTable();
    QImage image(234, 1280, QImage::Format_RGB32);
    int shown = 0;
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black, 0));
        for (int i = 0; i < colors::kColorRows; ++i) {
            const QString hex = colors::colorTable.text(i, colors::HexCode);
            const QColor color(hex);
            const QRect cell((i % 9) * 24, (i / 9) * 16, 24, 16);
            painter.fillRect(cell, color);
            shown = static_cast<int>(image.pixel(cell.left() + 16, cell.top() + 8));
            painter.drawRect(cell);
        }
        benchmark::DoNotOptimize(shown);
    }
    state.SetItemsProcessed(state.iterations() * colors::kColorRows);
}
BENCHMARK(BM_DrawPaletteQPainter)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // 96 dpi: 8 x 16 pixels per character unit.
    ScreenMetrics::setCurrent(std::make_unique<FixedScreenMetrics>(15, 15));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ScreenMetrics::setCurrent(nullptr);
    return 0;
}
