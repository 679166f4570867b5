// The program with real sound: a private PulseAudio server with a null sink,
// started here, and the quiz window speaking through it. Three servers and
// three program runs side by side: the audio output as it was before it
// could sleep (a started QAudioSink fed on the window thread, never
// suspended: "kept_awake"), the program's own on the window thread
// ("sleeps_window_thread", so that waking the device shows in the click's
// handler) and the program's own as it ships, the device on a thread of its
// own ("sleeps"). For each:
//
//   idle_cpu_percent      CPU of the whole program in the last quarter of a
//                         long idle (minutes 3-4 of PARLOVA_IDLE_SECONDS=240;
//                         the default run idles 60 s), in % of one core
//   window_wakeups_per_s  the window thread's context switches meanwhile
//   server_cpu_percent    the sound server's CPU meanwhile
//   click_awake_ms        Section A clicked 2 s after the welcome: from the
//                         click to the first audible sample at the sink
//   click_after_idle_ms   Section B clicked after the long idle, the same
//   sink_asleep           1 when the server had suspended its sink before that
//                         click (the device had gone to sleep), else 0
//   handler_ms            the longer of the two clicks' handlers on the
//                         window thread
//   handler_after_idle_ms the handler of the click after the long idle (a
//                         device woken on the window thread waits there)
//   handler_cpu_ms        the longer of the two handlers in CPU time of the
//                         window thread (far below handler_ms: the thread
//                         waited, or on a loaded machine was not running)
//   audible_samples       samples above the threshold after both clicks
//                         (the same speech in both runs: nothing cut)
//
// The sink's monitor is recorded here with libpulse, in a stream that lets
// the sink sleep (PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND; a plain recorder
// would keep it awake and hide the wake-up); a sound's time is when the
// fragment (10 ms) holding its first sample above -40 dBFS after 400 ms of
// quiet reached the recorder. Fails, saying so, without pulseaudio.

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

#include <benchmark/benchmark.h>
#include <pulse/pulseaudio.h>

#include <QApplication>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMediaDevices>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

bool g_failed = false;

qint64 monoNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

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

qint64 idleSeconds()
{
    const int s = qEnvironmentVariableIntValue("PARLOVA_IDLE_SECONDS");
    return s > 0 ? s : 60;
}

// ---- the program run (a child process) ---------------------------------------

// The audio output as it was before it could sleep: a QAudioSink on the
// default device, started at the first sound and fed from a timer on the
// window thread, never suspended.
class KeptAwakeAudioOut final : public parlova::AudioOut {
public:
    KeptAwakeAudioOut()
    {
        QAudioFormat format;
        format.setSampleRate(parlova::kSampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        sink_ = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
        sink_->setBufferSize(parlova::kSampleRate / 10 * 2);
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &KeptAwakeAudioOut::feed);
    }
    ~KeptAwakeAudioOut() override { sink_->stop(); }
    void play(std::shared_ptr<parlova::PcmStream> stream) override
    {
        mixer_.add(std::move(stream));
        if (!io_ || sink_->state() == QAudio::StoppedState)
            io_ = sink_->start();
        if (!io_)
            return;
        feed();
        timer_.start();
    }
    void stopAll() override
    {
        mixer_.clear();
        timer_.stop();
    }
    qint64 latencySamples() const override
    {
        return io_ ? std::max<qint64>(0, (sink_->bufferSize() - sink_->bytesFree()) / 2) : 0;
    }
    qint64 samplesMixed() const override { return mixer_.samplesMixed(); }
    bool isSilent() const override { return !io_; }

private:
    void feed()
    {
        const qint64 room = sink_->bytesFree() / 2;
        if (room > 0) {
            buffer_.resize(std::size_t(room));
            const std::size_t got = mixer_.read(buffer_.data(), buffer_.size());
            if (got > 0)
                io_->write(reinterpret_cast<const char *>(buffer_.data()), qint64(got * 2));
        }
        if (!mixer_.isActive())
            timer_.stop();
    }

