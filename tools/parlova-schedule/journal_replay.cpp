/*
 * Works out every card from a folder's journals alone. Journal files are read in name order, and a
 * Collect visitor per file resolves the file's own bank and question numbers to identity strings.
 * The device is stamped on afterwards from the file header. For each bank, only the latest forget
 * record is kept as a cut. Grades are then sorted so each card's grades are contiguous and in time
 * order, and exact duplicates are dropped. Each card is replayed through the scheduler, skipping
 * grades at or before its bank's cut, and becomes one line.
 */
#include "journal_replay.h"

#include "learning/journal_file.h"
#include "learning/progress_key.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

namespace parlova::schedule {

namespace {

struct Grade {
    std::string bank, question, device;
    std::int64_t time;
    std::uint64_t seq;
    int rating, fuzz;
    // Bank and question lead, so sorting groups a card's grades together and orders them by time,
    // device and number. fuzz is not compared, so among grades equal here unique keeps the first.
    auto order() const { return std::tie(bank, question, time, device, seq, rating); }
};

struct Forget {
    std::int64_t time;
    std::string device;
    std::uint64_t seq;
    auto order() const { return std::tie(time, device, seq); }
};

// A file's records with its own numbers resolved; the device, known from
// the header once the file is read, is set afterwards.
class Collect final : public journal::RecordVisitor {
public:
    std::vector<Grade> grades;
    std::vector<std::pair<std::string, Forget>> forgets;
    // Counts records whose bank or question number no earlier record of this file declared. Those
    // records are dropped.
    long unnamed { 0 };

    void bank(std::uint32_t n, std::string_view identity) override { banks_[n] = std::string(identity); }
    void question(std::uint32_t n, std::uint32_t bank, std::string_view identity, std::string_view) override
    {
        // Numbers are per file: a question may only name a bank this file declared before it.
        const auto b = banks_.find(bank);
        if (b == banks_.end()) {
            ++unnamed;
            return;
        }
        // A version-1 name stands for the identity derived from it, as the program reads it.
        const QString name = QString::fromUtf8(identity.data(), qsizetype(identity.size()));
        if (const std::optional<learning::LegacyQuestionKey> old = learning::legacyQuestionKey(name)) {
            questions_[n] = { b->second,
                learning::bankQuestionIdentity(
                    QString::fromStdString(b->second), old->section, old->questionId, old->textHash)
                    .toStdString() };
            return;
        }
        questions_[n] = { b->second, std::string(identity) };
    }
    void grade(const journal::GradeRecord &r) override
    {
        const auto q = questions_.find(r.question);
        if (q == questions_.end()) {
            ++unnamed;
            return;
        }
        grades.push_back({ q->second.first, q->second.second, {}, r.timeMs, r.seq, r.rating, r.fuzz });
    }
    void forget(const journal::ForgetRecord &r) override
    {
        const auto b = banks_.find(r.bank);
        if (b == banks_.end()) {
            ++unnamed;
            return;
        }
        forgets.push_back({ b->second, { r.timeMs, {}, r.seq } });
    }

private:
    std::unordered_map<std::uint32_t, std::string> banks_;
    std::unordered_map<std::uint32_t, std::pair<std::string, std::string>> questions_;
};

} // namespace

FolderReplay replayFolder(const std::string &folder, const fsrs::Scheduler &scheduler)
{
    namespace fs = std::filesystem;
    FolderReplay result;
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (journal::isJournalName(name))
            names.push_back(name);
    }
    if (ec)
        throw std::runtime_error("cannot read the folder \"" + folder + "\": " + ec.message());
    std::sort(names.begin(), names.end());

    std::vector<Grade> grades;
    std::map<std::string, Forget> cuts;
    long unnamed = 0;
    for (const std::string &name : names) {
        Collect collect;
        // Each file gets a fresh Collect, so one file's numbers never resolve another's records.
        const journal::FileRead read = journal::readJournalFile(folder + '/' + name, std::nullopt, collect);
        if (read.status != journal::FileStatus::Read) {
            const char *why = read.status == journal::FileStatus::Newer
                ? "a newer version of the format, left alone"
                : read.status == journal::FileStatus::Missing     ? "missing while read"
                : read.status == journal::FileStatus::Incomplete  ? "no whole first line yet"
                : read.status == journal::FileStatus::NotAJournal ? "not a progress journal"
                                                                  : read.error.c_str();
            result.notes.push_back(name + ": " + why);
            continue;
        }
        for (Grade &g : collect.grades) {
            g.device = read.header.device;
            grades.push_back(std::move(g));
        }
        for (auto &[bank, cut] : collect.forgets) {
            cut.device = read.header.device;
            // Per bank the cut with the greatest (time, device, number) wins, whichever file it
            // came from.
            const auto [it, made] = cuts.try_emplace(bank, cut);
            if (!made && it->second.order() < cut.order())
                it->second = cut;
        }
        unnamed += collect.unnamed;
        if (read.damaged)
            result.notes.push_back(name + ": " + std::to_string(read.damaged) + " damaged lines skipped");
        if (read.torn)
            result.notes.push_back(name + ": its last line is not whole yet");
    }
    if (unnamed)
        result.notes.push_back(std::to_string(unnamed) + " records name a bank or question never named");

    std::sort(
        grades.begin(), grades.end(), [](const Grade &a, const Grade &b) { return a.order() < b.order(); });
    // A grade present in two files, such as a journal and its conflict copy, is equal in all
    // ordered fields, so it is replayed once.
    grades.erase(std::unique(grades.begin(), grades.end(),
                     [](const Grade &a, const Grade &b) { return a.order() == b.order(); }),
        grades.end());
    char buffer[160];
    for (std::size_t i = 0; i < grades.size();) {
        std::size_t j = i;
        fsrs::Card card;
        int reps = 0, lapses = 0;
        const auto cut = cuts.find(grades[i].bank);
        for (; j < grades.size() && grades[j].bank == grades[i].bank
             && grades[j].question == grades[i].question;
             ++j) {
            const Grade &g = grades[j];
            // Example: with the cut at (1000, "b", 5), grade (1000, "a", 9) is skipped because "a"
            // < "b", while (1000, "c", 1) is replayed. A cut forgets grades of every question in
            // its bank.
            if (cut != cuts.end() && std::tie(g.time, g.device, g.seq) <= cut->second.order())
                continue;
            // Only an Again on a card that already has a review counts as a lapse. An Again as the
            // first grade does not.
            if (g.rating == 1 && card.reviewed)
                ++lapses;
            std::function<double()> draw;
            if (g.fuzz >= 0)
                draw = [f = g.fuzz] { return f / 1000.0; };
            card = scheduler.review(card, static_cast<fsrs::Rating>(g.rating), g.time, draw);
            ++reps;
            ++result.grades;
        }
        // A card whose grades were all cut gets no line.
        if (reps > 0) {
            std::snprintf(buffer, sizeof buffer, ",%.17g,%.17g,%d,%lld,%d,%d", card.stability,
                card.difficulty, card.intervalDays, static_cast<long long>(card.dueMs), reps, lapses);
            // The output comes in bank-then-question order because the grades were sorted that
            // way.
            result.cards.push_back(grades[i].bank + ',' + grades[i].question + buffer);
        }
        i = j;
    }
    return result;
}

} // namespace parlova::schedule
