// Draws the program's background tiles: the 28 wallpapers (seamless
// 100 x 100 JPEG), the terms and about windows' tile (100 x 100 PNG) and the
// fonts-and-colours window's tile (80 x 80 JPEG).
//
//   parlova-tilegen <wallpaper folder> <resource folder>
//
// Every picture is computed from periodic functions of the pixel position (or
// drawn with its shapes repeated one tile away on each side), so its right
// edge meets its left and its bottom meets its top without a seam. The random
// numbers come from a fixed-seed generator of our own: the pictures are the
// same on every build.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

Rgb scale(Rgb c, double f)
{
    return { c.r * f, c.g * f, c.b * f };
}

double smooth(double t)
{
    return t * t * t * (t * (t * 6 - 15) + 10);
}

double frac(double v)
{
    return v - std::floor(v);
}

// A small, portable generator (SplitMix64), so the pictures never depend on
// the standard library's distributions.
class Random {
public:
    explicit Random(std::uint64_t seed)
        : state_(seed)
    {
    }
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }

private:
    std::uint64_t state_;
};

std::uint32_t hash3(int x, int y, std::uint32_t seed)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u
        + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Value noise on a lattice of cells x cells over one tile; wraps at the edges.
double lattice(double u, double v, int cells, std::uint32_t seed)
{
    const double x = u * cells;
    const double y = v * cells;
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double tx = smooth(x - x0);
    const double ty = smooth(y - y0);
    auto at = [&](int i, int j) {
        const int wi = ((i % cells) + cells) % cells;
        const int wj = ((j % cells) + cells) % cells;
        return (hash3(wi, wj, seed) & 0xFFFFFF) / double(0xFFFFFF);
    };
    const double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
    const double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
    return a + (b - a) * ty;
}

// Lattice noise with its own cell counts across and down (streaks, layers).
double lattice2(double u, double v, int cellsX, int cellsY, std::uint32_t seed)
{
    const double x = u * cellsX;
    const double y = v * cellsY;
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double tx = smooth(x - x0);
    const double ty = smooth(y - y0);
    auto at = [&](int i, int j) {
        const int wi = ((i % cellsX) + cellsX) % cellsX;
        const int wj = ((j % cellsY) + cellsY) % cellsY;
        return (hash3(wi, wj, seed) & 0xFFFFFF) / double(0xFFFFFF);
    };
    const double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
    const double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
    return a + (b - a) * ty;
}

// Fractal noise in [0, 1]: octaves of lattice noise with cell counts that
// divide the tile, so every octave wraps.
double fbm(double u, double v, std::initializer_list<int> cells, std::uint32_t seed)
{
    double sum = 0, norm = 0, amp = 1;
    std::uint32_t s = seed;
    for (int c : cells) {
        sum += amp * lattice(u, v, c, s++);
        norm += amp;
        amp *= 0.5;
    }
    return sum / norm;
}

// Distance on the torus of one tile (u, v in [0, 1)).
double wrapDist(double u1, double v1, double u2, double v2)
{
    double dx = std::abs(u1 - u2);
    double dy = std::abs(v1 - v2);
    dx = std::min(dx, 1 - dx);
    dy = std::min(dy, 1 - dy);
    return std::hypot(dx, dy);
}

struct Cells {
    double f1, f2;
    int nearest;
};

Cells voronoi(double u, double v, const std::vector<QPointF> &points)
{
    Cells c { 1e9, 1e9, 0 };
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        const double d = wrapDist(u, v, points[i].x(), points[i].y());
        if (d < c.f1) {
            c.f2 = c.f1;
            c.f1 = d;
            c.nearest = i;
        } else if (d < c.f2) {
            c.f2 = d;
        }
    }
    return c;
}

using Shader = std::function<Rgb(double u, double v, int x, int y)>;

QImage shade(int size, const Shader &shader)
{
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const Rgb c = shader(double(x) / size, double(y) / size, x, y);
            line[x] = qRgb(std::clamp(int(std::lround(c.r)), 0, 255),
                std::clamp(int(std::lround(c.g)), 0, 255), std::clamp(int(std::lround(c.b)), 0, 255));
        }
    }
    return image;
}