    parlova::AudioMixer mixer_;
    std::unique_ptr<QAudioSink> sink_;
    QIODevice *io_ { nullptr };
    QTimer timer_;
    std::vector<std::int16_t> buffer_;
};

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
        std::fprintf(stderr, "bench_sound: %s\n", qPrintable(text));
    }
    int choose(QWidget *, const QString &, const QString &text, const QStringList &) override
    {
        std::fprintf(stderr, "bench_sound: %s\n", qPrintable(text));
        return -1;
    }
};

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Context switches of the window thread (the process's first).
qint64 windowThreadSwitches()
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(getpid()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    qint64 n = 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
            n += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    return n;
}

void runFor(qint64 ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntilQuiet(parlova::AgentCharacter *character, int ms)
{
    QDeadlineTimer limit(ms);
    while (character->pendingRequests() > 0 && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return character->pendingRequests() == 0;
}

// The quiz window as a user has it: the terms, Yes, the bundled character's
// welcome; then Section A after 2 s, a long idle, and Section B. Prints
// CLICK, MIXED and STAT lines for the parent.
enum class Output { KeptAwake, SleepsOnWindowThread, Sleeps };

int quizChild(int argc, char **argv, Output kind)
{
    using namespace parlova;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setProgramFolder(QString::fromStdString(programDir().string()));
    FileDialogBackend::setCurrent(std::make_unique<FirstCharacter>());
    MessageBoxes::setCurrent(std::make_unique<NoBoxes>());
    AudioOut *out = nullptr;
    CharacterControl::setAudioOutFactory([&out, kind]() -> std::unique_ptr<AudioOut> {
        std::unique_ptr<AudioOut> sink;
        if (kind == Output::KeptAwake)
            sink = std::make_unique<KeptAwakeAudioOut>();
        else if (kind == Output::SleepsOnWindowThread)
            sink = std::make_unique<DeviceAudioOut>(DeviceAudioOut::defaultDevice(), defaultAgentClock(),
                DeviceAudioOut::Placement::OnCallersThread);
        else
            sink = AudioOut::createDefault(defaultAgentClock());
        out = sink.get();
        return sink;
    });
    registerWindows();
    auto *intro = qobject_cast<TermsWindow *>(openTermsWindow());
    runFor(200);
    intro->agree();
    auto *quiz = WindowRegistry::instance().find<QuizWindow>(QStringLiteral("quiz"));
    if (!quiz || !quiz->character() || !out) {
        std::fprintf(stderr, "bench_sound: the quiz window has no character\n");
        return 1;
    }
    AgentCharacter *character = quiz->character();
    if (!waitUntilQuiet(character, 30000))
        return 1;
    if (out->isSilent()) {
        std::fprintf(stderr, "bench_sound: the program found no audio device on the server\n");
        return 1;
    }

    const auto click = [&](int n, int button) {
        const qint64 before = out->samplesMixed();
        const qint64 clicked = monoNs();
        timespec cpu0 {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        quiz->onSectionButtonClicked(button);
        const qint64 handled = monoNs();
        timespec cpu1 {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        std::printf("CLICK %d %lld %.3f %.3f\n", n, static_cast<long long>(clicked), double(handled - clicked) / 1e6,
            double(cpu1.tv_sec - cpu0.tv_sec) * 1e3 + double(cpu1.tv_nsec - cpu0.tv_nsec) / 1e6);
        std::fflush(stdout);
        QDeadlineTimer limit(10000);
        while (out->samplesMixed() == before && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::printf("MIXED %d %lld\n", n, static_cast<long long>(monoNs()));
        std::fflush(stdout);
        waitUntilQuiet(character, 60000);
    };

    runFor(2000);
    click(0, 0);
    const qint64 idleMs = idleSeconds() * 1000;
    runFor(idleMs - idleMs / 4);
    const double cpu0 = processCpuSeconds();
    const qint64 switches0 = windowThreadSwitches();
    const qint64 t0 = monoNs();
    runFor(idleMs / 4);
    const qint64 t1 = monoNs();
    const double seconds = double(t1 - t0) / 1e9;
    std::printf("STAT %lld %lld %.4f %.3f\n", static_cast<long long>(t0), static_cast<long long>(t1),
        100.0 * (processCpuSeconds() - cpu0) / seconds, double(windowThreadSwitches() - switches0) / seconds);
    std::fflush(stdout);
    click(1, 1);
    runFor(1500); // the last sound reaches the recorder
    WindowRegistry::instance().closeAll();
    CharacterControl::setAudioOutFactory(nullptr);
    return 0;
}

// ---- the sound server and its recorder (the parent) ---------------------------

std::vector<std::string> environmentWith(const std::map<std::string, std::string> &overrides)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (!overrides.count(name))
            env.push_back(entry);
    }
    for (const auto &[name, value] : overrides)
        env.push_back(name + "=" + value);
    return env;
}

pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &outFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!outFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string errFile = outFile + ".err";
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// CPU seconds a process has used so far (user and system), from /proc.
double processCpuOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// A private PulseAudio server with one null sink "parlova", which sleeps
// after 5 s unused as desktops have it; everything it writes stays in dir.
class PulseServer {
public:
    ~PulseServer() { stop(); }

    std::string start(const std::string &pulseaudio)
    {
        char pattern[] = "/tmp/parlova-pulse-XXXXXX";
        if (!mkdtemp(pattern))
            return "cannot make a folder for the sound server";
        dir_ = pattern;
        for (const char *sub : { "/xdg", "/runtime", "/state", "/home" })
            std::filesystem::create_directories(dir_ + sub);
        std::filesystem::permissions(dir_ + "/xdg", std::filesystem::perms::owner_all);
        std::filesystem::permissions(dir_ + "/runtime", std::filesystem::perms::owner_all);
        std::ofstream(dir_ + "/client.conf") << "autospawn = no\n";
        const std::vector<std::string> args { pulseaudio, "--daemonize=no", "--system=false", "-n",
            "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no", "--high-priority=no",
            "--log-target=file:" + dir_ + "/pulse.log",
            "--load=module-null-sink sink_name=parlova rate=44100 channels=2",
            "--load=module-native-protocol-unix socket=" + dir_ + "/native auth-anonymous=1",
            "--load=module-suspend-on-idle timeout=5" };
        pid_ = spawn(args, environmentWith(serverEnvironment()), dir_ + "/pulse.out");
        if (pid_ < 0)
            return "cannot start " + pulseaudio;
        for (int i = 0; i < 200 && !std::filesystem::exists(dir_ + "/native"); ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return "pulseaudio ended at start; its log: " + dir_ + "/pulse.log";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!std::filesystem::exists(dir_ + "/native"))
            return "pulseaudio did not open its socket in 10 s; its log: " + dir_ + "/pulse.log";
        return {};
    }

    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (!dir_.empty() && !std::getenv("PARLOVA_KEEP_PULSE"))
            std::filesystem::remove_all(dir_);
        dir_.clear();
    }

    std::string address() const { return "unix:" + dir_ + "/native"; }
    pid_t pid() const { return pid_; }
    const std::string &dir() const { return dir_; }

    // What a program talking to this server (and no other) needs.
    std::map<std::string, std::string> clientEnvironment() const
    {
        auto env = serverEnvironment();
        env["PULSE_SERVER"] = address();
        env["PULSE_CLIENTCONFIG"] = dir_ + "/client.conf";
        env["XDG_CONFIG_HOME"] = dir_ + "/home/.config";
        env["XDG_DATA_HOME"] = dir_ + "/home/.local/share";
        env.erase("PULSE_RUNTIME_PATH");
        env.erase("PULSE_STATE_PATH");
        return env;
    }

private:
    std::map<std::string, std::string> serverEnvironment() const
    {
        return { { "HOME", dir_ + "/home" }, { "XDG_RUNTIME_DIR", dir_ + "/xdg" },
            { "PULSE_RUNTIME_PATH", dir_ + "/runtime" }, { "PULSE_STATE_PATH", dir_ + "/state" } };
    }

    std::string dir_;
    pid_t pid_ { -1 };
};

// Records the sink's monitor without keeping the sink awake, and follows
// whether the sink sleeps.
class MonitorRecorder {
public:
    static constexpr int kRate = 22050;
    static constexpr int kThreshold = 300; // about -40 dBFS
    static constexpr qint64 kQuietNs = 400'000'000;

    ~MonitorRecorder() { stop(); }

    std::string start(const std::string &address)
    {
        loop_ = pa_threaded_mainloop_new();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "bench_sound recorder");
        pa_context_set_state_callback(context_, &MonitorRecorder::onContextState, this);
        pa_threaded_mainloop_lock(loop_);
        if (pa_context_connect(context_, address.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
            || pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_unlock(loop_);
            return "cannot connect to the sound server at " + address;
        }
        while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
                pa_threaded_mainloop_unlock(loop_);
                return std::string("cannot connect to the sound server: ")
                    + pa_strerror(pa_context_errno(context_));
            }
            pa_threaded_mainloop_wait(loop_);
        }
        pa_context_set_subscribe_callback(context_, &MonitorRecorder::onSinkEvent, this);
        pa_operation_unref(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
        pa_operation_unref(pa_context_get_sink_info_by_name(context_, "parlova", &MonitorRecorder::onSink, this));
        const pa_sample_spec spec { PA_SAMPLE_S16LE, kRate, 1 };
        stream_ = pa_stream_new(context_, "monitor", &spec, nullptr);
        pa_stream_set_read_callback(stream_, &MonitorRecorder::onRead, this);
        pa_buffer_attr attr {};
        attr.maxlength = std::uint32_t(-1);
        attr.fragsize = std::uint32_t(pa_usec_to_bytes(10000, &spec));
        const int rc = pa_stream_connect_record(stream_, "parlova.monitor", &attr,
            pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND));
        pa_threaded_mainloop_unlock(loop_);
        if (rc < 0)
            return "cannot record the sink's monitor";
        return {};
    }

    void stop()
    {
        if (!loop_)
            return;
        pa_threaded_mainloop_stop(loop_);
        if (stream_)
            pa_stream_unref(stream_);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        stream_ = nullptr;
        context_ = nullptr;
    }

    // The first sound at or after `from` and before `to`; -1 when none.
    qint64 onsetAfter(qint64 from, qint64 to) const
    {
        std::lock_guard lock(mutex_);
        for (qint64 t : onsets_)
            if (t >= from && t < to)
                return t;
        return -1;
    }
    qint64 loudSamplesBetween(qint64 from, qint64 to) const
    {
        std::lock_guard lock(mutex_);
        qint64 n = 0;
        for (const auto &[t, count] : loud_)
            if (t >= from && t < to)
                n += count;
        return n;
    }
    bool sinkSuspendedAt(qint64 at) const
    {
        std::lock_guard lock(mutex_);
        bool suspended = false;
        for (const auto &[t, s] : sinkStates_)
            if (t <= at)
                suspended = s;
        return suspended;
    }

private:
    static void onContextState(pa_context *, void *self)
    {
        pa_threaded_mainloop_signal(static_cast<MonitorRecorder *>(self)->loop_, 0);
    }
    static void onSinkEvent(pa_context *context, pa_subscription_event_type_t, std::uint32_t, void *self)
    {
        pa_operation_unref(pa_context_get_sink_info_by_name(context, "parlova", &MonitorRecorder::onSink, self));
    }
    static void onSink(pa_context *, const pa_sink_info *info, int eol, void *self)
    {
        if (eol || !info)
            return;
        auto *r = static_cast<MonitorRecorder *>(self);
        std::lock_guard lock(r->mutex_);
        r->sinkStates_.emplace_back(monoNs(), info->state == PA_SINK_SUSPENDED);
    }
    static void onRead(pa_stream *stream, std::size_t, void *self)
    {
        auto *r = static_cast<MonitorRecorder *>(self);
        const void *data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            const qint64 arrival = monoNs();
            if (data) {
                const auto *samples = static_cast<const std::int16_t *>(data);
                const std::size_t n = bytes / 2;
                std::lock_guard lock(r->mutex_);
                qint64 loud = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    if (std::abs(int(samples[i])) < kThreshold)
                        continue;
                    ++loud;
                    // When the sample passed, counted back from the fragment's arrival.
                    const qint64 at = arrival - qint64(n - i) * 1000000000 / kRate;
                    if (r->lastLoud_ < 0 || at - r->lastLoud_ > kQuietNs)
                        r->onsets_.push_back(arrival);
                    r->lastLoud_ = at;
                }
                if (loud > 0)
                    r->loud_.emplace_back(arrival, loud);
            }
            pa_stream_drop(stream);
        }
    }

    pa_threaded_mainloop *loop_ { nullptr };
    pa_context *context_ { nullptr };
    pa_stream *stream_ { nullptr };
    mutable std::mutex mutex_;
    std::vector<qint64> onsets_;
    std::vector<std::pair<qint64, qint64>> loud_;
    std::vector<std::pair<qint64, bool>> sinkStates_;
    qint64 lastLoud_ { -1 };
};

