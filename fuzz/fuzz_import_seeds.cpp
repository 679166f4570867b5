// Writes a seed corpus for fuzz_import: each seed is a kind byte (see
// fuzz_import.cpp) and a file. Sound packages in the three layouts and text
// files, and the hostile shapes of tests/support/hostile_decks.h made small:
// cloze amplification, a view dressed as a table, a full-text notes table,
// files of separators only, a long media list.
//   fuzz_import_seeds DIR

#include "support/hostile_decks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace parlova::testing;

namespace {

// Each value is a seed's first byte. ChosenColumns is a high bit ORed onto a text kind, so Csv |
// ChosenColumns gives the byte 0x82.
enum Kind : char { Apkg = 0, Colpkg = 1, Csv = 2, Tsv = 3, Txt = 4, ChosenColumns = char(0x80) };

bool writeSeed(const QString &dir, const QString &name, char kind, const QByteArray &bytes)
{
    QFile out(QDir(dir).filePath(name));
    // Succeeds only if every byte is written, the kind byte included: a 10-byte body must report
    // 11 bytes written. Truncate replaces any seed left by an earlier run.
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(QByteArray(1, kind) + bytes) == bytes.size() + 1;
}

QByteArray made(const std::function<void(const QString &)> &make)
{
    // The temporary directory and the file made in it are removed when tmp goes out of scope,
    // which happens only after the read below.
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("seed"));
    make(file);
    QFile f(file);
    // If make wrote nothing, the open fails and the result is empty, so that seed holds only its
    // kind byte.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Exit codes: 2 for wrong usage, 1 if any seed failed to write, 0 when all were written.
    if (argc != 2) {
        std::fputs("usage: fuzz_import_seeds DIR\n", stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    // One more note is added to the sample set, and all three package layouts below are built from
    // this same list.
    std::vector<AnkiNote> few = sampleNotes();
    few.push_back({ QStringLiteral("Deutsch::Reading"), false, { QStringLiteral("das Haus"), QStringLiteral("the house") },
        QStringLiteral("Deutsch::Writing") });
    // ok is combined with &=, so a failed write does not stop the remaining seeds from being
    // attempted.
    bool ok = true;
    ok &= writeSeed(dir, QStringLiteral("anki2.apkg"), Apkg, made([&](const QString &p) { writeAnkiPackage(p, AnkiLayout::Anki2, few); }));
    ok &= writeSeed(dir, QStringLiteral("anki21.apkg"), Apkg, made([&](const QString &p) { writeAnkiPackage(p, AnkiLayout::Anki21, few); }));
    ok &= writeSeed(dir, QStringLiteral("anki21b.colpkg"), Colpkg,
        made([&](const QString &p) { writeAnkiPackage(p, AnkiLayout::Anki21b, few); }));
    ok &= writeSeed(dir, QStringLiteral("cloze-amplification.apkg"), Apkg,
        made([](const QString &p) { hostile::writeClozeBomb(p, 2, 3000); }));
    ok &= writeSeed(dir, QStringLiteral("view-as-table.apkg"), Apkg,
        made([](const QString &p) { hostile::writeForgedCollection(p, hostile::ForgedNotes::RecursiveViewAsTable); }));
    ok &= writeSeed(dir, QStringLiteral("full-text-notes.apkg"), Apkg,
        made([](const QString &p) { hostile::writeForgedCollection(p, hostile::ForgedNotes::FullTextTable); }));
    ok &= writeSeed(dir, QStringLiteral("media-list.apkg"), Apkg, made([](const QString &p) { hostile::writeBigMediaList(p, 2000); }));
    ok &= writeSeed(dir, QStringLiteral("comma-lines.csv"), char(Csv | ChosenColumns),
        made([](const QString &p) { hostile::writeCommaLines(p, 20000); }));
    ok &= writeSeed(dir, QStringLiteral("comma-row.csv"), Csv, made([](const QString &p) { hostile::writeCommaRow(p, 30000); }));
    // This seed holds a byte-order mark, mixed CRLF and LF line ends, a quoted field with doubled
    // quotes and an embedded line break, and an empty last field.
    ok &= writeSeed(dir, QStringLiteral("sound.csv"), Csv,
        "\xEF\xBB\xBFID,Question,Answer\r\n1,\"one, \"\"two\"\"\",\"2\r\nlines\"\n2,no answer,\n3,<b>b</b>,c\n");
    ok &= writeSeed(dir, QStringLiteral("anki-text.txt"), Txt,
        "#separator:tab\n#html:true\n#columns:Front\tBack\nfront<br>two\t&lt;back&gt; [sound:x.mp3]\n\\(x<br>y\\)\tz\n");
    ok &= writeSeed(dir, QStringLiteral("cells.tsv"), char(Tsv | ChosenColumns), "a\tb\tc\n\"q\"\t\"a\"\n\t\n");
    return ok ? 0 : 1;
}
