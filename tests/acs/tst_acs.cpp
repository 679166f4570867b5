// Character files: the decompressor on hand-made streams, writer-to-reader
// round trips, damaged files and the bundled character.

#include "character/acs/acs_compression.h"
#include "character/acs/acs_file.h"
#include "character/acs/acs_writer.h"
#include "support/hostile_acs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <random>

using namespace parlova::acs;

namespace {

// Packs tokens bit by bit, least significant bit first, as the format
// describes them; independent of the library's encoder.
class Stream {
public:
    // Writes the low `count` bits of value, lowest first: bits(5, 3) emits 1, 0, 1.
    Stream &bits(std::uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            bit((value >> i) & 1);
        return *this;
    }
    // n_ counts bits written so far; a fresh zero byte is added whenever it reaches a multiple of
    // 8, and the bit lands at position n_ % 8, so the first bit of the stream is bit 0 of the
    // first byte.
    Stream &bit(int b)
    {
        if (n_ % 8 == 0)
            bytes_.push_back(0);
        if (b)
            bytes_.back() |= static_cast<std::uint8_t>(1 << (n_ % 8));
        ++n_;
        return *this;
    }
    // A literal is a 0 flag bit followed by the byte's 8 bits.
    Stream &literal(std::uint8_t v) { return bit(0).bits(v, 8); }
    // distance class by prefix; `length` with the given base
    Stream &ref(std::uint32_t distance, std::uint32_t length)
    {
        // A reference is a 1 flag bit, then a distance class prefix (0, 10, 110 or 111) with 6, 9,
        // 12 or 20 bits of distance minus the class's first value, then the length. The length is
        // stored as e = length − base: k one-bits, a zero, then k bits of e − (2^k − 1), where k
        // is the largest count with 2^k − 1 ≤ e. Length 4 with base 2 gives e = 2, k = 1: bits 1,
        // 0, then 1.
        bit(1);
        std::uint32_t base = 2;
        if (distance <= 64)
            bit(0).bits(distance - 1, 6);
        else if (distance <= 576)
            bit(1).bit(0).bits(distance - 65, 9);
        else if (distance <= 4672)
            bit(1).bit(1).bit(0).bits(distance - 577, 12);
        else {
            // The 20-bit class covers distances from 4673 on, and its lengths start at 3 instead
            // of 2.
            bit(1).bit(1).bit(1).bits(distance - 4673, 20);
            base = 3;
        }
        const std::uint32_t e = length - base;
        int k = 0;
        while ((2u << k) - 1 <= e)
            ++k;
        for (int i = 0; i < k; ++i)
            bit(1);
        bit(0);
        return bits(e - ((1u << k) - 1), k);
    }
    // Twenty-four 1-bits form the end marker the decoder stops at.
    Stream &end() { return bits(0xFFFFFF, 24); }
    // The block: leading 0x00, the stream padded with 1-bits, three 0xFF.
    std::vector<std::uint8_t> block(bool tail = true) const
    {
        // The block starts with a 0x00 byte ahead of the packed stream.
        std::vector<std::uint8_t> out { 0 };
        for (auto b : bytes_)
            out.push_back(b);
        // Unused high bits of the last byte become ones: after 10 bits, 0xFF << 2 sets bits 2 to
        // 7.
        if (n_ % 8)
            out.back() |= static_cast<std::uint8_t>(0xFF << (n_ % 8));
        // block(false) leaves out the three trailing 0xFF bytes, to test a stream that ends right
        // after its marker.
        for (int i = 0; tail && i < 3; ++i)
            out.push_back(0xFF);
        return out;
    }

private:
    // Packed output, one byte per eight bits written.
    std::vector<std::uint8_t> bytes_;
    // Bits written so far; it decides which byte and which bit the next bit() call uses.
    std::size_t n_ { 0 };
};

using Bytes = std::vector<std::uint8_t>;

// Hex strings make a failed comparison print the differing bytes, space separated.
QByteArray hex(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), b.size()).toHex(' ');
}

// Every pixel gets `fill`; w * h is computed in size_t.
IndexedImage makeImage(int w, int h, std::uint8_t fill)
{
    IndexedImage img;
    img.width = w;
    img.height = h;
    img.pixels.assign(static_cast<std::size_t>(w) * h, fill);
    return img;
}

// Builds a minimal PCM WAV: RIFF header, a 16-byte fmt chunk for mono 8-bit sound at 8000 samples
// per second, and a data chunk of `samples` bytes. The RIFF size is 36 + samples, the bytes that
// follow that field.
Bytes makeWav(std::size_t samples)
{
    Bytes wav;
    // Little-endian, as RIFF fields are.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&](std::uint16_t v) {
        wav.push_back(static_cast<std::uint8_t>(v));
        wav.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto tag = [&](const char *t) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(static_cast<std::uint8_t>(t[i]));
    };
    tag("RIFF");
    put32(static_cast<std::uint32_t>(36 + samples));
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(8000);
    put32(8000);
    put16(1);
    put16(8);
    tag("data");
    put32(static_cast<std::uint32_t>(samples));
    for (std::size_t i = 0; i < samples; ++i)
        wav.push_back(static_cast<std::uint8_t>(128 + 100 * ((i / 8) % 2)));
    return wav;
}

// A small character with everything the format carries: palette, voice,
// balloon, states, two names, images raw and compressed, a sound, an
// animation with branches and exits and a frame with mouth overlays.
CharacterWriter sampleWriter()
{
    // The writer is returned by value so each test gets its own; image, sound and animation
    // indices follow the order of the add calls below.
    CharacterWriter w;
    CharacterInfo &ci = w.info;
    ci.id = Guid { 0x12345678, 0x9ABC, 0xDEF0, { 1, 2, 3, 4, 5, 6, 7, 8 } };
    ci.width = 40;
    ci.height = 30;
    // Images filled with 9 are therefore transparent wherever nothing else is drawn on them.
    ci.transparentIndex = 9;
    ci.style = style::StandardAnimations | style::SizeToText;
    ci.palette.resize(256);
    for (std::uint32_t i = 0; i < 256; ++i)
        ci.palette[i] = (i << 16) | ((255 - i) << 8) | (i / 2);
    VoiceInfo v;
    v.speed = 160;
    v.pitch = 120;
    v.hasExtra = true;
    v.languageId = 0x0409;
    v.gender = 1;
    v.age = 30;
    v.style = "Friendly";
    ci.voice = v;
    BalloonInfo b;
    b.fontName = "Sans";
    b.charsPerLine = 28;
    ci.balloon = b;
    // "Missing" names no animation of the writer, so the reader must drop it from IdlingLevel1;
    // roundTrip checks that only Show remains.
    ci.states = { { "Showing", { "Show" } }, { "Speaking", { "RestPose" } },
        { "IdlingLevel1", { "Show", "Missing" } } };
    // Two languages, 0x0409 and 0x0407, let roundTrip test lookup by exact id, by primary language
    // and the fall back to 0x0409; the German name's non-ASCII characters must survive the round
    // trip.
    ci.localized = { { 0x0409, "Parla", "A parrot", "" }, { 0x0407, "Pärla ☺", "Ein Papagei", "x^^y" } };

    // The 20 × 10 body is transparent except a 14 × 6 block whose pixels are x * 10 + y: (3, 2)
    // holds 32 and (16, 7) holds 167.
    IndexedImage body = makeImage(20, 10, 9);
    for (int y = 2; y < 8; ++y)
        for (int x = 3; x < 17; ++x)
            body.pixels[y * 20 + x] = static_cast<std::uint8_t>(x * 10 + y);
    // The trailing comments give each image's index, which frames and mouths below refer to.
    w.addImage(body, true); // 0
    w.addImage(makeImage(5, 3, 200), false); // 1: raw
    w.addImage(makeImage(5, 3, 100), true); // 2: mouth
    w.addImage(makeImage(6, 2, 50), true); // 3: another mouth
    w.addSound(makeWav(100));

    Animation rest;
    rest.name = "RestPose";
    Frame f;
    // Each entry is image, x, y; image 1 comes first and is drawn on top of the body, which sits
    // at 10,10.
    f.images = { { 1, 12, 11 }, { 0, 10, 10 } };
    // A WideOpen2 mouth with the replace flag, drawing image 2 at 30,2, and a Narrow mouth without
    // it, drawing image 3 at 0,0.
    f.mouths.push_back({ MouthType::WideOpen2, true, 2, 30, 2, 10, 10, {} });
    f.mouths.push_back({ MouthType::Narrow, false, 3, 0, 0, 10, 10, {} });
    rest.frames.push_back(f);
    w.addAnimation(rest);

    Animation show;
    show.name = "Show";
    show.transition = Transition::ExitBranches;
    for (int i = 0; i < 3; ++i) {
        Frame s;
        // Frame i places the body at x = −5 + 10i, y = 25 − i, so frame 0 hangs off the left and
        // bottom edges of the 40 × 30 frame.
        s.images = { { 0, static_cast<std::int16_t>(-5 + i * 10), static_cast<std::int16_t>(25 - i) } };
        s.duration = static_cast<std::uint16_t>(5 + i);
        // Frames 0 and 1 exit to the next frame and the last one ends the animation; only frame 0
        // plays the sound and only frame 1 branches.
        s.exitFrame = i == 2 ? Frame::ExitEnd : static_cast<std::int16_t>(i + 1);
        s.audio = i == 0 ? 0 : Frame::NoAudio;
        if (i == 1)
            s.branches = { { 0, 30 }, { 2, 50 } };
        show.frames.push_back(s);
    }
    w.addAnimation(show);
    return w;
}

