// Character file benchmarks: decompression against zlib on the same pixels,
// parsing a 4 MB character, opening a character up to its first composed
// RestPose frame, and reading 8 MB crafted files at the reader's budgets
// (info: parse; render: parse and compose RestPose's first frame), each with
// the peak memory of doing it once in a child process.
//
// PARLOVA_BENCH_HOSTILE_DIR=DIR also writes the crafted files into DIR, to
// time the parlova-acs tool on them as a whole process.

#include "character/acs/acs_compression.h"
#include "character/acs/acs_file.h"
#include "character/acs/acs_internal.h"
#include "character/acs/acs_writer.h"
#include "support/hostile_acs.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

using namespace parlova::acs;

namespace {

std::filesystem::path bundledCharacter()
{
    const char *dir = std::getenv("PARLOVA_PROGRAM_DIR");
    std::filesystem::path p = dir ? dir : PARLOVA_BENCH_PROGRAM_DIR;
    return p / "msagent" / "chars" / "Parla.acs";
}

// Every image of the bundled character: the stored (compressed) block, the
// same pixels as a zlib stream, and their decoded size.
struct Corpus {
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::vector<std::uint8_t>> zlibStreams;
    std::vector<std::size_t> sizes;
    std::size_t total { 0 };
};

const Corpus &corpus()
{
    static const Corpus c = [] {
        Corpus c;
        const CharacterFile f = CharacterFile::load(bundledCharacter());
        for (std::size_t i = 0; i < f.imageCount(); ++i) {
            const ImageEntry &e = f.imageEntry(i);
            if (!e.compressed)
                continue;
            const auto bytes = f.bytes().subspan(e.dataOffset, e.dataSize);
            const std::size_t size = detail::stride(e.width) * e.height;
            std::vector<std::uint8_t> raw = decompress(bytes, size);
            uLongf zsize = compressBound(static_cast<uLong>(raw.size()));
            std::vector<std::uint8_t> z(zsize);
            compress2(z.data(), &zsize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION);
            z.resize(zsize);
            c.blocks.emplace_back(bytes.begin(), bytes.end());
            c.zlibStreams.push_back(std::move(z));
            c.sizes.push_back(size);
            c.total += size;
        }
        return c;
    }();
    return c;
}

void decodeAllAcs(std::vector<std::uint8_t> &out)
{
    const Corpus &c = corpus();
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        decompressInto(c.blocks[i], std::span(out.data(), c.sizes[i]));
        benchmark::DoNotOptimize(out.data());
    }
}

void decodeAllZlib(std::vector<std::uint8_t> &out)
{
    const Corpus &c = corpus();
    for (std::size_t i = 0; i < c.zlibStreams.size(); ++i) {
        uLongf size = static_cast<uLongf>(c.sizes[i]);
        if (uncompress(
                out.data(), &size, c.zlibStreams[i].data(), static_cast<uLong>(c.zlibStreams[i].size()))
                != Z_OK
            || size != c.sizes[i])
            std::abort();
        benchmark::DoNotOptimize(out.data());
    }
}

std::vector<std::uint8_t> scratch()
{
    std::size_t largest = 0;
    for (auto s : corpus().sizes)
        largest = std::max(largest, s);
    return std::vector<std::uint8_t>(largest);
}

void BM_DecompressAcs(benchmark::State &state)
{
    auto out = scratch();
    for (auto _ : state)
        decodeAllAcs(out);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().total));
}
BENCHMARK(BM_DecompressAcs);

void BM_InflateZlib(benchmark::State &state)
{
    auto out = scratch();
    for (auto _ : state)
        decodeAllZlib(out);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().total));
}
BENCHMARK(BM_InflateZlib);

// Both decoders alternately in one loop, so that the machine's load hits
// them alike; "ratio" is zlib's time over ours (> 1: ours is faster).
void BM_DecompressRatio(benchmark::State &state)
{
    auto out = scratch();
    double acs = 0, zlib = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        decodeAllAcs(out);
        const auto t1 = std::chrono::steady_clock::now();
        decodeAllZlib(out);
        const auto t2 = std::chrono::steady_clock::now();
        acs += std::chrono::duration<double>(t1 - t0).count();
        zlib += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = zlib / acs;
    state.counters["acs_MBps"] = static_cast<double>(corpus().total) * state.iterations() / acs / 1e6;
    state.counters["zlib_MBps"] = static_cast<double>(corpus().total) * state.iterations() / zlib / 1e6;
}
BENCHMARK(BM_DecompressRatio);