// Runs draw nine times, shifted by a tile in each direction, so shapes that
// cross an edge come back in at the opposite one.
void drawWrapped(QImage &image, const std::function<void(QPainter &)> &draw)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            p.save();
            p.translate(dx * image.width(), dy * image.height());
            draw(p);
            p.restore();
        }
    }
}

constexpr int N = 100;

// ---- the 28 wallpapers -------------------------------------------------

QImage marble()
{
    return shade(N, [](double u, double v, int, int) {
        const double t = fbm(u, v, { 4, 5, 10, 20, 50 }, 11);
        const double vein = std::abs(std::sin(2 * kPi * (u + v) + 7.0 * t));
        const double line = std::pow(vein, 0.25);
        const Rgb base = mix({ 205, 203, 200 }, { 246, 244, 240 }, fbm(u, v, { 2, 5, 10 }, 3));
        return mix({ 176, 174, 180 }, base, line);
    });
}

QImage parchment()
{
    return shade(N, [](double u, double v, int, int) {
        const double blot = fbm(u, v, { 2, 4, 10, 20 }, 21);
        const double grain = lattice(u, v, 50, 22);
        Rgb c = mix({ 214, 190, 146 }, { 242, 228, 196 }, blot * 1.3 - 0.1);
        return scale(c, 0.97 + 0.05 * grain);
    });
}

QImage brushedMetal()
{
    return shade(N, [](double u, double v, int, int) {
        // Streaks run along x: fine detail across, slow change along.
        const double streak = 0.55 * lattice2(u, v, 2, 100, 32) + 0.3 * lattice2(u, v, 3, 50, 33)
            + 0.15 * lattice2(u, v, 1, 20, 34);
        const double sheen = 0.5 + 0.5 * std::cos(2 * kPi * v);
        const double g = 168 + 40 * streak + 18 * sheen;
        return Rgb { g - 4, g, g + 6 };
    });
}

QImage wood()
{
    return shade(N, [](double u, double v, int, int) {
        const double warp = fbm(u, v, { 2, 4, 10 }, 41);
        const double rings = frac(v * 5 + warp * 1.6 + 0.08 * std::sin(2 * kPi * u));
        const double ring = std::pow(std::abs(std::sin(kPi * rings)), 3.0);
        const double fibre = lattice(u, v, 50, 42);
        Rgb c = mix({ 150, 96, 52 }, { 196, 140, 86 }, ring);
        return scale(c, 0.94 + 0.1 * fibre);
    });
}

QImage linen()
{
    return shade(N, [](double u, double v, int x, int y) {
        const double warpThread = 0.5 + 0.5 * std::sin(2 * kPi * u * 25);
        const double weftThread = 0.5 + 0.5 * std::sin(2 * kPi * v * 25);
        const double over = ((x / 5 + y / 5) % 2) ? warpThread : weftThread;
        const double slub = lattice(u, v, 20, 51);
        const double g = 214 + 18 * over + 10 * slub;
        return Rgb { g, g - 6, g - 20 };
    });
}

QImage waves()
{
    return shade(N, [](double u, double v, int, int) {
        const double phase = v * 4 + 0.18 * std::sin(2 * kPi * u * 2) + 0.05 * fbm(u, v, { 4, 10 }, 61);
        const double crest = std::pow(0.5 + 0.5 * std::sin(2 * kPi * phase), 4.0);
        return mix({ 120, 170, 214 }, { 214, 234, 248 }, 0.25 + 0.75 * crest);
    });
}

