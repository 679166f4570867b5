// Fitting the scheduler's parameters, side by side with the reference
// optimizer in one run, and what replay keeps per card.
//
//   BM_Fit/N            our fit (fitWeights) of N reviews of a simulated
//                       learner (tests/learning/fsrs-oracle/simulated-learner.mjs)
//   BM_ReferenceFit/N   fsrs-rs's computeParameters through its Node binding
//                       on the same reviews: its own time, Node's start and
//                       reading the file not counted (manual time)
//   BM_ReplayMemory/N   parlova-schedule replay of N distinct card ids: the
//                       peak resident memory, and per card less that of a
//                       run of one card
// Both fits report their log loss on the history (as `parlova-schedule fit`
// defines it) as counters. The references are installed by npm into the
// build folder on first use (tests/learning/fsrs-oracle/run.sh); without
// Node.js 20 and npm the reference benchmarks say so and stop.

#include "learning/fsrs_fit.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace parlova;

namespace {

const std::string kSource = PARLOVA_SOURCE_DIR;
const std::string kBuild = PARLOVA_BUILD_DIR;
const std::string kTool = std::string(PARLOVA_TOOLS_DIR) + "/parlova-schedule";
const std::string kOracle = kBuild + "/fsrs-oracle";

// Runs a shell command, its standard output returned; empty on failure.
std::string run(const std::string &command, bool *ok = nullptr)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (ok)
            *ok = false;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = pclose(pipe);
    if (ok)
        *ok = status == 0;
    return out;
}

bool referencesInstalled()
{
    static const bool installed = [] {
        bool ok = false;
        run("sh '" + kSource + "/tests/learning/fsrs-oracle/run.sh' '" + kOracle + "' install 1>&2", &ok);
        return ok;
    }();
    return installed;
}

// The simulated learner's N reviews, made once per N.
std::string historyFile(int reviews)
{
    static std::map<int, std::string> made;
    if (const auto it = made.find(reviews); it != made.end())
        return it->second;
    const std::string file = kBuild + "/bench/fit-" + std::to_string(reviews) + ".csv";
    bool ok = false;
    run("node '" + kOracle + "/simulated-learner.mjs' --reviews " + std::to_string(reviews) + " --seed 7 > '" + file
            + "'",
        &ok);
    return made[reviews] = ok ? file : std::string();
}

fsrs::Histories readHistories(const std::string &file)
{
    std::ifstream in(file);
    std::map<std::string, std::uint32_t> cards;
    std::vector<fsrs::Histories::Review> reviews;
    std::string line;
    while (std::getline(in, line)) {
        const auto first = line.find(',');
        const auto second = line.find(',', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const auto [it, added] = cards.try_emplace(line.substr(0, first), std::uint32_t(cards.size()));
        const std::int64_t ms = std::stoll(line.substr(first + 1, second - first - 1));
        reviews.push_back({ it->second, ms, fsrs::utcDay(ms), static_cast<fsrs::Rating>(std::stoi(line.substr(second + 1))) });
    }
    return fsrs::Histories(std::move(reviews));
}

void BM_Fit(benchmark::State &state)
{
    if (!referencesInstalled()) {
        state.SkipWithError("the simulated learner needs Node.js 20, npm and ts-fsrs (see above)");
        return;
    }
    const std::string file = historyFile(int(state.range(0)));
    const fsrs::Histories histories = readHistories(file);
    fsrs::Weights fitted {};
    for (auto _ : state)
        fitted = fsrs::roundedWeights(*fsrs::fitWeights(histories));
    state.counters["log_loss_defaults"] = fsrs::evaluate(histories, fsrs::kDefaultWeights).logLoss;
    state.counters["log_loss"] = fsrs::evaluate(histories, fitted).logLoss;
    state.counters["reviews"] = double(histories.reviews());
}
BENCHMARK(BM_Fit)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReferenceFit(benchmark::State &state)
{
    if (!referencesInstalled()) {
        state.SkipWithError("the reference needs Node.js 20, npm and @open-spaced-repetition/binding (see above)");
        return;
    }
    const std::string file = historyFile(int(state.range(0)));
    double loss = 0;
    for (auto _ : state) {
        bool ok = false;
        const std::string out = run("node '" + kOracle + "/reference-fit.mjs' '" + file + "'", &ok);
        std::istringstream lines(out);
        std::string parameters, losses, seconds;
        std::getline(lines, parameters);
        std::getline(lines, losses);
        std::getline(lines, seconds);
        if (!ok || seconds.rfind("seconds ", 0) != 0) {
            state.SkipWithError(("reference-fit.mjs failed: " + out).c_str());
            return;
        }
        state.SetIterationTime(std::stod(seconds.substr(8)));
        loss = std::stod(losses.substr(losses.rfind(' ') + 1));
    }
    state.counters["log_loss"] = loss;
}
BENCHMARK(BM_ReferenceFit)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The peak resident memory (bytes) of `parlova-schedule replay FILE`.
long peakMemory(const std::string &file)
{
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(kTool.c_str(), kTool.c_str(), "replay", file.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss * 1024L : -1;
}

void BM_ReplayMemory(benchmark::State &state)
{
    const long cards = state.range(0);
    const std::string many = kBuild + "/bench/replay-ids.csv";
    const std::string one = kBuild + "/bench/replay-one.csv";
    {
        std::ofstream out(many);
        for (long i = 0; i < cards; ++i)
            out << 'c' << std::string(9 - std::to_string(i).size(), '0') << i << ',' << 1700000000000 + i << ",3\n";
        std::ofstream(one) << "c000000000,1700000000000,3\n";
    }
    long peak = 0, base = 0;
    for (auto _ : state) {
        peak = peakMemory(many);
        base = peakMemory(one);
    }
    if (peak < 0 || base < 0)
        state.SkipWithError("parlova-schedule replay failed");
    state.counters["peak_bytes"] = double(peak);
    state.counters["bytes_per_card"] = double(peak - base) / double(cards);
    std::remove(many.c_str());
    std::remove(one.c_str());
}
BENCHMARK(BM_ReplayMemory)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
