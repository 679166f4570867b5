#include "character/acs/acs_palette.h"

#include <algorithm>
#include <array>
#include <limits>

namespace parlova::acs {

namespace {

struct Entry {
    std::array<int, 3> c; // r, g, b
    std::uint64_t weight;
};

inline std::array<int, 3> split(std::uint32_t rgb)
{
    return { static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
        static_cast<int>(rgb & 0xFF) };
}

inline std::uint32_t join(const std::array<int, 3> &c)
{
    return (static_cast<std::uint32_t>(c[0]) << 16) | (static_cast<std::uint32_t>(c[1]) << 8)
        | static_cast<std::uint32_t>(c[2]);
}

// Perceptual weights: the eye is most sensitive to green, least to blue.
inline int distance(const std::array<int, 3> &a, const std::array<int, 3> &b)
{
    const int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

} // namespace

std::vector<std::uint32_t> buildPalette(std::span<const std::uint32_t> colors, std::size_t maxColors)
{
    std::unordered_map<std::uint32_t, std::uint64_t> histogram;
    for (auto c : colors)
        ++histogram[c & 0xFFFFFFu];
    std::vector<Entry> entries;
    entries.reserve(histogram.size());
    for (auto [c, n] : histogram)
        entries.push_back({ split(c), n });
    std::sort(
        entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return join(a.c) < join(b.c); });
    if (entries.size() <= maxColors) {
        std::vector<std::uint32_t> out;
        for (const auto &e : entries)
            out.push_back(join(e.c));
        return out;
    }

    // Median cut: split the box with the largest weighted spread.
    struct Box {
        std::size_t begin, end;
    };
    std::vector<Box> boxes { { 0, entries.size() } };
    auto spread = [&](const Box &b, int &axis) {
        std::array<int, 3> lo { 255, 255, 255 }, hi { 0, 0, 0 };
        std::uint64_t w = 0;
        for (std::size_t i = b.begin; i < b.end; ++i) {
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], entries[i].c[k]);
                hi[k] = std::max(hi[k], entries[i].c[k]);
            }
            w += entries[i].weight;
        }
        axis = 0;
        int best = -1;
        const int scale[3] = { 3, 4, 2 };
        for (int k = 0; k < 3; ++k)
            if ((hi[k] - lo[k]) * scale[k] > best) {
                best = (hi[k] - lo[k]) * scale[k];
                axis = k;
            }
        return static_cast<double>(best) * static_cast<double>(w);
    };
    while (boxes.size() < maxColors) {
        double bestScore = -1;
        std::size_t bestBox = 0;
        int bestAxis = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].end - boxes[i].begin < 2)
                continue;
            int axis;
            const double s = spread(boxes[i], axis);
            if (s > bestScore) {
                bestScore = s;
                bestBox = i;
                bestAxis = axis;
            }
        }
        if (bestScore < 0)
            break;
        Box b = boxes[bestBox];
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(b.begin),
            entries.begin() + static_cast<std::ptrdiff_t>(b.end),
            [&](const Entry &x, const Entry &y) { return x.c[bestAxis] < y.c[bestAxis]; });
        std::uint64_t total = 0, acc = 0;
        for (std::size_t i = b.begin; i < b.end; ++i)
            total += entries[i].weight;
        std::size_t mid = b.begin + 1;
        for (std::size_t i = b.begin; i < b.end - 1; ++i) {
            acc += entries[i].weight;
            mid = i + 1;
            if (acc * 2 >= total)
                break;
        }
        boxes[bestBox] = { b.begin, mid };
        boxes.push_back({ mid, b.end });
    }
    std::vector<std::array<int, 3>> centres;
    for (const auto &b : boxes) {
        std::array<std::uint64_t, 3> sum {};
        std::uint64_t w = 0;
        for (std::size_t i = b.begin; i < b.end; ++i) {
            for (int k = 0; k < 3; ++k)
                sum[k] += static_cast<std::uint64_t>(entries[i].c[k]) * entries[i].weight;
            w += entries[i].weight;
        }
        centres.push_back({ static_cast<int>((sum[0] + w / 2) / w), static_cast<int>((sum[1] + w / 2) / w),
            static_cast<int>((sum[2] + w / 2) / w) });
    }
    // A few rounds of k-means pull the centres onto the colours used.
    for (int round = 0; round < 6; ++round) {
        std::vector<std::array<std::uint64_t, 3>> sum(centres.size(), { 0, 0, 0 });
        std::vector<std::uint64_t> w(centres.size(), 0);
        for (const auto &e : entries) {
            std::size_t best = 0;
            int bestD = std::numeric_limits<int>::max();
            for (std::size_t i = 0; i < centres.size(); ++i) {
                const int d = distance(e.c, centres[i]);
                if (d < bestD) {
                    bestD = d;
                    best = i;
                }
            }
            for (int k = 0; k < 3; ++k)
                sum[best][k] += static_cast<std::uint64_t>(e.c[k]) * e.weight;
            w[best] += e.weight;
        }
        for (std::size_t i = 0; i < centres.size(); ++i)
            if (w[i])
                for (int k = 0; k < 3; ++k)
                    centres[i][k] = static_cast<int>((sum[i][k] + w[i] / 2) / w[i]);
    }
    std::vector<std::uint32_t> out;
    for (const auto &c : centres)
        out.push_back(join(c));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

PaletteMapper::PaletteMapper(std::vector<std::uint32_t> palette)
    : palette_(std::move(palette))
{
}

std::uint8_t PaletteMapper::index(std::uint32_t rgb)
{
    rgb &= 0xFFFFFFu;
    auto it = memo_.find(rgb);
    if (it != memo_.end())
        return it->second;
    const auto c = split(rgb);
    std::size_t best = 0;
    int bestD = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < palette_.size() && i < 256; ++i) {
        const int d = distance(c, split(palette_[i]));
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    const auto idx = static_cast<std::uint8_t>(best);
    memo_.emplace(rgb, idx);
    return idx;
}

} // namespace parlova::acs
