// Importing an Anki package of 10,000 notes beside a plain SQLite read of
// the same collection, and opening a bank of 100 sections beside one of 4.
//
//   build/bench/bench_decks
// The import's peak memory is the process's maximum resident set
// (max_rss_mb), so run the import alone for that figure:
//   build/bench/bench_decks --benchmark_filter=Import

#include "decks/anki_fixture.h"

#include "bank/question_bank.h"
#include "decks/deck_import.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <sqlcipher/sqlite3.h>
#include <sys/resource.h>
#include <zip.h>
#include <zstd.h>

using namespace parlova;

namespace {

constexpr int kNotes = 10000;
const QString kPassword = QStringLiteral("bench");

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

double maxRssMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// A package of kNotes notes in ten decks, a tenth of them cloze notes, with
// HTML, entities and media references, in the current layout.
const QString &package()
{
    static const QString path = [] {
        std::vector<testing::AnkiNote> notes;
        notes.reserve(kNotes);
        for (int i = 0; i < kNotes; ++i) {
            const QString deck = QStringLiteral("Deck %1::Часть %2").arg(i % 10).arg(i % 3);
            if (i % 10 == 0)
                notes.push_back({ deck, true,
                    { QStringLiteral("<div>Слово {{c1::номер}} %1 и {{c2::ещё}}</div>").arg(i), QStringLiteral("extra") } });
            else
                notes.push_back({ deck, false,
                    { QStringLiteral("<b>Question</b> number %1&nbsp;&amp; more<br>[sound:q%1.mp3]").arg(i),
                        QStringLiteral("<div>Answer %1 <img src=\"a%1.png\"></div>").arg(i) } });
        }
        const QString p = scratch().filePath(QStringLiteral("bench.colpkg"));
        testing::writeAnkiPackage(p, testing::AnkiLayout::Anki21b, notes, 100);
        return p;
    }();
    return path;
}

void BM_ImportPackage(benchmark::State &state)
{
    const QString file = package();
    qint64 questions = 0;
    for (auto _ : state) {
        const decks::ImportReport r = decks::readSources({ file }, {});
        questions = r.questions;
        benchmark::DoNotOptimize(questions);
    }
    state.counters["questions"] = double(questions);
    state.counters["max_rss_mb"] = maxRssMb();
}
BENCHMARK(BM_ImportPackage)->Unit(benchmark::kMillisecond);

// The baseline: unzip and unzstd the same collection, then read every
// note's fields with SQLite, doing nothing with them.
void BM_PlainSqliteRead(benchmark::State &state)
{
    const QString file = package();
    for (auto _ : state) {
        int code = 0;
        zip_t *zip = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
        zip_stat_t st;
        zip_stat(zip, "collection.anki21b", 0, &st);
        QByteArray packed(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t *f = zip_fopen(zip, "collection.anki21b", 0);
        zip_fread(f, packed.data(), st.size);
        zip_fclose(f);
        zip_discard(zip);
        const unsigned long long size = ZSTD_getFrameContentSize(packed.constData(), std::size_t(packed.size()));
        QByteArray plain(qsizetype(size), Qt::Uninitialized);
        ZSTD_decompress(plain.data(), std::size_t(plain.size()), packed.constData(), std::size_t(packed.size()));
        const QString db = scratch().filePath(QStringLiteral("plain.sqlite"));
        QFile out(db);
        out.open(QIODevice::WriteOnly);
        out.write(plain);
        out.close();
        sqlite3 *raw { nullptr };
        sqlite3_open_v2(QFile::encodeName(db).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *q { nullptr };
        sqlite3_prepare_v2(raw, "SELECT id, mid, flds FROM notes ORDER BY id", -1, &q, nullptr);
        qint64 bytes = 0;
        while (sqlite3_step(q) == SQLITE_ROW)
            bytes += sqlite3_column_bytes(q, 2);
        sqlite3_finalize(q);
        sqlite3_close(raw);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_PlainSqliteRead)->Unit(benchmark::kMillisecond);

// Opening a bank and reading its first section, as the quiz window does at
// start: with the classic 4 sections and with 100.
void BM_OpenBank(benchmark::State &state)
{
    const int sections = int(state.range(0));
    const QString file = scratch().filePath(QStringLiteral("bank%1.mdb").arg(sections));
    if (!QFileInfo::exists(file)) {
        std::vector<BankSection> all;
        for (int s = 0; s < sections; ++s) {
            BankSection section { QStringLiteral("Section%1").arg(s + 1), {}, QStringLiteral("Title %1").arg(s + 1),
                QStringLiteral("en") };
            for (int q = 1; q <= 40; ++q)
                section.questions.push_back({ q, QStringLiteral("Question %1").arg(q), QStringLiteral("Answer") });
            all.push_back(std::move(section));
        }
        writeBank(file, kPassword, all);
    }
    for (auto _ : state) {
        const auto bank = QuestionBank::open(file, kPassword);
        benchmark::DoNotOptimize(bank->readSection(bank->info().sections.front().table));
    }
}
BENCHMARK(BM_OpenBank)->Arg(4)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