void putU32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t getU32(const Bytes &b, std::size_t at)
{
    // The top byte is widened to 32 bits before the shift so that a value of 0x80 or more is not
    // shifted into an int's sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t { b[at + 3] } << 24);
}

// Read from the environment; empty when unset, which leaves a path relative to the working
// directory.
QString programDir()
{
    return qEnvironmentVariable("PARLOVA_PROGRAM_DIR");
}
QString toolPath()
{
    return qEnvironmentVariable("PARLOVA_TOOLS_DIR") + "/parlova-acs";
}

} // namespace

// The compressor and decompressor are tested on their own first, then the writer and reader
// together, then the reader on damaged and oversized files, and last the bundled character and the
// command-line tool.
class TestAcs : public QObject {
    Q_OBJECT

private slots:
    void decompressKnownStreams_data();
    void decompressKnownStreams();
    void decompressRejects_data();
    void decompressRejects();
    void compressRoundTrip_data();
    void compressRoundTrip();
    void compressWorkedExample();

    void roundTrip();
    void composeLayersAndMouths();
    void cacheStaysBounded();

    void badFiles_data();
    void badFiles();
    void damagedIndicesAreDropped();
    void limits_data();
    void limits();
    void sharedRecordIsParsedOnce();

    void bundledCharacter();
    void toolInfoAndRender();
    void toolErrors_data();
    void toolErrors();
    void toolBuild();
};

void TestAcs::decompressKnownStreams_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QByteArray>("expected");
    auto add = [](const char *name, const Bytes &block, const Bytes &expected) {
        QTest::newRow(name) << QByteArray(reinterpret_cast<const char *>(block.data()), block.size())
                            << QByteArray(reinterpret_cast<const char *>(expected.data()), expected.size());
    };
    // These eleven bytes are also what compressWorkedExample expects compress() to produce from
    // these five, so both directions are checked on one stream.
    add("worked example", { 0x00, 0x14, 0x02, 0x62, 0xE1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF },
        { 0x0A, 0x0A, 0x0A, 0x0A, 0x0B });
    add("literals only", Stream().literal(1).literal(0xFF).literal(0x80).end().block(), { 1, 0xFF, 0x80 });
    add("empty output", Stream().end().block(), {});
    // Distance 1 copies the byte just written, and each copied byte is the source of the next, so
    // one literal and a 20-byte reference give 21 sevens.
    add("overlapping run", Stream().literal(7).ref(1, 20).end().block(), Bytes(21, 7));
    // Without the three trailing 0xFF bytes the block still decodes, as the marker is complete
    // inside the stream.
    add("no tail after the marker", Stream().literal(3).ref(1, 2).end().block(false), { 3, 3, 3 });
    {
        // Two-byte pattern repeated: distance 2, length 9 (k = 2).
        Bytes want { 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1 };
        add("pattern", Stream().literal(1).literal(2).ref(2, 9).end().block(), want);
    }
    // One reference in each distance class, copying from a known prefix.
    for (std::uint32_t distance : { 64u, 65u, 576u, 577u, 4672u, 4673u, 5000u }) {
        // Each distance is tested at the edges of its class (64/65, 576/577, 4672/4673) and once
        // inside the 20-bit class; `distance` literals come first so the reference has enough
        // history to copy from.
        Stream s;
        Bytes want;
        for (std::uint32_t i = 0; i < distance; ++i) {
            // The values vary with i, so copying from a wrong distance would give different bytes.
            const auto v = static_cast<std::uint8_t>((i * 7) ^ (i >> 3));
            s.literal(v);
            want.push_back(v);
        }
        const std::uint32_t length = 4000; // k = 11, the longest code the encoder uses
        s.ref(distance, length).end();
        // The expected output copies one byte at a time from `distance` back, which also covers
        // the overlap when the length exceeds the distance.
        for (std::uint32_t i = 0; i < length; ++i)
            want.push_back(want[want.size() - distance]);
        static std::vector<std::string> names;
        names.push_back("distance " + std::to_string(distance));
        add(names.back().c_str(), s.block(), want);
    }
}

void TestAcs::decompressKnownStreams()
{
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, expected);
    const Bytes in(block.begin(), block.end());
    // decompress takes the expected output size, which its error messages quote.
    const Bytes out = decompress(in, expected.size());
    QCOMPARE(hex(out), hex(Bytes(expected.begin(), expected.end())));
}

void TestAcs::decompressRejects_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("expectedSize");
    QTest::addColumn<QString>("error");
    auto add = [](const char *name, const Bytes &block, int size, const char *error) {
        QTest::newRow(name) << QByteArray(reinterpret_cast<const char *>(block.data()), block.size()) << size
                            << QString(error);
    };
    // A single byte: not even room for the end marker.
    add("too short", { 0x00 }, 1, "compressed data is too short");
    add("no leading zero", { 0x01, 0xFF, 0xFF, 0xFF, 0xFF }, 0, "compressed data does not start with 0x00");
    // Neither the end marker nor the trailing bytes are written.
    Bytes noMarker = Stream().literal(1).literal(2).block(false);
    add("no end marker", noMarker, 2, "compressed data ends early");
    // Sixteen 1-bits fall short of the 24-bit marker.
    add("marker cut short", { 0x00, 0xFF, 0xFF }, 0, "compressed data ends early");
    // After one byte of output, distance 2 points before the start.
    add("reference before start", Stream().literal(1).ref(2, 2).end().block(), 3,
        "compressed data refers back before its start");
    // One literal and ten copied bytes make 11, more than the 5 expected.
    add("more than expected", Stream().literal(1).ref(1, 10).end().block(), 5,
        "compressed data gives more than the expected 5 bytes");
    // The second literal alone goes past the single expected byte, before the marker is read.
    add("literal past expected", Stream().literal(1).literal(2).end().block(), 1,
        "compressed data gives more than the expected 1 bytes");
    // Only 1 byte arrives before the marker when 4 are expected.
    add("less than expected", Stream().literal(1).end().block(), 4,
        "compressed data gives 1 bytes, expected 4");
    {
        Stream s;
        // A reference of distance 1 (class prefix 0, six zero bits) whose length prefix is
        // seventeen 1-bits: the length would be at least 2 + 131071 = 131073, which would fit in
        // the 1,048,576 bytes expected, so the refusal comes from the code itself.
        s.literal(1).bit(1).bit(0).bits(0, 6);
        for (int i = 0; i < 17; ++i)
            s.bit(1);
        s.bit(0).bits(0, 17).end();
        add("length code too long", s.block(), 1 << 20, "compressed data has an invalid length code");
    }
}

