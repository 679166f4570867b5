// How long the window thread goes without turning its event loop while
// "Import Questions..." runs, beside the same import run on the window
// thread (as imports once ran), in one run. A 5 ms timer on the window
// thread notes the longest gap between its ticks: the longest the window
// was frozen. The target: never more than 100 ms, whatever the file.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_import_window

#include "support/fakes.h"
#include "support/hostile_decks.h"

#include "decks/bank_menu.h"
#include "decks/deck_import.h"
#include "decks/user_banks.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

using namespace parlova;
namespace hostile = parlova::testing::hostile;

namespace {

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// The longest gap between ticks of a 5 ms timer while it runs.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        timer_.start();
    }
    double longestMs() const { return double(longest_) / 1e6; }
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ { 0 };
    qint64 longest_ { 0 };
};

const QString &fileFor(const QString &kind)
{
    static std::map<QString, QString> made;
    auto &path = made[kind];
    if (!path.isEmpty())
        return path;
    if (kind == QLatin1String("sound")) {
        path = scratch().filePath(QStringLiteral("sound.colpkg"));
        std::vector<testing::AnkiNote> notes;
        for (int i = 0; i < 20000; ++i)
            notes.push_back({ QStringLiteral("Deck %1").arg(i % 10), i % 10 == 0,
                { i % 10 == 0 ? QStringLiteral("{{c1::Word}} %1 and {{c2::more}}").arg(i)
                              : QStringLiteral("<b>Question</b> %1&nbsp;<br>[sound:q.mp3]").arg(i),
                    QStringLiteral("Answer %1").arg(i) } });
        testing::writeAnkiPackage(path, testing::AnkiLayout::Anki21b, notes, 100);
    } else if (kind == QLatin1String("csv")) {
        path = scratch().filePath(QStringLiteral("big.csv"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("Question,Answer\n");
        for (int i = 0; i < 90000; ++i)
            f.write("A question of some length, number " + QByteArray::number(i) + ",and its answer\n");
    } else if (kind == QLatin1String("cloze")) {
        path = scratch().filePath(QStringLiteral("cloze.apkg"));
        hostile::writeClozeBomb(path);
    } else if (kind == QLatin1String("view")) {
        path = scratch().filePath(QStringLiteral("view.apkg"));
        hostile::writeForgedCollection(path, hostile::ForgedNotes::RecursiveViewAsTable);
    }
    return path;
}

// The import as the File menu runs it: on a worker, the window's loop
// turning meanwhile.
void BM_ImportFromMenu(benchmark::State &state, const QString &kind)
{
    const QString source = fileFor(kind);
    testing::ScopedMessageLog messages;
    testing::ScopedFileDialogScript dialogs;
    QWidget window;
    QMenu file;
    decks::BankMenu menu(&file, &window, [] { return QStringLiteral("bench"); }, [](const QString &) { return true; });
    double stall = 0;
    double seconds = 0;
    for (auto _ : state) {
        QDir(decks::userBankFolder()).removeRecursively();
        dialogs.choose(source);
        QEventLoop loop;
        QObject::connect(&menu, &decks::BankMenu::importEnded, &loop, &QEventLoop::quit);
        StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        menu.importQuestions();
        loop.exec();
        seconds = double(clock.nsecsElapsed()) / 1e9;
        stall = meter.longestMs();
    }
    state.counters["longest_stall_ms"] = stall;
    state.counters["import_s"] = seconds;
}

// The same import on the window thread: the window is frozen throughout.
void BM_ImportOnWindowThread(benchmark::State &state, const QString &kind)
{
    const QString source = fileFor(kind);
    double stall = 0;
    for (auto _ : state) {
        StallMeter meter;
        QTimer::singleShot(0, [&] {
            try {
                benchmark::DoNotOptimize(decks::readSources({ source }, {}).questions);
            } catch (const decks::ImportError &) {
            }
        });
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        stall = meter.longestMs();
    }
    state.counters["longest_stall_ms"] = stall;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    for (const char *kind : { "sound", "csv", "cloze", "view" }) {
        const QString k = QString::fromLatin1(kind);
        benchmark::RegisterBenchmark((std::string("BM_ImportFromMenu/") + kind).c_str(),
            [k](benchmark::State &s) { BM_ImportFromMenu(s, k); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_ImportOnWindowThread/") + kind).c_str(),
            [k](benchmark::State &s) { BM_ImportOnWindowThread(s, k); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