QImage bricks()
{
    Random rnd(71);
    std::array<double, 8> shade {};
    for (double &s : shade)
        s = rnd.uniform(0.85, 1.08);
    return ::shade(N, [shade](double u, double v, int x, int y) {
        const int row = y / 25;
        const int xs = (x + (row % 2) * 25) % N;
        const int col = xs / 50;
        const bool mortar = (y % 25) < 3 || (xs % 50) < 3;
        const double grit = lattice(u, v, 50, 72);
        if (mortar)
            return scale(Rgb { 206, 200, 188 }, 0.95 + 0.08 * grit);
        const double brick = shade[static_cast<std::size_t>(row * 2 + col)];
        const double face = fbm(u, v, { 10, 20, 50 }, 73);
        return scale(Rgb { 176, 88, 64 }, brick * (0.9 + 0.2 * face));
    });
}

QImage stars()
{
    QImage image = shade(N, [](double u, double v, int, int) {
        const double nebula = fbm(u, v, { 2, 4, 10, 20 }, 81);
        return mix({ 16, 22, 56 }, { 62, 52, 110 }, std::pow(nebula, 2.2) * 1.4);
    });
    Random rnd(82);
    struct Star {
        double x, y, r;
    };
    std::vector<Star> list;
    for (int i = 0; i < 26; ++i)
        list.push_back({ rnd.uniform(0, N), rnd.uniform(0, N), rnd.uniform(0.35, 0.9) });
    for (int i = 0; i < 3; ++i)
        list.push_back({ rnd.uniform(0, N), rnd.uniform(0, N), 1.6 });
    drawWrapped(image, [&](QPainter &p) {
        p.setPen(Qt::NoPen);
        for (const Star &s : list) {
            p.setBrush(QColor(255, 250, 225, s.r > 1 ? 255 : 200));
            p.drawEllipse(QPointF(s.x, s.y), s.r, s.r);
            if (s.r > 1) {
                p.setPen(QPen(QColor(255, 250, 225, 150), 0.6));
                p.drawLine(QPointF(s.x - 4, s.y), QPointF(s.x + 4, s.y));
                p.drawLine(QPointF(s.x, s.y - 4), QPointF(s.x, s.y + 4));
                p.setPen(Qt::NoPen);
            }
        }
    });
    return image;
}

QImage sand()
{
    return shade(N, [](double u, double v, int, int) {
        const double ripple = 0.5 + 0.5 * std::sin(2 * kPi * (v * 6 + 0.3 * fbm(u, v, { 2, 4 }, 91)));
        const double grain = lattice(u, v, 50, 92);
        Rgb c = mix({ 214, 188, 140 }, { 238, 220, 180 }, 0.6 * ripple + 0.4 * grain);
        return c;
    });
}

QImage granite()
{
    return shade(N, [](double u, double v, int x, int y) {
        const double grain = (hash3(x, y, 101) & 0xFFFF) / 65535.0;
        const double flake = lattice(u, v, 25, 102);
        const double cloud = fbm(u, v, { 4, 10 }, 103);
        Rgb base = mix({ 156, 152, 152 }, { 200, 196, 194 }, cloud);
        if (grain > 0.9)
            base = mix(base, { 64, 60, 66 }, (grain - 0.9) * 7);
        else if (grain < 0.06)
            base = mix(base, { 238, 236, 232 }, (0.06 - grain) * 12);
        if (flake < 0.22)
            base = mix(base, { 200, 160, 150 }, (0.22 - flake) * 3);
        return base;
    });
}

QImage denim()
{
    return shade(N, [](double u, double v, int x, int y) {
        const int diag = ((x + y) % 5 + 5) % 5;
        const double twill = diag < 2 ? 1.0 : 0.55;
        const double fade = fbm(u, v, { 2, 5, 10 }, 111);
        const double thread = lattice(u, v, 50, 112);
        Rgb c = mix({ 46, 70, 116 }, { 104, 132, 176 }, 0.4 * twill + 0.35 * fade + 0.15 * thread);
        return c;
    });
}

QImage ceramic()
{
    return shade(N, [](double u, double v, int x, int y) {
        const int gx = x % 50;
        const int gy = y % 50;
        if (gx < 2 || gy < 2)
            return Rgb { 226, 226, 220 };
        const double glaze = fbm(u, v, { 5, 10 }, 121);
        const double highlight = std::max(0.0, 1 - std::hypot(gx - 16, gy - 16) / 30.0);
        Rgb c = mix({ 134, 190, 186 }, { 176, 220, 214 }, glaze);
        return mix(c, { 236, 248, 246 }, 0.5 * highlight * highlight);
    });
}

