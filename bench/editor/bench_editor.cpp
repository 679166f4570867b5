// The question editor on a bank of 100,000 questions (four sections of
// 25,000), each beside plain SQLite doing the same rows' work in the same
// run: opening (read, decrypt, hash, fold; the model ready) against reading
// the rows from a plain SQLite file; one keystroke in the search box (the
// window's table narrowed) against a LIKE query over the same rows; Save
// (the whole bank written through writeBank, flushed and renamed) against
// writing the rows into a new plain SQLite file in one transaction.
//
// Targets: open under 300 ms, a keystroke under 50 ms, Save under 1 s.

#include "bank/question_bank.h"
#include "editor/bank_edits.h"
#include "editor/edited_bank.h"
#include "editor/question_editor.h"
#include "editor/question_table.h"

#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

using namespace parlova;
using namespace parlova::editor;

namespace {

constexpr int kSections = 4;
constexpr int kPerSection = 25000;
const QString kPassword = QStringLiteral("$k_650ebf24$$");
const char *const kWords[] = { "house", "tree", "Stra\u00dfe", "caf\u00e9", "\u00e9l\u00e8ve", "river",
    "window", "\u043a\u043d\u0438\u0433\u0430", "mountain", "garden" };

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

const std::vector<BankSection> &sections()
{
    static std::vector<BankSection> all = [] {
        std::vector<BankSection> out;
        for (int s = 0; s < kSections; ++s) {
            BankSection section { QStringLiteral("Section%1").arg(s + 1), {},
                QStringLiteral("Part %1").arg(s + 1), QStringLiteral("en") };
            for (int k = 1; k <= kPerSection; ++k) {
                const QString word = QString::fromUtf8(kWords[(k * 7 + s) % std::size(kWords)]);
                section.questions.push_back({ k,
                    QStringLiteral("Question %1.%2: what is the word for %3 in the other language, as in the "
                                   "sentence we read?")
                        .arg(s + 1)
                        .arg(k)
                        .arg(word),
                    QStringLiteral("Answer %1: %2, and its plural.").arg(k).arg(word) });
            }
            out.push_back(std::move(section));
        }
        return out;
    }();
    return all;
}

// Runs the window thread's events until the editor has read its bank.
bool waitReady(QuestionEditor *editor)
{
    QElapsedTimer clock;
    clock.start();
    while (!editor->isReady() && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!editor->isReady())
            QThread::usleep(200);
    }
    return editor->isReady();
}

const QString &bankFile()
{
    static const QString file = [] {
        const QString f = folder().filePath(QStringLiteral("bank.mdb"));
        writeBank(f, kPassword, sections());
        return f;
    }();
    return file;
}

void check(int rc, sqlite3 *db, benchmark::State &state)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        state.SkipWithError(sqlite3_errmsg(db));
}

// The same rows in a plain SQLite file, one table per section.
void writePlain(const QString &file, benchmark::State &state)
{
    QFile::remove(file);
    sqlite3 *db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    check(sqlite3_exec(db, "PRAGMA synchronous = FULL; BEGIN", nullptr, nullptr, nullptr), db, state);
    for (const BankSection &s : sections()) {
        const QByteArray create
            = QStringLiteral("CREATE TABLE \"%1\" (ID INTEGER PRIMARY KEY, Question TEXT NOT NULL, "
                             "Answer TEXT NOT NULL, Identity TEXT)")
                  .arg(s.table)
                  .toUtf8();
        check(sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr), db, state);
        sqlite3_stmt *insert = nullptr;
        const QByteArray sql = QStringLiteral("INSERT INTO \"%1\" VALUES (?, ?, ?, ?)").arg(s.table).toUtf8();
        sqlite3_prepare_v2(db, sql.constData(), -1, &insert, nullptr);
        for (const BankQuestion &q : s.questions) {
            const QByteArray question = q.question.toUtf8();
            const QByteArray answer = q.answer.toUtf8();
            sqlite3_bind_int64(insert, 1, q.id);
            sqlite3_bind_text(insert, 2, question.constData(), int(question.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, answer.constData(), int(answer.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, "0f8fad5b-d9cb-469f-a165-70867728950e", -1, SQLITE_STATIC);
            check(sqlite3_step(insert), db, state);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, state);
    sqlite3_close(db);
}

const QString &plainFile()
{
    static const QString file = folder().filePath(QStringLiteral("plain.sqlite"));
    return file;
}

void ensurePlain(benchmark::State &state)
{
    if (!QFile::exists(plainFile()))
        writePlain(plainFile(), state);
}

// Reads every row of the plain file into strings, as the editor keeps them.
qint64 readPlain(const QString &where, const QByteArray &like)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(plainFile().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    qint64 rows = 0;
    for (const BankSection &s : sections()) {
        const QByteArray sql = QStringLiteral("SELECT ID, Question, Answer FROM \"%1\" %2 ORDER BY ID")
                                   .arg(s.table, where)
                                   .toUtf8();
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &select, nullptr);
        if (!like.isEmpty()) {
            sqlite3_bind_text(select, 1, like.constData(), int(like.size()), SQLITE_STATIC);
        }
        std::vector<std::pair<QString, QString>> out;
        while (sqlite3_step(select) == SQLITE_ROW) {
            out.emplace_back(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 1)),
                                 sqlite3_column_bytes(select, 1)),
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 2)),
                    sqlite3_column_bytes(select, 2)));
            ++rows;
        }
        sqlite3_finalize(select);
        benchmark::DoNotOptimize(out.data());
    }
    sqlite3_close(db);
    return rows;
}