void TestAcs::decompressRejects()
{
    QFETCH(QByteArray, block);
    QFETCH(int, expectedSize);
    QFETCH(QString, error);
    const Bytes in(block.begin(), block.end());
    try {
        decompress(in, static_cast<std::size_t>(expectedSize));
        // Reached only if decompress returns instead of throwing.
        QFAIL("no error");
    } catch (const FormatError &e) {
        // The whole message is compared, so changing its wording breaks these rows.
        QCOMPARE(QString(e.what()), error);
    }
}

void TestAcs::compressRoundTrip_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("stride");
    // A fixed seed keeps the noise and the far-reference data the same on every run.
    std::mt19937 rng(42);
    QByteArray noise(5000, 0);
    for (auto &c : noise)
        c = static_cast<char>(rng());
    // A disc of radius about 22 around (32, 32), in vertical bands 5 + x / 9, on a background of
    // 10; it is the only row given a stride, its 64-byte row width.
    QByteArray picture(64 * 64, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture[y * 64 + x]
                = static_cast<char>((x - 32) * (x - 32) + (y - 32) * (y - 32) < 500 ? 5 + (x / 9) : 10);
    QByteArray far(300000, 0);
    // After 8000 random bytes each byte repeats one from 8000 − (i % 3) back, 7998 to 8000 bytes,
    // all in the 20-bit distance class.
    for (int i = 0; i < far.size(); ++i)
        far[i] = static_cast<char>(i < 8000 ? rng() : far[i - 8000 + (i % 3)]);
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("one byte") << QByteArray(1, 'x') << 0;
    QTest::newRow("noise") << noise << 0;
    // 100,000 equal bytes, which take many references to cover.
    QTest::newRow("long run") << QByteArray(100000, 'a') << 0;
    QTest::newRow("picture") << picture << 64;
    QTest::newRow("far references") << far << 0;
}

void TestAcs::compressRoundTrip()
{
    QFETCH(QByteArray, data);
    QFETCH(int, stride);
    const Bytes in(data.begin(), data.end());
    const Bytes block = compress(in, static_cast<std::size_t>(stride));
    // Seven bytes is the empty input: the leading 0x00, three bytes of marker and the three 0xFF.
    // The 24 marker bits, padded with ones, always leave the stream's last three bytes 0xFF, which
    // with the tail gives the six checked below.
    QVERIFY(block.size() >= 7);
    QCOMPARE(block.front(), std::uint8_t { 0 });
    // The stream ends with the marker's byte padded with ones and three 0xFF.
    for (std::size_t i = block.size() - 6; i < block.size(); ++i)
        QCOMPARE(block[i], std::uint8_t { 0xFF });
    // The round trip must give back exactly the input, with or without a stride.
    QCOMPARE(decompress(block, in.size()), in);
}

void TestAcs::compressWorkedExample()
{
    const Bytes out = compress(Bytes { 0x0A, 0x0A, 0x0A, 0x0A, 0x0B });
    // compress is called without a stride and its exact bytes are fixed, so any change in the
    // encoder's choices shows up here.
    QCOMPARE(hex(out), QByteArray("00 14 02 62 e1 ff ff ff ff ff ff"));
}

void TestAcs::roundTrip()
{
    const CharacterWriter w = sampleWriter();
    const Bytes bytes = w.write();
    const CharacterFile f = CharacterFile::fromBytes(bytes);
    const CharacterInfo &ci = f.info();
    QCOMPARE(f.width(), 40);
    QCOMPARE(f.height(), 30);
    QCOMPARE(ci.transparentIndex, std::uint8_t { 9 });
    QCOMPARE(ci.id.toString(), std::string("{12345678-9ABC-DEF0-0102-030405060708}"));
    // The writer adds the Voice and Balloon bits itself: the sample set only two style bits but
    // has a voice and a balloon.
    QCOMPARE(ci.style, style::StandardAnimations | style::SizeToText | style::Voice | style::Balloon);
    QCOMPARE(ci.palette, w.info.palette);
    QVERIFY(ci.voice);
    QCOMPARE(ci.voice->speed, 160u);
    QCOMPARE(ci.voice->pitch, std::uint16_t { 120 });
    QCOMPARE(ci.voice->languageId, std::uint16_t { 0x0409 });
    QCOMPARE(ci.voice->gender, std::uint16_t { 1 });
    QCOMPARE(ci.voice->style, std::string("Friendly"));
    QVERIFY(ci.balloon);
    QCOMPARE(ci.balloon->fontName, std::string("Sans"));
    // The same style word the bundled character has.
    QCOMPARE(ci.balloonStyleWord(), 0x021C000Fu);
    QCOMPARE(ci.states.size(), std::size_t { 3 });
    // State names come back upper-cased.
    QCOMPARE(ci.states[0].name, std::string("SHOWING"));
    QCOMPARE(ci.name(0x0407), std::string("Pärla ☺"));
    // 0x0807 and 0x0407 share the primary language in their low ten bits (7), so the German name
    // is used; 0x040C has no entry of its language and falls back to the 0x0409 name.
    QCOMPARE(ci.name(0x0807), std::string("Pärla ☺")); // same primary language
    QCOMPARE(ci.name(0x040C), std::string("Parla")); // falls back to English
    QCOMPARE(ci.localizedFor(0x0407)->extra, std::string("x^^y"));

    QCOMPARE(f.animations().size(), std::size_t { 2 });
    // Lookup ignores case; name keeps the spelling given to the writer while recordName is
    // upper-cased.
    const Animation *show = f.findAnimation("SHOW");
    QVERIFY(show);
    QCOMPARE(show->name, std::string("Show"));
    QCOMPARE(show->recordName, std::string("SHOW"));
    QCOMPARE(show->transition, Transition::ExitBranches);
    QCOMPARE(show->frames.size(), std::size_t { 3 });
    QCOMPARE(show->frames[0].images[0].x, std::int16_t { -5 });
    QCOMPARE(show->frames[1].duration, std::uint16_t { 6 });
    QCOMPARE(show->frames[0].audio, std::uint16_t { 0 });
    QCOMPARE(show->frames[1].audio, Frame::NoAudio);
    QCOMPARE(show->frames[2].exitFrame, Frame::ExitEnd);
    QCOMPARE(show->frames[1].branches.size(), std::size_t { 2 });
    QCOMPARE(show->frames[1].branches[1].targetFrame, std::uint16_t { 2 });
    QCOMPARE(show->frames[1].branches[1].probability, std::uint16_t { 50 });
    // State lookup ignores case too and returns pointers to the file's animations, so the entry
    // equals the pointer findAnimation gave.
    const auto idle = f.stateAnimations("idlinglevel1");
    QCOMPARE(idle.size(), std::size_t { 1 }); // "Missing" is not in the file
    QCOMPARE(idle[0], show);
    QVERIFY(f.stateAnimations("Hiding").empty());

    const Frame &rest = f.findAnimation("restpose")->frames[0];
    QCOMPARE(rest.mouths.size(), std::size_t { 2 });
    QVERIFY(rest.mouth(MouthType::WideOpen2)->replace);
    QCOMPARE(rest.mouth(MouthType::WideOpen2)->x, std::int16_t { 30 });
    // A mouth type the frame does not have gives a null pointer.
    QVERIFY(!rest.mouth(MouthType::Closed));

    QCOMPARE(f.imageCount(), std::size_t { 4 });
    QVERIFY(f.imageEntry(0).compressed);
    QVERIFY(!f.imageEntry(1).compressed);
    const IndexedImage body = f.decodeImage(0);
    QCOMPARE(body.width, 20);
    // Values set in sampleWriter: (3,2) = 32, (16,7) = 167, and the corner is the fill 9.
    QCOMPARE(body.at(3, 2), std::uint8_t { 32 });
    QCOMPARE(body.at(16, 7), std::uint8_t { 167 });
    QCOMPARE(body.at(0, 0), std::uint8_t { 9 });
    // Regions must match buildRegion with transparent index 9, for compressed and raw images
    // alike.
    QCOMPARE(f.imageRegion(0), buildRegion(body, 9));
    QCOMPARE(f.imageRegion(1), buildRegion(makeImage(5, 3, 200), 9));

    QCOMPARE(f.soundCount(), std::size_t { 1 });
    const auto wav = f.soundData(0);
    QCOMPARE(Bytes(wav.begin(), wav.end()), makeWav(100));

    // Writing what was read gives the same bytes back.
    CharacterWriter again;
    // Images are added back with their own compression flags and in index order, as the frames
    // refer to them by index.
    again.info = ci;
    for (std::size_t i = 0; i < f.imageCount(); ++i)
        again.addImage(f.decodeImage(i), f.imageEntry(i).compressed);
    again.addSound(Bytes(wav.begin(), wav.end()));
    for (const auto &a : f.animations())
        again.addAnimation(a);
    QCOMPARE(again.write(), bytes);
}