QImage polkaDots()
{
    QImage image = shade(N, [](double u, double v, int, int) {
        return mix({ 236, 196, 204 }, { 244, 212, 218 }, fbm(u, v, { 4, 10 }, 131));
    });
    drawWrapped(image, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 246, 240));
        for (QPointF c : { QPointF(0, 0), QPointF(50, 50) })
            p.drawEllipse(c, 11, 11);
        p.setBrush(QColor(230, 178, 190));
        for (QPointF c : { QPointF(50, 0), QPointF(0, 50) })
            p.drawEllipse(c, 4, 4);
    });
    return image;
}

QImage clouds()
{
    return shade(N, [](double u, double v, int, int) {
        const double c = fbm(u, v, { 2, 4, 10, 20, 50 }, 141);
        return mix({ 132, 180, 228 }, { 250, 252, 255 }, std::clamp((c - 0.35) * 2.2, 0.0, 1.0));
    });
}

QImage grass()
{
    return shade(N, [](double u, double v, int, int) {
        const double blades = lattice2(u + 0.02 * lattice(u, v, 4, 151), v, 50, 4, 152);
        const double patches = fbm(u, v, { 2, 5, 10 }, 153);
        return mix({ 76, 130, 58 }, { 148, 192, 96 }, 0.55 * blades + 0.45 * patches);
    });
}

QImage cork()
{
    return shade(N, [](double u, double v, int x, int y) {
        const double base = fbm(u, v, { 5, 10, 25, 50 }, 161);
        const double pit = fbm(u, v, { 20, 50 }, 162);
        const double fleck = (hash3(x, y, 163) & 0xFFFF) / 65535.0;
        Rgb c = mix({ 176, 128, 82 }, { 214, 170, 118 }, base);
        if (pit > 0.66)
            c = mix(c, { 112, 74, 42 }, (pit - 0.66) * 5);
        if (fleck > 0.95)
            c = scale(c, 0.85);
        return c;
    });
}

QImage slate()
{
    return shade(N, [](double u, double v, int, int) {
        const double bend = v + 0.05 * lattice(u, v, 2, 171);
        const double layers = 0.6 * lattice2(u, bend, 2, 40, 172) + 0.4 * lattice2(u, bend, 3, 20, 174);
        const double cleft = fbm(u, v, { 4, 10 }, 173);
        return mix({ 78, 88, 102 }, { 132, 142, 156 }, 0.6 * layers + 0.4 * cleft);
    });
}

QImage ricePaper()
{
    QImage image = shade(N, [](double u, double v, int, int) {
        return mix({ 236, 232, 218 }, { 250, 248, 240 }, fbm(u, v, { 4, 10, 20 }, 181));
    });
    Random rnd(182);
    std::vector<QPainterPath> fibres;
    for (int i = 0; i < 22; ++i) {
        QPainterPath path;
        QPointF p0(rnd.uniform(0, N), rnd.uniform(0, N));
        path.moveTo(p0);
        path.cubicTo(p0 + QPointF(rnd.uniform(-20, 20), rnd.uniform(-20, 20)),
            p0 + QPointF(rnd.uniform(-20, 20), rnd.uniform(-20, 20)),
            p0 + QPointF(rnd.uniform(-25, 25), rnd.uniform(-25, 25)));
        fibres.push_back(path);
    }
    drawWrapped(image, [&](QPainter &p) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(196, 184, 156, 110), 0.7));
        for (const QPainterPath &f : fibres)
            p.drawPath(f);
    });
    return image;
}

