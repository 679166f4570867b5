// Start-up and memory of the program.
//
//   BM_StartToTermsPainted   process start to the terms window painted once
//                            (the program's hidden PARLOVA_EXIT_AFTER_FIRST_PAINT)
//   BM_StartMinimalQtWindow  the same for the smallest Qt program that opens
//                            one empty window (minimal_qt_window, linked with
//                            Qt Widgets alone)
//   BM_StartHelloWorldWindow the same with one line of text in the window
//                            (minimal_qt_window --hello), which pays for fonts
//   BM_StartToWindowsLoaded  process start to the windows module loaded, its
//                            windows registered (50 ms after the first paint)
//   BM_QuizWindowMemory      resident size with the quiz window open, the bundled
//                            character loaded and Section A open (--quiz-memory),
//                            beside the empty and "Hello world!" windows and
//                            the floor (stack_floor: the same libraries doing
//                            the least the quiz window must: the bank read,
//                            one question shown and spoken)
//   BM_FirstSectionClick     in a fresh run, after Yes and the character's
//                            Show: from the first "Section A" click to the
//                            question painted (question_ms) and to the first
//                            speech samples taken by the audio output
//                            (speech_ms); the click handler alone (handler_ms)
//
// Both programs run on the same platform plugin: the display's when there is
// one, else offscreen.

#include "app/application.h"
#include "app/terms_window.h"
#include "character/agent_clock.h"
#include "character/audio_out.h"
#include "character/character_control.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/program_folder.h"
#include "platform/window_registry.h"
#include "quiz/quiz_window.h"
#include "support/proc_status.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <chrono>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::filesystem::path selfPath()
{
    return std::filesystem::read_symlink("/proc/self/exe");
}

// The yardstick: one window, linked with Qt Widgets alone (built beside
// this program).
std::string minimalProgram()
{
    return (selfPath().parent_path() / "minimal_qt_window").string();
}

std::filesystem::path programDir()
{
    if (const char *dir = std::getenv("PARLOVA_PROGRAM_DIR"))
        return dir;
    return selfPath().parent_path().parent_path() / "program";
}

long residentKb()
{
    return long(procStatusField("VmRSS"));
}