void TestAcs::composeLayersAndMouths()
{
    const CharacterFile f = CharacterFile::fromBytes(sampleWriter().write());
    const auto &pal = f.info().palette;
    const Animation &rest = *f.findAnimation("RestPose");

    // The canvas has the 40 × 30 frame size; a painted pixel is 0xFF000000 ORed with its palette
    // colour, and an unpainted or transparent one is 0.
    const RgbaImage plain = f.composeFrame(rest, 0);
    QCOMPARE(plain.width, 40);
    QCOMPARE(plain.pixels.size(), std::size_t { 40 * 30 });
    QCOMPARE(plain.at(0, 0), 0u); // never painted
    QCOMPARE(plain.at(10, 10), 0u); // body's own transparent pixel
    // With the body at 10,10, (20,14) is its pixel (10,4), whose value is 10 * 10 + 4 = 104.
    QCOMPARE(plain.at(20, 14), 0xFF000000u | pal[104]); // body pixel (10,4)
    // Image 1 (5 × 3 at 12,11) covers x 12 to 16, y 11 to 13 over the body, and wins because it is
    // first in the list.
    QCOMPARE(plain.at(13, 12), 0xFF000000u | pal[200]); // first image is the top layer
    QCOMPARE(plain.at(12, 11), 0xFF000000u | pal[200]);

    // Replace flag: the mouth takes the top image's place.
    const RgbaImage open = f.composeFrame(rest, 0, MouthType::WideOpen2);
    // With image 1 replaced, (12,11) falls on body pixel (2,1), outside the block, so it is the
    // transparent 9.
    QCOMPARE(open.at(12, 11), 0u);
    QCOMPARE(open.at(13, 12), 0xFF000000u | pal[32]); // body at 10,10 + (3,2)
    // Image 2 (5 × 3 of value 100) at 30,2 covers (31,3).
    QCOMPARE(open.at(31, 3), 0xFF000000u | pal[100]);
    // Without it the mouth goes on top of all layers.
    const RgbaImage narrow = f.composeFrame(rest, 0, MouthType::Narrow);
    // Image 3 (6 × 2 of value 50) at 0,0 is drawn on top, while image 1 stays.
    QCOMPARE(narrow.at(1, 1), 0xFF000000u | pal[50]);
    QCOMPARE(narrow.at(13, 12), 0xFF000000u | pal[200]);
    // A mouth the frame lacks draws it plain.
    QCOMPARE(f.composeFrame(rest, 0, MouthType::Closed).pixels, plain.pixels);

    // Clipping at every edge.
    const Animation &show = *f.findAnimation("Show");
    // Frame 0 of Show puts the 20 × 10 body at -5,25, so it spans x -5 to 14 and y 25 to 34 and is
    // cut at the left and bottom edges.
    const RgbaImage clipped = f.composeFrame(show, 0); // body at -5,25
    QCOMPARE(clipped.at(0, 27), 0xFF000000u | pal[52]); // image pixel (5,2)
    // Show has frames 0 to 2; frame 3 throws.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, f.composeFrame(show, 3));
}

void TestAcs::cacheStaysBounded()
{
    CharacterWriter w = sampleWriter();
    // Forty 100 × 100 images of 10,000 bytes each, every other one compressed, after the sample's
    // four.
    for (int i = 0; i < 40; ++i)
        w.addImage(makeImage(100, 100, static_cast<std::uint8_t>(i)), i % 2 == 0);
    const CharacterFile f = CharacterFile::fromBytes(w.write());
    // Image 0 is cached before the limit is lowered.
    f.image(0);
    // setCacheLimit is not const, hence the cast; 25,000 bytes hold two of these images but not
    // three.
    const_cast<CharacterFile &>(f).setCacheLimit(25000);
    for (std::size_t i = 4; i < f.imageCount(); ++i) {
        const auto img = f.image(i);
        // Image i was filled with i − 4, as the sample's four images come first.
        QCOMPARE(img->at(50, 50), static_cast<std::uint8_t>(i - 4));
        QVERIFY(f.cachedBytes() <= 25000);
    }
    // The newest images stay; asking again gives the same object.
    const auto last = f.image(f.imageCount() - 1);
    // Getting the same pointer back shows the last image was still cached rather than decoded
    // again.
    QCOMPARE(f.image(f.imageCount() - 1).get(), last.get());
}