QImage argyle()
{
    return shade(N, [](double u, double v, int, int) {
        // Diamonds: |u - centre| + |v - centre| on a 2 x 1 lattice of cells.
        const double cu = frac(u * 2);
        const double cv = frac(v);
        const double d = std::abs(cu - 0.5) + std::abs(cv - 0.5) * 1.0;
        const bool inside = d < 0.5;
        const int which = static_cast<int>(std::floor(u * 2)) % 2;
        Rgb c = inside ? (which ? Rgb { 112, 140, 120 } : Rgb { 170, 96, 96 }) : Rgb { 222, 210, 186 };
        // Thin cross lines along the diagonals.
        const double l1 = std::abs(frac(u * 2 + v) - 0.5);
        const double l2 = std::abs(frac(u * 2 - v) - 0.5);
        if (std::min(l1, l2) < 0.012)
            c = mix(c, { 250, 244, 226 }, 0.8);
        return scale(c, 0.96 + 0.06 * lattice(u, v, 50, 191));
    });
}

QImage pinstripe()
{
    return shade(N, [](double u, double v, int x, int) {
        const double weave = lattice(u, v, 50, 201);
        Rgb c = scale(Rgb { 64, 72, 96 }, 0.94 + 0.1 * weave);
        if (x % 20 == 0)
            c = mix(c, { 196, 200, 212 }, 0.75);
        else if (x % 20 == 10)
            c = mix(c, { 140, 148, 170 }, 0.35);
        return c;
    });
}

std::vector<QPointF> scatter(int count, std::uint64_t seed)
{
    Random rnd(seed);
    std::vector<QPointF> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(rnd.uniform(), rnd.uniform());
    return points;
}

QImage caustics()
{
    const auto points = scatter(14, 211);
    return shade(N, [&points](double u, double v, int, int) {
        const double wu = u + 0.03 * (lattice(u, v, 4, 212) - 0.5);
        const double wv = v + 0.03 * (lattice(u, v, 4, 213) - 0.5);
        const Cells c = voronoi(frac(wu), frac(wv), points);
        const double edge = std::exp(-(c.f2 - c.f1) * 40);
        return mix({ 64, 156, 178 }, { 214, 246, 250 }, edge);
    });
}

QImage basketWeave()
{
    return shade(N, [](double u, double v, int x, int y) {
        const bool horizontal = ((x / 25) + (y / 25)) % 2 == 0;
        const double along = horizontal ? v : u;
        const double strip = std::pow(std::abs(std::sin(2 * kPi * along * 12)), 0.6);
        const double grain = lattice(u, v, 50, 221);
        const int ex = x % 25, ey = y % 25;
        const double edge = std::min({ ex, ey, 24 - ex, 24 - ey }) < 1 ? 0.8 : 1.0;
        Rgb c = mix({ 168, 128, 76 }, { 220, 182, 122 }, 0.7 * strip + 0.3 * grain);
        return scale(c, edge);
    });
}

void flower(QPainter &p, QPointF c, double r, QColor petal, QColor heart)
{
    p.setPen(Qt::NoPen);
    p.setBrush(petal);
    for (int i = 0; i < 5; ++i) {
        const double a = 2 * kPi * i / 5 - kPi / 2;
        p.drawEllipse(c + QPointF(std::cos(a), std::sin(a)) * r * 0.6, r * 0.45, r * 0.45);
    }
    p.setBrush(heart);
    p.drawEllipse(c, r * 0.28, r * 0.28);
}

QImage floral()
{
    QImage image = shade(N, [](double u, double v, int, int) {
        return mix({ 240, 232, 214 }, { 248, 242, 228 }, fbm(u, v, { 4, 10 }, 231));
    });
    drawWrapped(image, [](QPainter &p) {
        p.setPen(QPen(QColor(150, 176, 120), 1.2));
        p.setBrush(Qt::NoBrush);
        QPainterPath vine;
        vine.moveTo(0, 75);
        vine.cubicTo(25, 55, 40, 95, 60, 78);
        vine.cubicTo(75, 66, 88, 86, 100, 75);
        p.drawPath(vine);
        p.setBrush(QColor(170, 196, 138));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(30, 70), 4, 2);
        p.drawEllipse(QPointF(80, 77), 4, 2);
        flower(p, QPointF(25, 25), 13, QColor(222, 150, 160), QColor(240, 206, 120));
        flower(p, QPointF(75, 48), 9, QColor(176, 160, 214), QColor(240, 214, 140));
        flower(p, QPointF(50, 90), 6, QColor(230, 180, 140), QColor(250, 230, 170));
    });
    return image;
}