struct ChildFigures {
    std::map<int, std::pair<qint64, double>> clicks; // n -> (time, handler ms)
    std::map<int, double> handlerCpu; // n -> the handler's CPU ms on the window thread
    qint64 idleFrom { 0 };
    qint64 idleTo { 0 };
    double cpuPercent { -1 };
    double wakeupsPerSecond { -1 };
};

ChildFigures readChild(const std::string &file)
{
    ChildFigures f;
    std::ifstream in(file);
    std::string word;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        s >> word;
        if (word == "CLICK") {
            int n = 0;
            long long t = 0;
            double handler = 0;
            double cpu = 0;
            s >> n >> t >> handler >> cpu;
            f.clicks[n] = { t, handler };
            f.handlerCpu[n] = cpu;
        } else if (word == "STAT") {
            long long from = 0, to = 0;
            s >> from >> to >> f.cpuPercent >> f.wakeupsPerSecond;
            f.idleFrom = from;
            f.idleTo = to;
        }
    }
    return f;
}

void BM_IdleAndClickWithRealSound(benchmark::State &state)
{
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (pulseaudio.isEmpty()) {
        g_failed = true;
        state.SkipWithError("pulseaudio is not installed: this benchmark measures the program against a real "
                            "PulseAudio server (Debian packages pulseaudio and pulseaudio-utils)");
        return;
    }
    if (!std::filesystem::exists(programDir() / "msagent" / "chars")) {
        g_failed = true;
        state.SkipWithError("the program folder with the bundled character has not been built");
        return;
    }
    struct Run {
        const char *name;
        PulseServer server;
        MonitorRecorder recorder;
        pid_t child { -1 };
        std::string output;
        std::vector<std::pair<qint64, double>> serverCpu; // (time, CPU seconds)
        ChildFigures figures;
    };
    Run runs[3];
    runs[0].name = "kept_awake";
    runs[1].name = "sleeps_window_thread";
    runs[2].name = "sleeps";
    for (auto _ : state) {
        for (Run &r : runs) {
            if (const std::string error = r.server.start(pulseaudio.toStdString()); !error.empty()) {
                g_failed = true;
                state.SkipWithError(error.c_str());
                return;
            }
            if (const std::string error = r.recorder.start(r.server.address()); !error.empty()) {
                g_failed = true;
                state.SkipWithError(error.c_str());
                return;
            }
        }
        // A fresh null sink delays the first stream it ever plays by a few
        // hundred milliseconds; the program's start-up (the welcome) takes
        // that, not the clicks measured.
        const qint64 started = monoNs();
        for (Run &r : runs) {
            r.output = r.server.dir() + "/child.out";
            r.child = spawn({ selfPath().string(), "--quiz-child", r.name },
                environmentWith(r.server.clientEnvironment()), r.output);
        }
        for (bool running = true; running;) {
            running = false;
            for (Run &r : runs) {
                r.serverCpu.emplace_back(monoNs(), processCpuOf(r.server.pid()));
                if (r.child > 0) {
                    int status = 0;
                    if (waitpid(r.child, &status, WNOHANG) == r.child) {
                        r.child = -1;
                        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                            g_failed = true;
                            state.SkipWithError((std::string("the program run ") + r.name
                                + " failed; its output: " + r.output + " and " + r.output + ".err "
                                + "(PARLOVA_KEEP_PULSE=1 keeps them)")
                                                    .c_str());
                        }
                    } else {
                        running = true;
                    }
                }
            }
            if (running)
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        state.SetIterationTime(double(monoNs() - started) / 1e9);
        if (g_failed)
            return;
    }
    std::fprintf(stderr, "%-20s %9s %9s %9s %9s %9s %6s %8s %8s %8s %9s\n", "output", "idle_cpu%", "wakeups/s",
        "server%", "click_ms", "idle_ms", "asleep", "handler", "h_idle", "h_cpu", "audible");
    for (Run &r : runs) {
        r.figures = readChild(r.output);
        r.recorder.stop();
        const ChildFigures &f = r.figures;
        if (f.clicks.size() != 2 || f.handlerCpu.size() != 2 || f.cpuPercent < 0) {
            g_failed = true;
            state.SkipWithError((std::string("no figures from the program run ") + r.name).c_str());
            return;
        }
        const auto clickMs = [&](int n) {
            const qint64 at = f.clicks.at(n).first;
            const qint64 onset = r.recorder.onsetAfter(at, at + 10'000'000'000LL);
            return onset < 0 ? -1.0 : double(onset - at) / 1e6;
        };
        double serverCpu = 0;
        {
            double from = -1, to = -1;
            for (const auto &[t, cpu] : r.serverCpu) {
                if (t <= f.idleFrom)
                    from = cpu;
                if (t <= f.idleTo)
                    to = cpu;
            }
            serverCpu = from < 0 ? -1 : 100.0 * (to - from) / (double(f.idleTo - f.idleFrom) / 1e9);
        }
        const std::string prefix = std::string(r.name) + "_";
        const double awake = clickMs(0);
        const double afterIdle = clickMs(1);
        const bool asleep = r.recorder.sinkSuspendedAt(f.clicks.at(1).first);
        const double handler = std::max(f.clicks.at(0).second, f.clicks.at(1).second);
        const qint64 audible = r.recorder.loudSamplesBetween(f.clicks.at(0).first, f.idleFrom)
            + r.recorder.loudSamplesBetween(f.clicks.at(1).first, monoNs());
        state.counters[prefix + "idle_cpu_percent"] = f.cpuPercent;
        state.counters[prefix + "window_wakeups_per_s"] = f.wakeupsPerSecond;
        state.counters[prefix + "server_cpu_percent"] = serverCpu;
        state.counters[prefix + "click_awake_ms"] = awake;
        state.counters[prefix + "click_after_idle_ms"] = afterIdle;
        state.counters[prefix + "sink_asleep"] = asleep ? 1 : 0;
        state.counters[prefix + "handler_ms"] = handler;
        state.counters[prefix + "handler_after_idle_ms"] = f.clicks.at(1).second;
        state.counters[prefix + "handler_cpu_ms"] = std::max(f.handlerCpu.at(0), f.handlerCpu.at(1));
        state.counters[prefix + "audible_samples"] = double(audible);
        std::fprintf(stderr, "%-20s %9.3f %9.1f %9.3f %9.1f %9.1f %6d %8.2f %8.2f %8.2f %9lld\n", r.name,
            f.cpuPercent, f.wakeupsPerSecond, serverCpu, awake, afterIdle, asleep ? 1 : 0, handler,
            f.clicks.at(1).second, std::max(f.handlerCpu.at(0), f.handlerCpu.at(1)),
            static_cast<long long>(audible));
        if (awake < 0 || afterIdle < 0) {
            g_failed = true;
            state.SkipWithError((std::string("no sound reached the sink after a click in the run ") + r.name)
                                    .c_str());
        }
    }
    for (Run &r : runs)
        r.server.stop();
}

} // namespace

BENCHMARK(BM_IdleAndClickWithRealSound)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--quiz-child") == 0)
        return quizChild(argc, argv,
            std::strcmp(argv[2], "kept_awake") == 0 ? Output::KeptAwake
                : std::strcmp(argv[2], "sleeps_window_thread") == 0 ? Output::SleepsOnWindowThread
                                                                     : Output::Sleeps);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_failed)
        std::fputs("bench_sound: FAILED (see the error above)\n", stderr);
    return g_failed ? 1 : 0;
}
