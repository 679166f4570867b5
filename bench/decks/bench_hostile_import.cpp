// Hostile question files through `parlova-db` as a user runs it: each case
// is made by code (tests/support/hostile_decks.h), run in a child process,
// and measured by its wall time, its peak resident memory (the child's
// maximum resident set) and how it ended (exit status and the last line it
// wrote to standard error).
//
//   build/bench/bench_hostile_import
//   PARLOVA_DB_BEFORE=/path/to/older/parlova-db build/bench/bench_hostile_import
//   PARLOVA_BENCH_SCRATCH=/some/folder ...   keeps the crafted files there
//
// With PARLOVA_DB_BEFORE, every case runs with that tool too, in the same
// run, so the figures stand side by side (before_s, before_mb beside s and
// mb). The older tool runs under a 4 GB address-space limit and a 150 s
// clock, so a case that would take the machine's memory ends there instead
// ("killed" or its out-of-memory message).
//
// The targets: every case ends within 2 s and 512 MB for an input under 1 MB
// and in proportion above it (about 1 s and 32 MB more per 16 MB of input),
// with exit status 1 and a message naming the file and the cause.

#include "support/hostile_decks.h"

#include "bank/question_bank.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace parlova;
namespace hostile = parlova::testing::hostile;

namespace {

const QString kPassword = QStringLiteral("bench");

// The crafted files, made once; PARLOVA_BENCH_SCRATCH names a folder that
// keeps them between runs (they take a few minutes to make).
struct Scratch {
    QTemporaryDir temporary;
    QString kept = qEnvironmentVariable("PARLOVA_BENCH_SCRATCH");
    QString filePath(const QString &name) const
    {
        return kept.isEmpty() ? temporary.filePath(name) : QDir(kept).filePath(name);
    }
};

Scratch &scratch()
{
    static Scratch dir;
    return dir;
}

QString toolPath()
{
    const QString dir = qEnvironmentVariable("PARLOVA_TOOLS_DIR",
        QCoreApplication::applicationDirPath() + QStringLiteral("/../tools"));
    return QDir(dir).absoluteFilePath(QStringLiteral("parlova-db"));
}

struct Run {
    double seconds { 0 };
    double peakMb { 0 };
    int exitCode { -1 }; // -1: ended by a signal
    int signal { 0 };
    QString lastError;
};

// Runs `tool args` in a child with PARLOVA_DB_PASSWORD set; for a tool under
// `limited`, within 4 GB of address space and 150 s.
Run runTool(const QString &tool, const QStringList &args, bool limited)
{
    const QString errFile = scratch().filePath(QStringLiteral("stderr.txt"));
    std::vector<QByteArray> argBytes { QFile::encodeName(tool) };
    for (const QString &a : args)
        argBytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    qputenv("PARLOVA_DB_PASSWORD", kPassword.toUtf8());

    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(QFile::encodeName(errFile).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        if (limited) {
            const rlimit as { rlim_t(4) << 30, rlim_t(4) << 30 };
            ::setrlimit(RLIMIT_AS, &as);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Run run;
    int status = 0;
    rusage usage {};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (limited && clock.elapsed() > 150'000)
            ::kill(pid, SIGKILL);
        ::usleep(2000);
    }
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.peakMb = double(usage.ru_maxrss) / 1024.0;
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else {
        run.signal = WTERMSIG(status);
    }
    QFile err(errFile);
    if (err.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = err.readAll().trimmed().split('\n');
        run.lastError = QString::fromUtf8(lines.isEmpty() ? QByteArray() : lines.front()).left(300);
    }
    return run;
}

void report(benchmark::State &state, const QString &name, const QStringList &args, qint64 inputBytes)
{
    const QString before = qEnvironmentVariable("PARLOVA_DB_BEFORE");
    Run now;
    for (auto _ : state)
        now = runTool(toolPath(), args, false);
    state.counters["input_kb"] = double(inputBytes) / 1024.0;
    state.counters["s"] = now.seconds;
    state.counters["mb"] = now.peakMb;
    state.counters["exit"] = now.exitCode;
    std::fprintf(stderr, "%s after: %.2f s, %.0f MB, exit %d%s: %s\n", qPrintable(name), now.seconds, now.peakMb,
        now.exitCode, now.signal ? qPrintable(QStringLiteral(" signal %1").arg(now.signal)) : "",
        qPrintable(now.lastError));
    if (!before.isEmpty()) {
        const Run old = runTool(before, args, true);
        state.counters["before_s"] = old.seconds;
        state.counters["before_mb"] = old.peakMb;
        state.counters["before_exit"] = old.exitCode;
        std::fprintf(stderr, "%s before: %.2f s, %.0f MB, exit %d%s: %s\n", qPrintable(name), old.seconds,
            old.peakMb, old.exitCode, old.signal ? qPrintable(QStringLiteral(" signal %1").arg(old.signal)) : "",
            qPrintable(old.lastError));
    }
}

// An import into a new bank from one crafted source.
void importCase(benchmark::State &state, const QString &name, const std::function<void(const QString &)> &make,
    const QString &fileName)
{
    const QString source = scratch().filePath(fileName);
    if (!QFileInfo::exists(source))
        make(source);
    const QString bank = scratch().filePath(name + QStringLiteral(".mdb"));
    QFile::remove(bank);
    report(state, name, { QStringLiteral("import"), bank, source }, QFileInfo(source).size());
}

void BM_ClozeBomb(benchmark::State &state)
{
    importCase(state, QStringLiteral("cloze amplification"), [](const QString &p) { hostile::writeClozeBomb(p); },
        QStringLiteral("cloze.apkg"));
}
BENCHMARK(BM_ClozeBomb)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ViewDressedAsTable(benchmark::State &state)
{
    importCase(state, QStringLiteral("view dressed as table"),
        [](const QString &p) { hostile::writeForgedCollection(p, hostile::ForgedNotes::RecursiveViewAsTable); },
        QStringLiteral("view.apkg"));
}
BENCHMARK(BM_ViewDressedAsTable)->Iterations(1)->Unit(benchmark::kSecond);

void BM_FullTextNotes(benchmark::State &state)
{
    importCase(state, QStringLiteral("full-text notes"),
        [](const QString &p) { hostile::writeForgedCollection(p, hostile::ForgedNotes::FullTextTable); },
        QStringLiteral("fts.apkg"));
}
BENCHMARK(BM_FullTextNotes)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CommaLines(benchmark::State &state)
{
    importCase(state, QStringLiteral("30M lines of a comma"),
        [](const QString &p) { hostile::writeCommaLines(p, 30'000'000); }, QStringLiteral("lines.csv"));
}
BENCHMARK(BM_CommaLines)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CommaLinesChosenColumns(benchmark::State &state)
{
    const QString source = scratch().filePath(QStringLiteral("lines.csv"));
    if (!QFileInfo::exists(source))
        hostile::writeCommaLines(source, 30'000'000);
    const QString bank = scratch().filePath(QStringLiteral("columns.mdb"));
    QFile::remove(bank);
    report(state, QStringLiteral("30M lines of a comma, columns 1 and 2"),
        { QStringLiteral("import"), QStringLiteral("--question"), QStringLiteral("1"), QStringLiteral("--answer"),
            QStringLiteral("2"), bank, source },
        QFileInfo(source).size());
}
BENCHMARK(BM_CommaLinesChosenColumns)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CommaRow(benchmark::State &state)
{
    importCase(state, QStringLiteral("60 MB of commas on one line"),
        [](const QString &p) { hostile::writeCommaRow(p, 60'000'000); }, QStringLiteral("row.csv"));
}
BENCHMARK(BM_CommaRow)->Iterations(1)->Unit(benchmark::kSecond);

void BM_BigMediaList(benchmark::State &state)
{
    importCase(state, QStringLiteral("65 MB media list"),
        [](const QString &p) { hostile::writeBigMediaList(p, 1'000'000); }, QStringLiteral("media.apkg"));
}
BENCHMARK(BM_BigMediaList)->Iterations(1)->Unit(benchmark::kSecond);

// A sound deck of 10,000 notes, so that the limits are seen to cost a real
// import nothing.
void BM_SoundDeck(benchmark::State &state)
{
    importCase(state, QStringLiteral("sound deck of 10,000 notes"),
        [](const QString &p) {
            std::vector<testing::AnkiNote> notes;
            for (int i = 0; i < 10000; ++i)
                notes.push_back({ QStringLiteral("Deck %1").arg(i % 10), i % 10 == 0,
                    { i % 10 == 0 ? QStringLiteral("{{c1::Word}} %1 and {{c2::more}}").arg(i)
                                  : QStringLiteral("<b>Question</b> %1&nbsp;<br>[sound:q.mp3]").arg(i),
                        QStringLiteral("Answer %1").arg(i) } });
            testing::writeAnkiPackage(p, testing::AnkiLayout::Anki21b, notes, 100);
        },
        QStringLiteral("sound.colpkg"));
}
BENCHMARK(BM_SoundDeck)->Iterations(1)->Unit(benchmark::kSecond);

// `parlova-db check` on a bank whose question holds a NUL character.
void BM_NulInQuestion(benchmark::State &state)
{
    const QString bank = scratch().filePath(QStringLiteral("nul.mdb"));
    if (!QFileInfo::exists(bank)) {
        BankSection section { QStringLiteral("ParlovaA"), {}, {}, {} };
        for (int i = 1; i <= 40; ++i)
            section.questions.push_back(
                { i, i == 7 ? QStringLiteral("Before") + QChar(0) + QStringLiteral("after") : QStringLiteral("Q"),
                    QStringLiteral("A") });
        writeBank(bank, kPassword, { section });
    }
    report(state, QStringLiteral("NUL in a question (check)"), { QStringLiteral("check"), bank },
        QFileInfo(bank).size());
}
BENCHMARK(BM_NulInQuestion)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