QImage cobblestone()
{
    const auto points = scatter(12, 241);
    return shade(N, [&points](double u, double v, int, int) {
        const Cells c = voronoi(u, v, points);
        const double gap = std::clamp((c.f2 - c.f1) * 30, 0.0, 1.0);
        const double tone = (hash3(c.nearest, 0, 242) & 0xFF) / 255.0;
        Rgb stone = mix({ 134, 130, 124 }, { 188, 182, 172 }, tone);
        stone = scale(stone, 0.9 + 0.15 * fbm(u, v, { 10, 25, 50 }, 243) + 0.1 * (1 - c.f1 * 5));
        return mix({ 82, 78, 72 }, stone, std::pow(gap, 0.6));
    });
}

QImage terracotta()
{
    return shade(N, [](double u, double v, int, int) {
        const double base = fbm(u, v, { 2, 5, 10, 25 }, 251);
        const double pit = lattice(u, v, 50, 252);
        Rgb c = mix({ 192, 106, 66 }, { 222, 146, 96 }, base);
        if (pit > 0.85)
            c = scale(c, 0.85);
        return c;
    });
}

void snowflake(QPainter &p, QPointF c, double r)
{
    for (int i = 0; i < 6; ++i) {
        const double a = kPi * i / 3;
        const QPointF dir(std::cos(a), std::sin(a));
        const QPointF tip = c + dir * r;
        p.drawLine(c, tip);
        const QPointF mid = c + dir * r * 0.55;
        for (double side : { -1.0, 1.0 }) {
            const double b = a + side * kPi / 4;
            p.drawLine(mid, mid + QPointF(std::cos(b), std::sin(b)) * r * 0.35);
        }
    }
}

QImage frost()
{
    QImage image = shade(N, [](double u, double v, int, int) {
        return mix({ 186, 214, 236 }, { 228, 240, 250 }, fbm(u, v, { 2, 4, 10, 20 }, 261));
    });
    drawWrapped(image, [](QPainter &p) {
        p.setPen(QPen(QColor(255, 255, 255, 200), 1.0, Qt::SolidLine, Qt::RoundCap));
        snowflake(p, QPointF(24, 28), 12);
        snowflake(p, QPointF(74, 70), 9);
        p.setPen(QPen(QColor(255, 255, 255, 150), 0.8, Qt::SolidLine, Qt::RoundCap));
        snowflake(p, QPointF(78, 16), 5);
        snowflake(p, QPointF(20, 82), 6);
    });
    return image;
}

QImage damask()
{
    return shade(N, [](double u, double v, int, int) {
        const double a = std::sin(2 * kPi * u * 2) * std::sin(2 * kPi * v * 2);
        const double b = std::cos(2 * kPi * (u + v) * 2) + std::cos(2 * kPi * (u - v) * 2);
        const double motif = 0.5 + 0.5 * std::sin(6 * a + 2 * b);
        const double sheen = fbm(u, v, { 4, 10 }, 271);
        return mix({ 112, 84, 132 }, { 156, 126, 176 }, 0.7 * std::pow(motif, 3) + 0.3 * sheen);
    });
}

QImage honeycomb()
{
    // A hexagonal lattice that repeats within the tile: 4 columns, 6 rows,
    // every other row shifted by half a column.
    std::vector<QPointF> points;
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 4; ++col)
            points.emplace_back((col + (row % 2) * 0.5 + 0.25) / 4.0, (row + 0.5) / 6.0);
    return shade(N, [points](double u, double v, int, int) {
        const Cells c = voronoi(u, v, points);
        const double wall = std::clamp((c.f2 - c.f1) * 45, 0.0, 1.0);
        const double honey = fbm(u, v, { 5, 10, 20 }, 281);
        Rgb cell = mix({ 222, 164, 50 }, { 246, 204, 98 }, 0.5 * honey + 0.5 * (1 - c.f1 * 8));
        return mix({ 176, 120, 36 }, cell, std::pow(wall, 0.5));
    });
}