void TestAcs::badFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");
    const Bytes good = sampleWriter().write();
    auto add = [](const char *name, const Bytes &b, const QString &error) {
        QTest::newRow(name) << QByteArray(reinterpret_cast<const char *>(b.data()), b.size()) << error;
    };
    add("empty", {}, "the file is empty");
    add("text", { 'h', 'e', 'l', 'l', 'o', '\n' }, "not a character file");
    add("three bytes", { 0xC3, 0xAB, 0xCD }, "not a character file");
    // The 8-byte compound document signature is recognised and named as the older format.
    add("compound document", { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0 },
        "not a character file of version 2 (an Agent 1.5 character is not supported)");
    // 20 bytes end inside the header, whose offset and size pairs run to byte 36.
    add("header cut", Bytes(good.begin(), good.begin() + 20), "header: the file ends early");

    // The header holds offset and size pairs: character info at 4 and 8, animation list at 12,
    // image list at 20, audio list at 28.
    const std::uint32_t infoAt = getU32(good, 4), animListAt = getU32(good, 12),
                        imageListAt = getU32(good, 20);
    Bytes b = good;
    // Ten bytes before the end leaves too little room for the info's size.
    putU32(b, 4, static_cast<std::uint32_t>(good.size()) - 10);
    add("info outside the file", b, "character info: offset outside the file");
    b = good;
    // Offset plus this size overflows 32 bits; it must still be reported as outside the file.
    putU32(b, 8, 0xFFFFFFF0u);
    add("info size overflows", b, "character info: offset outside the file");
    b = good;
    // A size of 30 stays inside the file but is shorter than the info the reader needs.
    putU32(b, 8, 30);
    add("info cut short", b, "character info: ends early");
    b = good;
    b[infoAt + 0x1C] = 0;
    // The width is a little-endian 16-bit value at info + 0x1C: 0x4000 = 16384.
    b[infoAt + 0x1D] = 0x40; // width 16384
    add("absurd frame size", b, "character info: frame size 16384 x 30 (the limit is 2048 x 2048)");
    b = good;
    // 268,435,456 entries cannot fit in the bytes of the file.
    putU32(b, animListAt, 0x10000000);
    add("absurd animation count", b, "animation list: count 268435456 is larger than the data");
    // After the list's 4-byte count, the first entry holds a 4-byte name length, 8 two-byte
    // characters of "RestPose" and 2 more bytes, then the record's offset and size, which the rows
    // below patch.
    b = good;
    // The first animation's record locator: after the count and the name "RestPose".
    putU32(b, animListAt + 4 + 4 + 2 * 8 + 2, static_cast<std::uint32_t>(good.size()));
    // Offset at the file's end with size 1.
    putU32(b, animListAt + 4 + 4 + 2 * 8 + 2 + 4, 1);
    add("animation record outside", b, "animation 0 (\"RestPose\"): offset outside the file");
    b = good;
    // A size of 48 keeps the record inside the file but ends it within frame 0.
    putU32(b, animListAt + 4 + 4 + 2 * 8 + 2 + 4, 48); // cut inside frame 0
    add("animation record cut", b, "animation 0 (\"RestPose\"), frame 0: ends early");
    b = good;
    {
        // Image 2's record: a string count that runs past the record.
        const std::uint32_t rec = getU32(good, imageListAt + 4 + 2 * 12);
        // Image list entries are 12 bytes after a 4-byte count and start with the record offset;
        // image 2's entry is at 4 + 24. Bytes 1 and 2 of the record are the width: 0x3000 = 12288.
        b[rec + 1] = 0x00;
        b[rec + 2] = 0x30; // width 12288
        add("absurd image size", b, "image 2: size 12288 x 3 (the limit is 2048 x 2048)");
        b = good;
        // The 32-bit value at record + 6 is the data size; 0x7FFFFFFF runs past the record.
        putU32(b, rec + 6, 0x7FFFFFFF);
        add("image data past its record", b, "image 2: ends early");
    }
    b = good;
    {
        const std::uint32_t rec = getU32(good, imageListAt + 4 + 12);
        // Raw rows are padded to four bytes: 5 becomes 8, times 3 rows gives 24.
        putU32(b, rec + 6, 14); // raw 5x3 is 8*3 = 24 bytes
        add("raw image of the wrong size", b, "image 1: raw pixel data has 14 bytes, expected 24");
    }
    b = good;
    // The audio list's offset is at 28; its count becomes 3 with one sound present.
    putU32(b, getU32(good, 28), 3);
    add("audio count too large", b, "audio list: count 3 is larger than the data");
    b = good;
    {
        // The palette count: after the fixed part, the voice and the balloon.
        const std::size_t voice = 16 + 16 + 4 + 2 + 1 + 2 + 4 + 2 + 2 + 4 + 2 * 8 + 2;
        // The voice takes 71 bytes with its 8-character style and the balloon 38 with its
        // 4-character font name, so the palette count sits at info + 0x29 + 109.
        const std::size_t balloon = 1 + 1 + 12 + 4 + 2 * 4 + 2 + 4 + 4 + 1 + 1;
        putU32(b, infoAt + 0x29 + voice + balloon, 300);
        add("palette too large", b, "character info: palette has 300 colours (at most 256)");
    }
}