// A 4 MB character: 60 animations of 20 frames with overlays on their
// first frames, 300 images of 128 x 128 (three in four raw, the rest
// compressed) and a
// few sounds.
const std::filesystem::path &bigCharacter()
{
    static const std::filesystem::path path = [] {
        CharacterWriter w;
        w.info.width = 128;
        w.info.height = 128;
        w.info.transparentIndex = 255;
        for (std::uint32_t i = 0; i < 256; ++i)
            w.info.palette.push_back(i * 0x010101u);
        w.info.localized = { { 0x0409, "Big", "A large character", "" } };
        w.info.voice = VoiceInfo {};
        w.info.balloon = BalloonInfo {};
        w.info.states = { { "SPEAKING", { "RestPose" } }, { "IDLINGLEVEL1", { "Anim1", "Anim2" } } };
        std::mt19937 rng(7);
        for (int i = 0; i < 300; ++i) {
            IndexedImage img;
            img.width = 128;
            img.height = 128;
            img.pixels.resize(128 * 128);
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 128; ++x) {
                    const int dx = x - 64, dy = y - 64;
                    img.pixels[y * 128 + x] = dx * dx + dy * dy > 3600
                        ? 255
                        : static_cast<std::uint8_t>((x / 4 + y / 6 + i) % 200 + (rng() % 8 == 0 ? 1 : 0));
                }
            w.addImage(img, i % 4 == 0);
        }
        std::vector<std::uint8_t> wav { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E' };
        wav.resize(60000, 128);
        for (int i = 0; i < 4; ++i)
            w.addSound(wav);
        for (int a = 0; a < 60; ++a) {
            Animation anim;
            anim.name = a == 0 ? "RestPose" : "Anim" + std::to_string(a);
            anim.transition = Transition::ExitBranches;
            for (int f = 0; f < 20; ++f) {
                Frame frame;
                frame.images = { { static_cast<std::uint32_t>((a * 7 + f) % 300), 0, 0 },
                    { static_cast<std::uint32_t>((a * 3 + f) % 300), 4, 4 } };
                frame.exitFrame = static_cast<std::int16_t>(f == 19 ? -2 : 19);
                if (f == 5)
                    frame.branches = { { 2, 30 }, { 8, 30 } };
                if (f == 0)
                    for (int m = 0; m < MouthTypeCount; ++m)
                        frame.mouths.push_back({ static_cast<MouthType>(m), true,
                            static_cast<std::uint16_t>(m), 0, 0, 64, 40, {} });
                anim.frames.push_back(std::move(frame));
            }
            w.addAnimation(std::move(anim));
        }
        const auto p = std::filesystem::temp_directory_path() / "parlova-bench-big.acs";
        w.save(p);
        return p;
    }();
    // The file lives only as long as the benchmark run.
    static const struct Remover {
        ~Remover()
        {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } remover;
    return path;
}

std::vector<std::uint8_t> readAll(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_Parse4MB(benchmark::State &state)
{
    const std::vector<std::uint8_t> bytes = readAll(bigCharacter());
    for (auto _ : state) {
        std::vector<std::uint8_t> copy = bytes; // fromBytes takes ownership
        CharacterFile f = CharacterFile::fromBytes(std::move(copy));
        benchmark::DoNotOptimize(f.animations().data());
    }
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Parse4MB)->Unit(benchmark::kMillisecond);

// From the path on disk to the first RestPose frame as RGBA.
void firstRestPose(benchmark::State &state, const std::filesystem::path &path)
{
    for (auto _ : state) {
        const CharacterFile f = CharacterFile::load(path);
        const RgbaImage frame = f.composeFrame(*f.findAnimation("RestPose"), 0);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
void BM_OpenToRestPose4MB(benchmark::State &state)
{
    firstRestPose(state, bigCharacter());
}
BENCHMARK(BM_OpenToRestPose4MB)->Unit(benchmark::kMillisecond);
void BM_OpenToRestPoseParla(benchmark::State &state)
{
    firstRestPose(state, bundledCharacter());
}
BENCHMARK(BM_OpenToRestPoseParla)->Unit(benchmark::kMillisecond);

// Composing a speaking frame with a mouth overlay from a warm cache.
void BM_ComposeMouthFrame(benchmark::State &state)
{
    const CharacterFile f = CharacterFile::load(bundledCharacter());
    const Animation &rest = *f.findAnimation("RestPose");
    int m = 0;
    for (auto _ : state) {
        const RgbaImage frame = f.composeFrame(rest, 0, static_cast<MouthType>(m++ % MouthTypeCount));
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_ComposeMouthFrame)->Unit(benchmark::kMicrosecond);

// ---- crafted 8 MB files at the budgets ----------------------------------------

namespace h = parlova::testing::hostile;
constexpr std::size_t kHostileBytes = std::size_t { 8 } << 20;

h::Bytes padded(h::Bytes b)
{
    if (b.size() < kHostileBytes)
        b.resize(kHostileBytes, 0);
    return b;
}

// All the frames the reader takes, in five records, each frame two layers.
h::Bytes mostFrames()
{
    auto w = h::writerOfSize(128, 128);
    w.addImage(h::filledImage(64, 64));
    std::vector<Frame> many(65535, h::frameOf({ { 0, 0, 0 }, { 0, 64, 64 } }));
    w.addAnimation(h::animation("RestPose", many));
    for (int a = 1; a < 4; ++a)
        w.addAnimation(h::animation("A" + std::to_string(a), many));
    w.addAnimation(h::animation("A4", std::vector<Frame>(limits::MaxFrames - 4 * 65535, many.front())));
    return padded(w.write());
}

// The most image pixels, and a frame of the most pixels to compose.
h::Bytes mostPixels()
{
    constexpr int side = limits::MaxDimension;
    auto w = h::writerOfSize(side, side);
    w.addImage(h::filledImage(1, 1));
    const int layers = int(limits::MaxPixelsPerFrame / (std::uint64_t(side) * side));
    w.addAnimation(h::animation(
        "RestPose", { h::frameOf(std::vector<FrameImage>(std::size_t(layers), FrameImage {})) }));
    h::Bytes b = w.write();
    h::replaceImage(b, 0, h::checkerImage(side));
    h::replaceImageList(b, std::size_t(limits::MaxImagePixels / (std::uint64_t(side) * side)));
    return padded(std::move(b));
}

struct Hostile {
    const char *name;
    h::Bytes (*make)();
};
const Hostile kHostile[] = {
    { "shared-record", [] { return padded(h::sharedRecord(int(limits::MaxAnimations), 65535)); } },
    { "most-frames", mostFrames },
    { "most-pixels", mostPixels },
    { "checker-loop", [] { return padded(h::checkerLoop(5000, 2048)); } },
};

const std::vector<h::Bytes> &hostileFiles()
{
    static const std::vector<h::Bytes> files = [] {
        std::vector<h::Bytes> out;
        const char *dir = std::getenv("PARLOVA_BENCH_HOSTILE_DIR");
        for (const Hostile &k : kHostile) {
            out.push_back(k.make());
            if (dir) {
                std::ofstream(std::filesystem::path(dir) / (std::string(k.name) + ".acs"), std::ios::binary)
                    .write(reinterpret_cast<const char *>(out.back().data()),
                        std::streamsize(out.back().size()));
            }
        }
        return out;
    }();
    return files;
}

// Parses the file and, with render, composes RestPose's first frame.
void readHostile(const h::Bytes &bytes, bool render)
{
    std::vector<std::uint8_t> copy = bytes;
    const CharacterFile f = CharacterFile::fromBytes(std::move(copy));
    if (render) {
        const RgbaImage frame = f.composeFrame(*f.findAnimation("RestPose"), 0);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}

// Peak resident memory, in MB, of a child that does it once (the child
// starts as a copy of this process, files included: its peak counts them).
double childPeakMB(const h::Bytes &bytes, bool render)
{
    const pid_t child = fork();
    if (child == 0) {
        readHostile(bytes, render);
        _exit(0);
    }
    int status = 0;
    rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_Hostile8MB(benchmark::State &state)
{
    const auto &kind = kHostile[state.range(0)];
    const bool render = state.range(1) != 0;
    const h::Bytes &bytes = hostileFiles()[std::size_t(state.range(0))];
    state.SetLabel(std::string(kind.name) + (render ? " render" : " info"));
    for (auto _ : state)
        readHostile(bytes, render);
    rusage self {};
    getrusage(RUSAGE_SELF, &self);
    state.counters["child_peak_MB"] = childPeakMB(bytes, render);
    state.counters["bench_peak_MB"] = double(self.ru_maxrss) / 1024.0;
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_Hostile8MB)->ArgsProduct({ { 0, 1, 2, 3 }, { 0, 1 } })->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
