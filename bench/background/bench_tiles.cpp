// Painting a 1920 x 1080 window with a 100 x 100 tile: our paint step (a
// grid of block copies) beside one QPainter::drawTiledPixmap over the same
// area, in one run. The counter allocs_per_paint counts every heap
// allocation made while painting (malloc and operator new), which must be 0.

#include "background/tiled_background.h"
#include "platform/metrics.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <memory>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PARLOVA_NO_MALLOC_COUNT 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PARLOVA_NO_MALLOC_COUNT 1
#endif

namespace {

std::atomic<long> g_allocations { 0 };
std::atomic<bool> g_counting { false };

} // namespace

#ifndef PARLOVA_NO_MALLOC_COUNT
// Count every allocation of the process while g_counting is set (glibc's own
// allocator does the work).
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *ptr, std::size_t size);

void *malloc(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void *calloc(std::size_t count, std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void *realloc(void *ptr, std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(ptr, size);
}
}
#endif

namespace {

using namespace parlova;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

QPixmap makeTile()
{
    QImage image(100, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            image.setPixel(x, y, qRgb(150 + x, 120 + y, 90 + (x ^ y) % 60));
    return QPixmap::fromImage(image);
}

// The window's backing store: a premultiplied ARGB image as on most desktops.
struct Target {
    QImage image { kWidth, kHeight, QImage::Format_ARGB32_Premultiplied };
    QPainter painter { &image };
};

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Times by the clock on the wall; process_cpu_us adds the CPU time of every
// thread, since QPainter spreads large fills over worker threads of its own.
template <class Paint> void run(benchmark::State &state, Paint paint)
{
    Target target;
    paint(target.painter); // warm up caches outside the count
    g_allocations = 0;
    long paints = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        g_counting = true;
        paint(target.painter);
        g_counting = false;
        cpu += processCpuSeconds() - start;
        benchmark::ClobberMemory();
        ++paints;
    }
    state.counters["allocs_per_paint"] = paints ? double(g_allocations.load()) / double(paints) : 0.0;
    state.counters["process_cpu_us"] = paints ? cpu * 1e6 / double(paints) : 0.0;
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_TiledBackgroundPaint(benchmark::State &state)
{
    ScreenMetrics::setCurrent(std::make_unique<FixedScreenMetrics>(15, 15));
    TiledBackground background;
    background.load(TileSurface::fixed(1500, 1500));
    background.setPicture(makeTile());
    background.sizeStep(kWidth * 15, kHeight * 15);
    run(state, [&](QPainter &painter) { background.paintStep(painter); });
    ScreenMetrics::setCurrent(nullptr);
}

void BM_DrawTiledPixmapReference(benchmark::State &state)
{
    const QPixmap tile = makeTile();
    run(state, [&](QPainter &painter) { painter.drawTiledPixmap(QRect(0, 0, kWidth, kHeight), tile); });
}

BENCHMARK(BM_TiledBackgroundPaint)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DrawTiledPixmapReference)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