void TestAcs::badFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    try {
        CharacterFile::fromBytes(Bytes(file.begin(), file.end()));
        QFAIL("no error");
    } catch (const FormatError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

void TestAcs::damagedIndicesAreDropped()
{
    // Corrupt pixel data is found when the image is used, and named.
    Bytes b = sampleWriter().write();
    // Image 2's record offset, read from its entry at 4 + 2 * 12 in the image list.
    const std::uint32_t rec = getU32(b, getU32(b, 20) + 4 + 2 * 12);
    // Its data starts at record + 10; the load still succeeds, as pixels are only decoded when
    // asked for.
    b[rec + 10 + 3] ^= 0xFF; // inside image 2's stream
    const CharacterFile f = CharacterFile::fromBytes(b);
    try {
        f.decodeImage(2);
        QFAIL("no error");
    } catch (const FormatError &e) {
        QVERIFY2(QString(e.what()).startsWith("image 2: compressed data "), e.what());
    }
    // Only the WideOpen2 mouth uses image 2, so composing with it fails while composing without it
    // works.
    QVERIFY_THROWS_EXCEPTION(
        FormatError, f.composeFrame(*f.findAnimation("RestPose"), 0, MouthType::WideOpen2));
    f.composeFrame(*f.findAnimation("RestPose"), 0); // image 2 not used

    // An image with no columns decodes to nothing (found by fuzzing: the
    // row copy once passed a null pointer).
    Bytes z = sampleWriter().write();
    // The width is set to 0 and the data replaced by the leading 0x00 and a 24-bit marker, an
    // empty stream; the height stays 3.
    const std::uint32_t zrec = getU32(z, getU32(z, 20) + 4 + 2 * 12);
    z[zrec + 1] = 0;
    z[zrec + 2] = 0;
    for (int i = 0; i < 4; ++i)
        z[zrec + 10 + i] = i == 0 ? 0x00 : 0xFF; // leading byte, then the end marker
    const IndexedImage empty = CharacterFile::fromBytes(z).decodeImage(2);
    QCOMPARE(empty.width, 0);
    QCOMPARE(empty.height, 3);
    QVERIFY(empty.pixels.empty());

    // Out-of-range indices in a frame are skipped at load.
    Bytes c = sampleWriter().write();
    // The header runs to byte 36, where the writer put RestPose's record.
    const std::uint32_t restRec = 36; // the first record follows the header
    // Record: "RESTPOSE" (4+16+2), transition, empty return, frame count, image count, first image index.
    const std::size_t firstImage = restRec + 22 + 1 + 4 + 2 + 2;
    // 22 bytes of name, 1 of transition, 4 of empty return name and 2 each of frame and image
    // counts put the first image index at 36 + 31 = 67; 99 is past the four images, so that layer
    // is dropped and image 0 is left.
    putU32(c, firstImage, 99);
    const CharacterFile g = CharacterFile::fromBytes(c);
    const Frame &rest = g.findAnimation("RestPose")->frames[0];
    QCOMPARE(rest.images.size(), std::size_t { 1 });
    QCOMPARE(rest.images[0].image, 0u);
}

void TestAcs::limits_data()
{
    namespace h = parlova::testing::hostile;
    using L = std::vector<h::Locator>;
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error"); // empty: the file loads
    auto add = [](const std::string &name, const Bytes &b, const QString &error) {
        QTest::newRow(name.c_str()) << QByteArray(reinterpret_cast<const char *>(b.data()),
            qsizetype(b.size())) << error;
    };
    const std::string rest = "animation 0 (\"RestPose\"), frame 0: ";
    // 2048, as the messages below spell out.
    constexpr int side = limits::MaxDimension;

    // A small character to patch: one 16 x 16 image, RestPose of one frame.
    const auto small = [] {
        // A 16 × 16 character whose one frame draws image 0, the base the rows below patch.
        auto w = h::writerOfSize(16, 16);
        w.addImage(h::filledImage(16, 16));
        w.addAnimation(h::animation("RestPose", { h::frameOf({ { 0, 0, 0 } }) }));
        return w.write();
    };

    {
        Bytes b = h::stackedLayers(1, side);
        add("frame side at the limit", b, {});
        // The info's width becomes 2049: low byte 0x01 at 0x1C, high byte 0x08 at 0x1D.
        b[h::readU32(b, 4) + 0x1C] = std::uint8_t(side + 1);
        b[h::readU32(b, 4) + 0x1D] = std::uint8_t((side + 1) >> 8);
        add("frame side past the limit", b,
            "character info: frame size 2049 x 2048 (the limit is 2048 x 2048)");
        Bytes i = small();
        // Image 0's record, from the first image list entry.
        const std::uint32_t record = h::readU32(i, h::readU32(i, 20) + 4);
        i[record + 1] = std::uint8_t(side + 1);
        i[record + 2] = std::uint8_t((side + 1) >> 8);
        add("image side past the limit", i, "image 0: size 2049 x 16 (the limit is 2048 x 2048)");
    }

    const int layers = int(limits::MaxLayersPerFrame);
    // 64 layers load; 65 are refused.
    add("layers at the limit", h::stackedLayers(layers, 1), {});
    add("layers past the limit", h::stackedLayers(layers + 1, 1),
        QString::fromStdString(rest + "65 image layers (the limit is 64)"));
    // 65,535 full-size layers are refused by the layer count, before any pixel cost.
    add("65,535 full-size layers", h::stackedLayers(65535, side),
        QString::fromStdString(rest + "65535 image layers (the limit is 64)"));

    // Layers are counted as far as they fall inside the frame.
    const int full = int(limits::MaxPixelsPerFrame / (std::uint64_t(side) * side));
    // Builds a side × side character whose one frame draws `fullLayers` copies of the full-size
    // image 0, then the extra layers given.
    const auto pixels = [&](int fullLayers, std::vector<FrameImage> more) {
        auto w = h::writerOfSize(side, side);
        w.addImage(h::filledImage(side, side));
        w.addImage(h::filledImage(1, 1));
        std::vector<FrameImage> list(std::size_t(fullLayers), FrameImage { 0, 0, 0 });
        list.insert(list.end(), more.begin(), more.end());
        w.addAnimation(h::animation("RestPose", { h::frameOf(list) }));
        return w.write();
    };
    // Since one extra 1 × 1 layer gives exactly the limit + 1, `full` full-size layers reach the
    // pixel limit exactly.
    add("pixels per frame at the limit", pixels(full, {}), {});
    add("pixels per frame past the limit", pixels(full, { { 1, 5, 5 } }),
        QString::fromStdString(rest + std::to_string(limits::MaxPixelsPerFrame + 1)
            + " pixels to compose (the limit is " + std::to_string(limits::MaxPixelsPerFrame) + ")"));
    // Layers at x = -side or y = side lie wholly outside, and so does the 1 × 1 image at -1,-1, so
    // they add no pixels.
    add("layers outside the frame cost nothing",
        pixels(full, { { 0, -side, 0 }, { 0, 0, side }, { 1, -1, -1 } }), {});
    {
        auto w = h::writerOfSize(side, side);
        w.addImage(h::filledImage(side, side));
        w.addImage(h::filledImage(1, 1));
        Frame f = h::frameOf(std::vector<FrameImage>(std::size_t(full), FrameImage { 0, 0, 0 }));
        // A mouth overlay of the 1 × 1 image counts its pixel at load even though no mouth is
        // asked for, giving the limit + 1.
        f.mouths.push_back({ MouthType::Closed, false, 1, 0, 0, 0, 0, {} });
        w.addAnimation(h::animation("RestPose", { f }));
        add("a mouth overlay counts", w.write(),
            QString::fromStdString(rest + std::to_string(limits::MaxPixelsPerFrame + 1)
                + " pixels to compose (the limit is " + std::to_string(limits::MaxPixelsPerFrame) + ")"));
    }

    {
        // Image list entries all naming one full-size image.
        auto w = h::writerOfSize(16, 16);
        // One full-size image in a 16 × 16 character; the image list is then rewritten with
        // `count` entries that all point to it.
        w.addImage(h::filledImage(side, side));
        w.addAnimation(h::animation("RestPose", { h::frameOf({ { 0, 0, 0 } }) }));
        const Bytes one = w.write();
        // How many full-size images fit in MaxImagePixels; one more adds side² pixels past it.
        const std::size_t count = std::size_t(limits::MaxImagePixels / (std::uint64_t(side) * side));
        Bytes b = one;
        h::replaceImageList(b, count);
        add("image pixels at the limit", b, {});
        b = one;
        h::replaceImageList(b, count + 1);
        add("image pixels past the limit", b,
            QString::fromStdString(
                "image list: " + std::to_string(limits::MaxImagePixels + std::uint64_t(side) * side)
                + " pixels in all images (the limit is " + std::to_string(limits::MaxImagePixels) + ")"));
    }
    {
        Bytes b = small();
        // MaxImages is 65,536 and MaxSounds 65,535, as the messages give.
        h::replaceImageList(b, limits::MaxImages);
        add("images at the limit", b, {});
        b = small();
        h::replaceImageList(b, limits::MaxImages + 1);
        add("images past the limit", b, "image list: 65537 images (the limit is 65536)");
        b = small();
        h::replaceAudioList(b, limits::MaxSounds);
        add("sounds at the limit", b, {});
        b = small();
        h::replaceAudioList(b, limits::MaxSounds + 1);
        add("sounds past the limit", b, "audio list: 65536 sounds (the limit is 65535)");
    }

    // sharedRecord(n, frames) gives n animation entries pointing to one record.
    add("animations at the limit", h::sharedRecord(int(limits::MaxAnimations), 1), {});
    add("animations past the limit", h::sharedRecord(int(limits::MaxAnimations) + 1, 1),
        "animation list: 16385 animations (the limit is 16384)");
    {
        // Frames of distinct records add up; four records of 65,535 and one
        // of the rest.
        const std::size_t rest4 = limits::MaxFrames - 4 * 65535;
        // Four records of 65,535 frames, the most a 2-byte frame count holds, and one of `last`;
        // only RestPose's first frame draws an image, so limits() has something to compose.
        const auto frames = [&](std::size_t last) {
            auto w = h::writerOfSize(16, 16);
            w.addImage(h::filledImage(16, 16));
            std::vector<Frame> many(65535, h::frameOf({}));
            many.front().images = { { 0, 0, 0 } };
            w.addAnimation(h::animation("RestPose", many));
            for (int a = 1; a < 4; ++a)
                w.addAnimation(h::animation("A" + std::to_string(a), many));
            // "A4" is the fifth record; the error names it as the one where the total passes the
            // limit.
            w.addAnimation(h::animation("A4", std::vector<Frame>(last, h::frameOf({}))));
            return w.write();
        };
        add("frames at the limit", frames(rest4), {});
        add("frames past the limit", frames(rest4 + 1),
            QString::fromStdString("animation 4 (\"A4\"): " + std::to_string(limits::MaxFrames + 1)
                + " frames in all animations (the limit is " + std::to_string(limits::MaxFrames) + ")"));
        // Records laid over each other so that reading them all would take more bytes than the
        // file has.
        const Bytes o = h::overlappingRecords(5000);
        add("overlapping records", o,
            QString::fromStdString(
                "animation 1 (\"A1\"): animation records overlap (they would make more than "
                "the file's "
                + std::to_string(o.size()) + " bytes to read)"));
        Bytes once = o;
        // A single locator to the same record reads normally.
        h::replaceAnimationList(once, L { h::animationRecords(o).front() });
        add("the same record once", once, {});
    }
    {
        const auto states = [&](std::size_t names) {
            auto w = h::writerOfSize(16, 16);
            w.addImage(h::filledImage(16, 16));
            w.addAnimation(h::animation("RestPose", { h::frameOf({ { 0, 0, 0 } }) }));
            // 4097 names are split 2048 and 2049 between two states; the limit counts the names of
            // all states together.
            w.info.states = { { "SPEAKING", std::vector<std::string>(names / 2, "RestPose") },
                { "IDLINGLEVEL1", std::vector<std::string>(names - names / 2, "RestPose") } };
            return w.write();
        };
        add("state entries at the limit", states(limits::MaxStateEntries), {});
        add("state entries past the limit", states(limits::MaxStateEntries + 1),
            "character info: states: 4097 animation names under the states (the limit is 4096)");
    }
    {
        Bytes b = small();
        // Zero padding to exactly 67,108,864 bytes; nothing points into it, so the file still
        // loads.
        b.resize(limits::MaxFileBytes, 0);
        add("file size at the limit", b, {});
        b.push_back(0);
        add("file size past the limit", b, "the file has 67108865 bytes (the limit is 67108864)");
    }
}

void TestAcs::limits()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    try {
        const CharacterFile f = CharacterFile::fromBytes(Bytes(file.begin(), file.end()));
        // Fails when a row that expects an error loads.
        QVERIFY2(error.isEmpty(), "the file loads");
        // What loads can be drawn.
        const RgbaImage first = f.composeFrame(f.animations().front(), 0);
        QCOMPARE(first.width, f.width());
    } catch (const FormatError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

void TestAcs::sharedRecordIsParsedOnce()
{
    // 11,000 entries naming one record of 5,000 frames: 55 million frames if
    // each entry were parsed on its own, 5,000 when parsed once.
    const CharacterFile f = CharacterFile::fromBytes(parlova::testing::hostile::sharedRecord(11000, 5000));
    QCOMPARE(f.animations().size(), std::size_t { 11000 });
    const Animation &first = f.animations().front();
    QCOMPARE(first.frames.size(), std::size_t { 5000 });
    // isSharedWith shows every entry uses the same frame storage rather than a copy.
    for (const Animation &a : f.animations())
        QVERIFY(a.frames.isSharedWith(first.frames));
    QCOMPARE(f.findAnimation("A10999")->frames.size(), std::size_t { 5000 });

    // Changing a shared list copies it; the file's stays as read.
    Animation copy = first;
    // Writing through the copy detaches it, while first keeps the duration it was read with.
    copy.frames[0].duration = 99;
    QVERIFY(!copy.frames.isSharedWith(first.frames));
    QCOMPARE(first.frames[0].duration, std::uint16_t { 10 });
}

void TestAcs::bundledCharacter()
{
    // Found through the program directory taken from the environment.
    const QString path = programDir() + "/msagent/chars/Parla.acs";
    QVERIFY2(QFile::exists(path), qPrintable(path));
    const CharacterFile f = CharacterFile::load(path.toStdString());
    const CharacterInfo &ci = f.info();
    QCOMPARE(ci.name(), std::string("Parla"));
    QCOMPARE(f.width(), 128);
    QCOMPARE(f.height(), 128);
    QVERIFY(ci.voice && ci.voice->hasExtra);
    QCOMPARE(ci.voice->languageId, std::uint16_t { 0x0409 });
    QVERIFY(ci.balloon);
    QCOMPARE(ci.balloonStyleWord(), 0x021C000Fu); // two lines of 28, sized to text, auto-hide and pace
    for (const char *name : { "RestPose", "Show", "Hide", "Greet", "Speaking", "Blink", "LookAround" })
        QVERIFY2(f.findAnimation(name), name);
    for (const char *state : { "Showing", "Hiding", "Speaking", "IdlingLevel1", "IdlingLevel2",
             "IdlingLevel3", "Listening", "Hearing", "GesturingLeft", "MovingRight" })
        QVERIFY2(!f.stateAnimations(state).empty(), state);

    // Rest pose: an opaque bird in the middle, transparent corners, seven
    // distinct mouth shapes that differ only around the beak.
    const Animation &rest = *f.findAnimation("RestPose");
    QCOMPARE(rest.frames.size(), std::size_t { 1 });
    const Frame &frame = rest.frames[0];
    QCOMPARE(frame.mouths.size(), std::size_t { 7 });
    const RgbaImage closed = f.composeFrame(rest, 0);
    std::size_t opaque = 0;
    for (auto p : closed.pixels) {
        // Indexed images have no partial alpha: every pixel is 0 or fully opaque.
        QVERIFY(p == 0 || (p >> 24) == 0xFF);
        opaque += p != 0;
    }
    // More than 4,096 and fewer than 12,288 of the 16,384 pixels must be opaque.
    QVERIFY2(opaque > 128 * 128 / 4 && opaque < 128 * 128 * 3 / 4, qPrintable(QString::number(opaque)));
    QCOMPARE(closed.at(0, 0), 0u);
    QCOMPARE(closed.at(127, 127), 0u);
    QVERIFY(closed.at(64, 64) != 0);
    // Asking for Closed gives the same picture as asking for no mouth.
    QCOMPARE(f.composeFrame(rest, 0, MouthType::Closed).pixels, closed.pixels);
    std::vector<std::vector<std::uint32_t>> shapes;
    // Each mouth type after the first must change between 11 and 1,999 pixels from the closed
    // picture and differ from every shape seen before it.
    for (int t = 1; t < MouthTypeCount; ++t) {
        const RgbaImage open = f.composeFrame(rest, 0, static_cast<MouthType>(t));
        int changed = 0;
        for (std::size_t i = 0; i < open.pixels.size(); ++i)
            changed += open.pixels[i] != closed.pixels[i];
        QVERIFY2(changed > 10 && changed < 2000, qPrintable(QString("mouth %1: %2").arg(t).arg(changed)));
        for (const auto &s : shapes)
            QVERIFY(s != open.pixels);
        shapes.push_back(open.pixels);
    }
    // Frame 0 of Speaking with a wide mouth must differ from the rest pose.
    QVERIFY(f.composeFrame(*f.findAnimation("Speaking"), 0, MouthType::WideOpen4).pixels != closed.pixels);
    // Blink closes the eye: some frame differs from the rest pose.
    const Animation &blink = *f.findAnimation("Blink");
    bool differs = false;
    for (std::size_t i = 0; i < blink.frames.size(); ++i)
        differs = differs || f.composeFrame(blink, i).pixels != closed.pixels;
    QVERIFY(differs);
}

void TestAcs::toolInfoAndRender()
{
    const QString path = programDir() + "/msagent/chars/Parla.acs";
    QProcess p;
    // The info command prints JSON on standard output; its counts are checked against the same
    // file loaded here.
    p.start(toolPath(), { "info", path });
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    QCOMPARE(o["name"].toString(), QString("Parla"));
    QCOMPARE(o["width"].toInt(), 128);
    QCOMPARE(o["height"].toInt(), 128);
    const CharacterFile f = CharacterFile::load(path.toStdString());
    QCOMPARE(o["transparentIndex"].toInt(), int { f.info().transparentIndex });
    QCOMPARE(o["animations"].toInt(), int(f.animations().size()));
    QCOMPARE(o["images"].toInt(), int(f.imageCount()));
    QCOMPARE(o["sounds"].toInt(), int(f.soundCount()));
    // State names and their animations come out as upper-case record names.
    QCOMPARE(o["states"].toObject()["SHOWING"].toArray().first().toString(), QString("SHOW"));
    QCOMPARE(o["voice"].toObject()["language"].toInt(), 0x0409);
    QVERIFY(o["voice"].toObject().contains("speed"));

    QTemporaryDir dir;
    const QString png = dir.filePath("rest.png");
    // Arguments: file, animation name in any case, frame index and output PNG.
    p.start(toolPath(), { "render", path, "restpose", "0", png });
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QImage img(png);
    QCOMPARE(img.size(), QSize(128, 128));
    QVERIFY(img.hasAlphaChannel());
    const RgbaImage want = f.composeFrame(*f.findAnimation("RestPose"), 0);
    // Converted to non-premultiplied ARGB32 so pixel() values compare directly with RgbaImage's
    // 0xAARRGGBB words.
    img = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const std::uint32_t got = img.pixel(x, y);
            // A fully transparent pixel may carry any colour in the PNG, so alpha 0 matches an
            // expected 0.
            QVERIFY(got == want.at(x, y) || ((got >> 24) == 0 && want.at(x, y) == 0));
        }
}

void TestAcs::toolErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    const QString parla = programDir() + "/msagent/chars/Parla.acs";
    // Each row gives the arguments and a piece of text that standard error must contain.
    QTest::newRow("missing animation")
        << QStringList { "render", parla, "Dance", "0", "x.png" } << "no animation \"Dance\"";
    QTest::newRow("frame out of range") << QStringList { "render", parla, "RestPose", "5", "x.png" }
                                        << "animation \"RestPose\" has no frame 5";
    // A file the reader refuses is named with the cause, by info and render alike.
    QTest::newRow("bad file") << QStringList { "info", "@NOTACS@" } << "@NOTACS@: not a character file";
    QTest::newRow("older format, info")
        << QStringList { "info", "@AGENT15@" }
        << "@AGENT15@: not a character file of version 2 (an Agent 1.5 character is not supported)";
    QTest::newRow("older format, render")
        << QStringList { "render", "@AGENT15@", "RestPose", "0", "x.png" }
        << "@AGENT15@: not a character file of version 2 (an Agent 1.5 character is not supported)";
    // Only the path is expected; the rest of the message for a missing file is not checked.
    QTest::newRow("no such file") << QStringList { "info", "/nonexistent/x.acs" } << "/nonexistent/x.acs";
    // An unknown command prints the usage.
    QTest::newRow("usage") << QStringList { "frobnicate" } << "usage:";
}

