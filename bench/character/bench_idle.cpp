// A shown character left alone on the real clock for minutes after it has
// spoken: how often the window thread wakes, how many frames it shows and
// what CPU time it costs, in the last quarter of the run (minutes 3 to 4 of
// a four-minute run). One benchmark per character: the bundled one and test
// faces whose idle animations are long, loop, or have frames of no length.
//
// PARLOVA_IDLE_SECONDS sets the run's length (default 20 s for a routine
// run; 240 for the figure in the README). The characters run one after the
// other; run each in its own process (--benchmark_filter) to run them side
// by side.

#include "character/agent_clock.h"
#include "character/character_control.h"
#include "support/proc_status.h"
#include "support/test_character.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <ctime>

using namespace parlova;

namespace {

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Times the window thread (the process's first thread) went to sleep and
// was woken again.
qint64 mainThreadWakeUps()
{
    return procStatusField("voluntary_ctxt_switches");
}

// Counts timer events anywhere in the process, and paints of one window.
class EventCounter final : public QObject {
public:
    QObject *window { nullptr };
    qint64 timers { 0 };
    qint64 paints { 0 };

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++timers;
        else if (event->type() == QEvent::Paint && watched == window)
            ++paints;
        return false;
    }
};

QString bundledCharacter()
{
    QString dir = qEnvironmentVariable("PARLOVA_PROGRAM_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../program");
    const QDir chars(dir + QStringLiteral("/msagent/chars"));
    const QStringList found = chars.entryList({ QStringLiteral("*.acs") }, QDir::Files);
    return found.isEmpty() ? QString() : chars.filePath(found.first());
}

QString characterFor(int kind)
{
    static QTemporaryDir dir;
    if (kind == -2)
        return bundledCharacter();
    if (kind == -1)
        return testing::writeTestCharacter(dir.path());
    const QString path = dir.filePath(QStringLiteral("idle-%1.acs").arg(kind));
    testing::idleTestCharacterWriter(testing::IdleKind(kind)).save(path.toStdString());
    return path;
}

void runFor(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_IdleAfterSpeaking(benchmark::State &state, int kind)
{
    const QString path = characterFor(kind);
    if (path.isEmpty()) {
        state.SkipWithError("the bundled character has not been built");
        return;
    }
    const qint64 runMs = qint64(qEnvironmentVariableIntValue("PARLOVA_IDLE_SECONDS")) * 1000;
    const qint64 totalMs = runMs > 0 ? runMs : 20000;
    CharacterControl agent;
    agent.characters().load(QStringLiteral("CharacterID"), path);
    AgentCharacter *c = agent.characters().item(QStringLiteral("CharacterID"));
    c->setLeft(100);
    c->setTop(100);
    c->show();
    c->speak(QStringLiteral("Section (A)"));
    while (c->pendingRequests() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    EventCounter counter;
    counter.window = c->characterWindow();
    qApp->installEventFilter(&counter);
    for (auto _ : state) {
        runFor(totalMs - totalMs / 4);
        const double cpu0 = processCpuSeconds();
        const qint64 wakes0 = mainThreadWakeUps();
        const qint64 timers0 = counter.timers;
        const qint64 paints0 = counter.paints;
        QElapsedTimer wall;
        wall.start();
        runFor(totalMs / 4);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["cpu_percent"] = 100.0 * (processCpuSeconds() - cpu0) / seconds;
        state.counters["wakeups_per_s"] = double(mainThreadWakeUps() - wakes0) / seconds;
        state.counters["timer_events_per_s"] = double(counter.timers - timers0) / seconds;
        state.counters["frames_per_s"] = double(counter.paints - paints0) / seconds;
    }
    qApp->removeEventFilter(&counter);
    state.SetLabel(QFileInfo(path).fileName().toStdString());
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("PARLOVA_AUDIO", "silent");
    QApplication app(argc, argv);
    const std::pair<const char *, int> characters[] = { { "bundled", -2 }, { "test_face", -1 },
        { "long_idle", int(testing::IdleKind::Long) }, { "looping_idle", int(testing::IdleKind::Looping) },
        { "zero_length_frames", int(testing::IdleKind::ZeroLength) } };
    for (const auto &[name, kind] : characters)
        benchmark::RegisterBenchmark(
            (std::string("BM_IdleAfterSpeaking/") + name).c_str(), BM_IdleAfterSpeaking, kind)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