// ---- the windows' own tiles --------------------------------------------

// Terms and about windows: a soft blue paper with a faint diamond lattice.
QImage introTile()
{
    return shade(N, [](double u, double v, int, int) {
        const double paper = fbm(u, v, { 4, 10, 20 }, 301);
        const double l1 = std::abs(frac((u + v) * 2) - 0.5);
        const double l2 = std::abs(frac((u - v) * 2) - 0.5);
        const double lattice = std::exp(-std::min(l1, l2) * 60);
        Rgb c = mix({ 206, 220, 238 }, { 226, 236, 248 }, paper);
        return mix(c, { 246, 250, 255 }, 0.55 * lattice);
    });
}

// Fonts-and-colours window: a light, warm canvas, 80 x 80.
QImage cfontsTile()
{
    return shade(80, [](double u, double v, int x, int y) {
        const double over = ((x / 4 + y / 4) % 2) ? 0.5 + 0.5 * std::sin(2 * kPi * u * 20)
                                                  : 0.5 + 0.5 * std::sin(2 * kPi * v * 20);
        const double cloud = fbm(u, v, { 2, 4, 8, 16 }, 311);
        const double g = 212 + 12 * over + 16 * cloud;
        return Rgb { g + 4, g, g - 14 };
    });
}

// The raw form the program reads its windows' own tiles in (see
// storedRawPicture): width and height as little-endian 32-bit numbers, then
// the rows of red, green and blue bytes.
bool saveRaw(const QImage &image, const QString &path)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray data(8, '\0');
    qToLittleEndian<quint32>(quint32(rgb.width()), data.data());
    qToLittleEndian<quint32>(quint32(rgb.height()), data.data() + 4);
    for (int y = 0; y < rgb.height(); ++y)
        data.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        QTextStream(stderr) << "parlova-tilegen: cannot write " << path << ": " << file.errorString() << "\n";
        return false;
    }
    return true;
}

bool save(const QImage &image, const QString &path)
{
    QImageWriter writer(path);
    if (path.endsWith(QLatin1String(".jpg")))
        writer.setQuality(95);
    if (!writer.write(image)) {
        QTextStream(stderr) << "parlova-tilegen: cannot write " << path << ": " << writer.errorString()
                            << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: parlova-tilegen <wallpaper folder> <resource folder>\n";
        return 2;
    }
    const QDir wallpapers(args[1]);
    const QDir resources(args[2]);
    if (!QDir().mkpath(wallpapers.path()) || !QDir().mkpath(resources.path())) {
        QTextStream(stderr) << "parlova-tilegen: cannot create the output folders\n";
        return 1;
    }
    const std::array<QImage (*)(), 28> wallpaper {
        marble,
        parchment,
        brushedMetal,
        wood,
        linen,
        waves,
        bricks,
        stars,
        sand,
        granite,
        denim,
        ceramic,
        polkaDots,
        clouds,
        grass,
        cork,
        slate,
        ricePaper,
        argyle,
        pinstripe,
        caustics,
        basketWeave,
        floral,
        cobblestone,
        terracotta,
        frost,
        damask,
        honeycomb,
    };
    bool ok = true;
    for (std::size_t i = 0; i < wallpaper.size(); ++i)
        ok &= save(wallpaper[i](), wallpapers.filePath(QStringLiteral("%1.jpg").arg(i + 1)));
    ok &= saveRaw(introTile(), resources.filePath(QStringLiteral("intro.rgb")));
    ok &= save(cfontsTile(), resources.filePath(QStringLiteral("cfonts.jpg")));
    return ok ? 0 : 1;
}