void TestAcs::toolErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QTemporaryDir dir;
    for (auto &a : args) {
        // Placeholders become files in the temporary directory, written below, and the expected
        // message is changed to their real path.
        if (a == "@NOTACS@" || a == "@AGENT15@") {
            const QString placeholder = a;
            a = dir.filePath(placeholder == "@NOTACS@" ? "text.acs" : "agent15.acs");
            error.replace(placeholder, a);
            // The older format is written as the 8-byte compound document signature followed by
            // zeros up to 512 bytes.
            QFile f(a);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // An Agent 1.5 character is a compound document.
            f.write(placeholder == "@NOTACS@" ? QByteArray("just some text")
                                              : QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(504, '\0'));
        } else if (a == "x.png") {
            // The output goes to the temporary directory, so the last check can see that a failing
            // command wrote no PNG.
            a = dir.filePath(a);
        }
    }
    QProcess p;
    p.start(toolPath(), args);
    QVERIFY(p.waitForFinished(30000));
    // Every failure exits with 1.
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(error), qPrintable(err));
    QVERIFY(!QFile::exists(dir.filePath("x.png")));
}

void TestAcs::toolBuild()
{
    QTemporaryDir dir;
    // Two pictures: a red square on transparency and a blue bar.
    QImage a(16, 16, QImage::Format_ARGB32);
    // An 8 × 8 red square at 4 to 11 on a transparent 16 × 16 image; the bar is 8 × 2 solid blue.
    a.fill(Qt::transparent);
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x)
            a.setPixel(x, y, qRgb(255, 0, 0));
    QVERIFY(a.save(dir.filePath("a.png")));
    QImage bar(8, 2, QImage::Format_RGB32);
    bar.fill(qRgb(0, 0, 255));
    QVERIFY(bar.save(dir.filePath("bar.png")));
    // Mouth type 4, exit -2 and transition 1 are checked below as WideOpen4, ExitEnd and
    // ExitBranches.
    const QByteArray spec = R"({
      "name": "Blocky", "description": "A test block", "width": 16, "height": 16,
      "guid": "{00112233-4455-6677-8899-AABBCCDDEEFF}",
      "voice": {"speed": 150, "pitch": 100, "gender": 2, "language": 1033},
      "images": {"square": "a.png", "bar": "bar.png"},
      "animations": [
        {"name": "RestPose", "frames": [
          {"duration": 10, "images": [{"image": "square"}],
           "mouths": [{"type": 4, "image": "bar", "x": 4, "y": 10}]}]},
        {"name": "Show", "transition": 1, "frames": [
          {"duration": 5, "images": [{"image": "square", "x": 0, "y": 8}], "exit": -2, "branches": [{"frame": 0, "percent": 40}]}]}
      ],
      "states": {"Showing": ["Show"], "Speaking": ["RestPose"]}
    })";
    QFile s(dir.filePath("spec.json"));
    QVERIFY(s.open(QIODevice::WriteOnly));
    s.write(spec);
    s.close();
    const QString out = dir.filePath("blocky.acs");
    QProcess p;
    p.start(toolPath(), { "build", s.fileName(), out });
    QVERIFY(p.waitForFinished(30000));
    // The tool's standard error is shown if it fails.
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());

    const CharacterFile f = CharacterFile::load(out.toStdString());
    QCOMPARE(f.info().name(), std::string("Blocky"));
    QCOMPARE(f.info().id.toString(), std::string("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
    QCOMPARE(f.info().voice->gender, std::uint16_t { 2 });
    QCOMPARE(f.stateAnimations("showing").front()->name, std::string("Show"));
    const Animation &show = *f.findAnimation("Show");
    QCOMPARE(show.transition, Transition::ExitBranches);
    QCOMPARE(show.frames[0].exitFrame, Frame::ExitEnd);
    QCOMPARE(show.frames[0].branches[0].probability, std::uint16_t { 40 });
    const RgbaImage rest = f.composeFrame(*f.findAnimation("RestPose"), 0);
    QCOMPARE(rest.at(0, 0), 0u);
    // (5,5) lies in the red square.
    QCOMPARE(rest.at(5, 5), 0xFFFF0000u);
    const RgbaImage open = f.composeFrame(*f.findAnimation("RestPose"), 0, MouthType::WideOpen4);
    // The bar at 4,10 covers (5,11).
    QCOMPARE(open.at(5, 11), 0xFF0000FFu);
    // Show draws the square at y 8, so (5,13) is square pixel (5,5).
    QCOMPARE(f.composeFrame(show, 0).at(5, 13), 0xFFFF0000u);
}

QTEST_MAIN(TestAcs)
#include "tst_acs.moc"
