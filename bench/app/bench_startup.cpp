// Start-up and memory of the program.
//
//   BM_StartToTermsPainted   process start to the terms window painted once
//                            (the program's hidden PARLOVA_EXIT_AFTER_FIRST_PAINT)
//   BM_StartMinimalQtWindow  the same for a minimal Qt program that opens one
//                            empty window: this executable with --reference-window
//   BM_QuizWindowMemory      resident size with the quiz window open, the bundled
//                            character loaded and Section A open (--quiz-memory),
//                            beside the minimal program's resident size
//
// Both programs run on the same platform plugin: the display's when there is
// one, else offscreen.

#include "app/application.h"
#include "app/forms.h"
#include "app/frmIntro.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/program_folder.h"
#include "quiz/frmFlash.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

std::filesystem::path programDir()
{
    if (const char *dir = std::getenv("PARLOVA_PROGRAM_DIR"))
        return dir;
    return selfPath().parent_path().parent_path() / "program";
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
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

// The minimal program: one empty window of the terms window's size, ended
// after its first paint.
class QuitAfterPaint final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

int referenceWindow(int argc, char **argv, bool printMemory)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(382, 412);
    window.installEventFilter(new QuitAfterPaint(&window));
    window.show();
    const int rc = QApplication::exec();
    if (printMemory)
        std::printf("%ld\n", residentKb());
    return rc;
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
    bool failed { false };
};

// The quiz window as a user has it after Yes, the bundled character and
// Section A; prints the resident size in kB.
int quizMemory(int argc, char **argv)
{
    using namespace parlova;
    qputenv("PARLOVA_AUDIO", "silent");
    QApplication app(argc, argv);
    setProgramFolder(QString::fromStdString(programDir().string()));
    FileDialogBackend::setCurrent(std::make_unique<FirstCharacter>());
    auto boxes = std::make_unique<NoBoxes>();
    NoBoxes *seen = boxes.get();
    MessageBoxes::setCurrent(std::move(boxes));
    registerForms();
    auto *intro = qobject_cast<frmIntro *>(Forms::instance().open(QStringLiteral("frmIntro")));
    intro->Command1_Click();
    auto *quiz = Forms::instance().find<frmFlash>(QStringLiteral("frmFlash"));
    if (!quiz || !quiz->CurrentCharacter())
        return 1;
    quiz->Command1_Click();
    QDeadlineTimer settle(1500);
    while (!settle.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    std::printf("%ld\n", residentKb());
    std::fflush(stdout);
    Forms::instance().closeAll();
    return seen->failed ? 1 : 0;
}

void BM_StartToTermsPainted(benchmark::State &state)
{
    const std::string program = (programDir() / "talking-parlova").string();
    setenv("PARLOVA_EXIT_AFTER_FIRST_PAINT", "1", 1);
    for (auto _ : state)
        if (!run({ program })) {
            state.SkipWithError("talking-parlova did not start and end cleanly");
            break;
        }
    unsetenv("PARLOVA_EXIT_AFTER_FIRST_PAINT");
}
BENCHMARK(BM_StartToTermsPainted)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_StartMinimalQtWindow(benchmark::State &state)
{
    const std::string self = selfPath().string();
    for (auto _ : state)
        if (!run({ self, "--reference-window" })) {
            state.SkipWithError("the minimal window program failed");
            break;
        }
}
BENCHMARK(BM_StartMinimalQtWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_QuizWindowMemory(benchmark::State &state)
{
    const std::string self = selfPath().string();
    long quizKb = 0;
    long referenceKb = 0;
    for (auto _ : state) {
        std::string quiz;
        std::string reference;
        if (!run({ self, "--quiz-memory" }, &quiz) || !run({ self, "--reference-memory" }, &reference)) {
            state.SkipWithError("the quiz window could not be opened with the bundled character");
            break;
        }
        quizKb = std::atol(quiz.c_str());
        referenceKb = std::atol(reference.c_str());
    }
    state.counters["quiz_rss_MB"] = double(quizKb) / 1024.0;
    state.counters["minimal_rss_MB"] = double(referenceKb) / 1024.0;
}
BENCHMARK(BM_QuizWindowMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_LOGGING_RULES", "qt.qpa.*=false", 0);
    if (argc > 1 && std::strcmp(argv[1], "--reference-window") == 0)
        return referenceWindow(argc, argv, false);
    if (argc > 1 && std::strcmp(argv[1], "--reference-memory") == 0)
        return referenceWindow(argc, argv, true);
    if (argc > 1 && std::strcmp(argv[1], "--quiz-memory") == 0)
        return quizMemory(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
