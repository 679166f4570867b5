// The speaking character: how fast Speak returns, how soon speech reaches
// the audio output, what drawing one frame costs, and what an idle character
// costs in CPU time.

#include "character/acs/acs_file.h"
#include "character/agent_clock.h"
#include "character/audio_out.h"
#include "character/character_control.h"
#include "support/test_character.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>

using namespace parlova;

namespace {

// The bundled character when it has been built, else a small test face.
QString characterPath()
{
    static QTemporaryDir dir;
    const QDir chars(qEnvironmentVariable("PARLOVA_PROGRAM_DIR") + QStringLiteral("/msagent/chars"));
    const QStringList found = chars.entryList({ QStringLiteral("*.acs") }, QDir::Files);
    if (!found.isEmpty())
        return chars.filePath(found.first());
    return testing::writeTestCharacter(dir.path());
}

const QString kFortyWords = QStringLiteral(
    "Which of the following protocols is used to resolve a host name into an address on the network, and "
    "which "
    "port does it normally listen on when a client sends it a query over the user datagram protocol today?");

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_SpeakReturns(benchmark::State &state)
{
    CharacterControl agent;
    agent.characters().load(QStringLiteral("CharacterID"), characterPath());
    AgentCharacter *c = agent.characters().item(QStringLiteral("CharacterID"));
    for (auto _ : state)
        benchmark::DoNotOptimize(c->speak(kFortyWords));
}
BENCHMARK(BM_SpeakReturns)->Repetitions(5)->ReportAggregatesOnly(true);

// From Speak to the first samples taken by the audio output, on a shown
// character with nothing else queued.
void BM_FirstSamplesReachTheSink(benchmark::State &state)
{
    AudioOut *out = nullptr;
    CharacterControl::setAudioOutFactory([&out] {
        auto sink = std::make_unique<SilentAudioOut>(defaultAgentClock());
        out = sink.get();
        return sink;
    });
    for (auto _ : state) {
        state.PauseTiming();
        CharacterControl agent;
        agent.characters().load(QStringLiteral("CharacterID"), characterPath());
        AgentCharacter *c = agent.characters().item(QStringLiteral("CharacterID"));
        c->show();
        while (c->pendingRequests() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 before = out->samplesMixed();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        c->speak(kFortyWords);
        while (out->samplesMixed() == before) {
            QCoreApplication::processEvents();
            QThread::yieldCurrentThread();
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());

        state.PauseTiming();
        agent.characters().unload(QStringLiteral("CharacterID"));
        state.ResumeTiming();
    }
    CharacterControl::setAudioOutFactory(nullptr);
}
BENCHMARK(BM_FirstSamplesReachTheSink)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Composing the rest pose with an open mouth into the picture the window shows.
void BM_ComposeFrame(benchmark::State &state)
{
    const acs::CharacterFile file = acs::CharacterFile::load(characterPath().toStdString());
    const acs::Animation *rest = file.findAnimation("RestPose");
    if (!rest)
        rest = &file.animations().front();
    const acs::Frame &frame = rest->frames.front();
    for (auto _ : state) {
        const acs::RgbaImage rgba = file.composeFrame(frame, acs::MouthType::WideOpen3);
        QImage image(rgba.width, rgba.height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < rgba.height; ++y)
            std::memcpy(image.scanLine(y), rgba.pixels.data() + std::size_t(y * rgba.width),
                std::size_t(rgba.width) * 4);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(QStringLiteral("%1 x %2").arg(file.width()).arg(file.height()).toStdString());
}
BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMicrosecond);

// A shown character left alone for a few seconds: resting and idling.
void BM_IdleCharacterCpu(benchmark::State &state)
{
    CharacterControl agent;
    agent.characters().load(QStringLiteral("CharacterID"), characterPath());
    AgentCharacter *c = agent.characters().item(QStringLiteral("CharacterID"));
    c->show();
    while (c->pendingRequests() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    double percent = 0;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        // Long enough for the rest pose and a few idle animations.
        QEventLoop idle;
        QTimer::singleShot(12000, &idle, &QEventLoop::quit);
        idle.exec();
        percent = 100.0 * (processCpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
    }
    state.counters["cpu_percent"] = percent;
}
BENCHMARK(BM_IdleCharacterCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("PARLOVA_AUDIO", "silent");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