// Opening: the bank read, every question hashed, given its identity and
// folded, and the table's model ready on the first section.
// Arg 0: a bank that lists no identities (every one derived, as at the
// first opening of a bank made elsewhere); 1: the same bank once saved by
// the editor, listing them all.
const QString &listedBankFile()
{
    static const QString file = [] {
        const QString f = folder().filePath(QStringLiteral("listed.mdb"));
        writeEditedBank(readEditedBank(bankFile(), kPassword), f, kPassword);
        return f;
    }();
    return file;
}

void BM_OpenEditor(benchmark::State &state)
{
    const QString file = state.range(0) == 0 ? bankFile() : listedBankFile();
    for (auto _ : state) {
        BankEdits edits(readEditedBank(file, kPassword));
        QuestionTable table(&edits);
        benchmark::DoNotOptimize(table.rowCount());
    }
    state.counters["questions"] = kSections * kPerSection;
}
BENCHMARK(BM_OpenEditor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor under opening: the bank layer's own read of every section
// (key derivation, decryption, rows and listed identities), nothing more.
void BM_QuestionBankRead(benchmark::State &state)
{
    const QString file = state.range(0) == 0 ? bankFile() : listedBankFile();
    for (auto _ : state) {
        const std::unique_ptr<QuestionBank> bank = QuestionBank::open(file, kPassword);
        qint64 rows = 0;
        for (const SectionInfo &section : bank->info().sections)
            rows += qint64(bank->readSection(section.table).size());
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_QuestionBankRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The window itself: made, the bank read on its worker, the table shown.
void BM_OpenEditorWindow(benchmark::State &state)
{
    bankFile();
    for (auto _ : state) {
        auto *editor = new QuestionEditor({ bankFile(), kPassword, QStringLiteral("Section1"), 0 }, {});
        editor->show();
        if (!waitReady(editor))
            state.SkipWithError("the editor did not become ready");
        delete editor;
    }
}
BENCHMARK(BM_OpenEditorWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlainSqliteRead(benchmark::State &state)
{
    ensurePlain(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(readPlain(QString(), {}));
}
BENCHMARK(BM_PlainSqliteRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One keystroke in the window's search box: "rive" to "river" (narrowing
// what the last key found) and "" to "r" (the whole bank), the table shown
// again each time.
void BM_SearchKeystroke(benchmark::State &state)
{
    const bool first = state.range(0) == 0;
    auto *editor = new QuestionEditor({ bankFile(), kPassword, QStringLiteral("Section1"), 0 }, {});
    editor->show();
    waitReady(editor);
    qint64 shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        editor->searchBox->setText(first ? QString() : QStringLiteral("rive"));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        editor->searchBox->setText(first ? QStringLiteral("r") : QStringLiteral("river"));
        QCoreApplication::processEvents();
        shown = editor->table()->rowCount();
    }
    state.counters["rows shown"] = double(shown);
    delete editor;
}
BENCHMARK(BM_SearchKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same search in plain SQLite (ASCII case only, no accents), with the
// matching rows read out.
void BM_PlainSqliteSearch(benchmark::State &state)
{
    ensurePlain(state);
    qint64 rows = 0;
    for (auto _ : state)
        rows = readPlain(QStringLiteral("WHERE Question LIKE ?1 OR Answer LIKE ?1"), "%river%");
    state.counters["rows shown"] = double(rows);
}
BENCHMARK(BM_PlainSqliteSearch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Save: the whole bank, every question with its identity, into a new
// encrypted file, flushed, renamed over the old, the folder flushed.
void BM_Save(benchmark::State &state)
{
    const EditedBank bank = readEditedBank(bankFile(), kPassword);
    const QString target = folder().filePath(QStringLiteral("saved.mdb"));
    for (auto _ : state)
        writeEditedBank(bank, target, kPassword);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same rows (with an identity column) into a new plain SQLite file in
// one transaction, synchronous=FULL.
void BM_PlainSqliteWrite(benchmark::State &state)
{
    const QString target = folder().filePath(QStringLiteral("written.sqlite"));
    for (auto _ : state)
        writePlain(target, state);
}
BENCHMARK(BM_PlainSqliteWrite)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