// Runs a program to its end; its standard output is returned when wanted.
bool run(const std::vector<std::string> &args, std::string *output = nullptr)
{
    int pipeFds[2] = { -1, -1 };
    if (output && pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    }
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        close(pipeFds[1]);
        char buffer[256];
        ssize_t n = 0;
        while (rc == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            output->append(buffer, std::size_t(n));
        close(pipeFds[0]);
    }
    if (rc != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class FirstCharacter final : public parlova::FileDialogBackend {
public:
    std::optional<QString> getOpenFileName(QWidget *, const parlova::FileDialogRequest &request) override
    {
        const QStringList files = QDir(request.initDir).entryList({ QStringLiteral("*.acs") }, QDir::Files);
        if (files.isEmpty())
            return std::nullopt;
        return QDir(request.initDir).absoluteFilePath(files.constFirst());
    }
};

class NoBoxes final : public parlova::MessageBoxes {
public:
    void ok(QWidget *, const QString &, const QString &text) override
    {
        std::fprintf(stderr, "bench_startup: %s\n", qPrintable(text));
        failed = true;
    }
    int choose(QWidget *, const QString &, const QString &text, const QStringList &) override
    {
        std::fprintf(stderr, "bench_startup: %s\n", qPrintable(text));
        failed = true;
        return -1;
    }
    bool failed { false };
};

// A child run on the built program folder, the first character of its
// character folder chosen, message boxes written to standard error; returns
// what tells whether one was shown.
NoBoxes *useBuiltProgramFolder()
{
    using namespace parlova;
    setProgramFolder(QString::fromStdString(programDir().string()));
    FileDialogBackend::setCurrent(std::make_unique<FirstCharacter>());
    auto boxes = std::make_unique<NoBoxes>();
    NoBoxes *seen = boxes.get();
    MessageBoxes::setCurrent(std::move(boxes));
    return seen;
}

// The quiz window as a user has it after Yes, the bundled character and
// Section A; prints the resident size in kB.
int quizMemory(int argc, char **argv)
{
    using namespace parlova;
    qputenv("PARLOVA_AUDIO", "silent");
    QApplication app(argc, argv);
    NoBoxes *seen = useBuiltProgramFolder();
    registerWindows();
    // As the program starts: the terms window, and the bank opened ahead
    // while the user reads them.
    auto *intro = qobject_cast<TermsWindow *>(openTermsWindow());
    QDeadlineTimer reading(300);
    while (!reading.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    intro->agree();
    auto *quiz = WindowRegistry::instance().find<QuizWindow>(QStringLiteral("quiz"));
    if (!quiz || !quiz->character())
        return 1;
    quiz->onSectionButtonClicked(0);
    QDeadlineTimer settle(1500);
    while (!settle.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    std::printf("%ld\n", residentKb());
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("PARLOVA_MEMORY_BREAKDOWN"))
        printMemoryBreakdown();
    WindowRegistry::instance().closeAll();
    return seen->failed ? 1 : 0;
}

// Tells when a widget has painted.
class PaintSeen final : public QObject {
public:
    using QObject::QObject;
    bool seen { false };

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            seen = true;
        return QObject::eventFilter(watched, event);
    }
};

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A fresh run up to the quiz window waiting for a section, then the first
// Section A click. Prints, in milliseconds: Yes (the load sequence with a
// scripted character choice), then from the Section click the handler, the
// question painted, the first speech samples, and the GUI thread's CPU time
// from the click to the question painted. With prefetch false the terms
// window opens without the bank being opened ahead, as before it was.
int firstSectionClick(int argc, char **argv, bool prefetch)
{
    using namespace parlova;
    using Clock = std::chrono::steady_clock;
    qputenv("PARLOVA_AUDIO", "silent");
    QApplication app(argc, argv);
    NoBoxes *seen = useBuiltProgramFolder();
    AudioOut *out = nullptr;
    CharacterControl::setAudioOutFactory([&out] {
        auto sink = std::make_unique<SilentAudioOut>(defaultAgentClock());
        out = sink.get();
        return sink;
    });
    registerWindows();
    auto *intro = qobject_cast<TermsWindow *>(
        prefetch ? openTermsWindow() : WindowRegistry::instance().open(QStringLiteral("terms")));
    // The user reads the terms for a moment.
    QDeadlineTimer reading(200);
    while (!reading.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto yesStart = Clock::now();
    intro->agree();
    const double yesMs = std::chrono::duration<double, std::milli>(Clock::now() - yesStart).count();
    auto *quiz = WindowRegistry::instance().find<QuizWindow>(QStringLiteral("quiz"));
    if (!quiz || !quiz->character() || !out)
        return 1;
    // The character shows and speaks its welcome; the user reads it.
    AgentCharacter *character = quiz->character();
    QDeadlineTimer settle(20000);
    while (character->pendingRequests() > 0 && !settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QDeadlineTimer pause(300);
    while (!pause.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    auto *painted = new PaintSeen(quiz);
    quiz->questionText->viewport()->installEventFilter(painted);
    const qint64 before = out->samplesMixed();
    const double cpuStart = threadCpuMs();
    const auto start = Clock::now();
    quiz->onSectionButtonClicked(0);
    const auto handled = Clock::now();
    auto shown = handled;
    double shownCpu = 0;
    auto spoken = handled;
    bool haveShown = false;
    bool haveSpoken = false;
    QDeadlineTimer limit(10000);
    while (!(haveShown && haveSpoken) && !limit.hasExpired()) {
        QCoreApplication::processEvents();
        if (!haveShown && painted->seen) {
            haveShown = true;
            shown = Clock::now();
            shownCpu = threadCpuMs() - cpuStart;
        }
        if (!haveSpoken && out->samplesMixed() != before) {
            haveSpoken = true;
            spoken = Clock::now();
        }
        if (!(haveShown && haveSpoken))
            QThread::yieldCurrentThread();
    }
    const auto ms = [start](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t - start).count();
    };
    std::printf("%.3f %.3f %.3f %.3f %.3f\n", yesMs, ms(handled), ms(shown), ms(spoken), shownCpu);
    std::fflush(stdout);
    WindowRegistry::instance().closeAll();
    CharacterControl::setAudioOutFactory(nullptr);
    return (seen->failed || !haveShown || !haveSpoken) ? 1 : 0;
}

// Runs the child a number of times, alternating with and without the bank
// opened ahead, so both sets of figures come from the same stretch of time.
void BM_FirstSectionClick(benchmark::State &state)
{
    const std::string self = selfPath().string();
    enum { Yes, Handler, Question, Speech, QuestionCpu, Figures };
    std::vector<double> with[Figures], without[Figures];
    for (auto _ : state) {
        for (const bool prefetch : { true, false }) {
            std::string output;
            if (!run({ self, "--first-section-click", prefetch ? "ahead" : "not-ahead" }, &output)) {
                state.SkipWithError("the quiz window could not be opened with the bundled character");
                return;
            }
            double f[Figures] {};
            if (std::sscanf(output.c_str(), "%lf %lf %lf %lf %lf", &f[0], &f[1], &f[2], &f[3], &f[4])
                != Figures) {
                state.SkipWithError("no figures from the child run");
                return;
            }
            for (int i = 0; i < Figures; ++i)
                (prefetch ? with : without)[i].push_back(f[i]);
            if (prefetch)
                state.SetIterationTime(f[Speech] / 1000.0);
        }
    }
    const auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["click_handler_ms"] = median(with[Handler]);
    state.counters["click_question_ms"] = median(with[Question]);
    state.counters["click_speech_ms"] = median(with[Speech]);
    state.counters["click_question_cpu_ms"] = median(with[QuestionCpu]);
    state.counters["yes_ms"] = median(with[Yes]);
    state.counters["yes_not_ahead_ms"] = median(without[Yes]);
    state.counters["click_speech_not_ahead_ms"] = median(without[Speech]);
}
BENCHMARK(BM_FirstSectionClick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// Starts the program until the point the variable asks it to end at.
void startProgramUntil(benchmark::State &state, const char *variable, const char *failure)
{
    const std::string program = (programDir() / "talking-parlova").string();
    setenv(variable, "1", 1);
    for (auto _ : state)
        if (!run({ program })) {
            state.SkipWithError(failure);
            break;
        }
    unsetenv(variable);
}

void BM_StartToTermsPainted(benchmark::State &state)
{
    startProgramUntil(state, "PARLOVA_EXIT_AFTER_FIRST_PAINT", "talking-parlova did not start and end cleanly");
}
BENCHMARK(BM_StartToTermsPainted)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_StartToWindowsLoaded(benchmark::State &state)
{
    startProgramUntil(state, "PARLOVA_EXIT_AFTER_WINDOWS_LOADED", "talking-parlova did not load its windows");
}
BENCHMARK(BM_StartToWindowsLoaded)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Starts the yardstick program with the given arguments.
void startMinimalProgram(benchmark::State &state, std::vector<std::string> args)
{
    args.insert(args.begin(), minimalProgram());
    for (auto _ : state)
        if (!run(args)) {
            state.SkipWithError("the minimal window program failed");
            break;
        }
}

void BM_StartMinimalQtWindow(benchmark::State &state)
{
    startMinimalProgram(state, {});
}
BENCHMARK(BM_StartMinimalQtWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_StartHelloWorldWindow(benchmark::State &state)
{
    startMinimalProgram(state, { "--hello" });
}
BENCHMARK(BM_StartHelloWorldWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_QuizWindowMemory(benchmark::State &state)
{
    const std::string self = selfPath().string();
    const std::string bank = (programDir() / "Zentrademo.mdb").string();
    // The floor reads the bank with the program's own key.
    parlova::setProgramFolder(QString::fromStdString(programDir().string()));
    qputenv("PARLOVA_DB_PASSWORD", parlova::storePassword().toUtf8());
    const std::string floorProgram = (selfPath().parent_path() / "stack_floor").string();
    long quizKb = 0;
    long emptyKb = 0;
    long helloKb = 0;
    long floorKb = 0;
    for (auto _ : state) {
        std::string quiz;
        std::string empty;
        std::string hello;
        std::string floor;
        if (!run({ self, "--quiz-memory" }, &quiz) || !run({ minimalProgram(), "--memory" }, &empty)
            || !run({ minimalProgram(), "--memory", "--hello" }, &hello)
            || !run({ floorProgram, bank, "ParlovaA" }, &floor)) {
            state.SkipWithError("the quiz window, a yardstick or the floor could not be run");
            break;
        }
        quizKb = std::atol(quiz.c_str());
        emptyKb = std::atol(empty.c_str());
        helloKb = std::atol(hello.c_str());
        floorKb = std::atol(floor.c_str());
    }
    state.counters["quiz_rss_MB"] = double(quizKb) / 1024.0;
    state.counters["minimal_rss_MB"] = double(emptyKb) / 1024.0;
    state.counters["hello_rss_MB"] = double(helloKb) / 1024.0;
    state.counters["floor_rss_MB"] = double(floorKb) / 1024.0;
}
BENCHMARK(BM_QuizWindowMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_LOGGING_RULES", "qt.qpa.*=false", 0);
    if (argc > 1 && std::strcmp(argv[1], "--quiz-memory") == 0)
        return quizMemory(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--first-section-click") == 0)
        return firstSectionClick(argc, argv, std::strcmp(argv[2], "ahead") == 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
