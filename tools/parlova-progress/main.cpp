// parlova-progress: a learner's progress as Talking Parlova keeps it, from
// the command line: the same settings, progress file, journals and merge as
// the program, so that scripts can drive two machines' worth of it.

#include "learning/journal_sync.h"
#include "learning/progress_store.h"
#include "learning/statistics.h"
#include "learning/study.h"
#include "learning/sync_settings.h"
#include "platform/errors.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

using namespace parlova;
using namespace parlova::learning;

namespace {

// Exit statuses as kHelp lists them. A command that runs and fails returns kExitFailed, and so
// does any AppError it throws, which main catches. Arguments that match no command return
// kExitUsage.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kHelp[] = R"(Usage: parlova-progress COMMAND [OPTIONS]

  keep-in FOLDER     keep progress in FOLDER from now on, as Options > "Keep
                     Progress in a Folder..." does; prints this machine's
                     device identity
  grade --bank ID    reads lines "QUESTION RATING" from standard input and
                     grades each as the quiz window does: this device's
                     journal first, then the progress file (the progress
                     file alone before a folder is chosen). QUESTION is a
                     number (the question "Q<n>" with answer "A<n>" of
                     section ParlovaA), RATING 1 Again to 4 Easy. Prints
                     "graded N" once the N-th grade is on the disk.
  merge              reads every journal in the folder into the progress file
                     and writes its grades that no journal holds; prints what
                     it did
  show --bank ID [--questions N] [--now MS]
                     what the grades gave: every card, grade and day, sorted,
                     then the statistics window's figures for questions 1 to N

The settings, the progress file and the device identity are the program's:
$XDG_CONFIG_HOME/talking-parlova/settings.ini and
$XDG_DATA_HOME/talking-parlova/progress.sqlite. The clock is the system's.

Exit status: 0 on success, 1 on a failure, 2 on a usage error.
)";

// Question n of section ParlovaA ("Qn", "An"), under the identity its bank
// derives for it.
QuestionKey keyOf(const QString &bankIdentity, qint64 n)
{
    // Worked example: for n = 3 the text "Q3" and the answer "A3" are hashed. bankQuestionIdentity
    // then gets the bank identity, section "ParlovaA", 3 and that hash. The key pairs the section
    // with the returned identity, so grade and show name the same card for the same bank and
    // number.
    const QString section = QStringLiteral("ParlovaA");
    return { section,
        bankQuestionIdentity(bankIdentity, section, n,
            questionTextHash(QStringLiteral("Q%1").arg(n), QStringLiteral("A%1").arg(n))) };
}

fsrs::Scheduler scheduler()
{
    // Settings are read again on every call, so each command schedules with whatever the settings
    // file holds at that moment.
    return StudySettings::load().scheduler();
}

struct Folder {
    std::unique_ptr<ProgressStore> store;
    std::unique_ptr<JournalSync> sync;
};

Folder openFolder()
{
    const QString folder = progressFolder();
    // Fails before the progress file is opened. main turns the AppError into exit status 1.
    if (folder.isEmpty())
        throw AppError(
            err::CannotOpenStore, QStringLiteral("No folder is chosen: run \"keep-in FOLDER\" first."));
    Folder f;
    f.store = ProgressStore::open(ProgressStore::defaultPath());
    // The sync is built over *f.store, so the store must be opened first. Folder declares store
    // before sync, so members are destroyed in reverse order and sync goes before the store.
    f.sync = std::make_unique<JournalSync>(*f.store, folder, deviceIdentity(), scheduler());
    return f;
}

int grade(const QString &bankIdentity)
{
    // Without a folder, as the program without one: the progress file alone.
    Folder f;
    // Set only by the sync's write-failed callback. It is checked after every grade, so a journal
    // write that fails stops the loop before "graded N" is printed for that grade.
    QString failure;
    if (progressFolder().isEmpty()) {
        f.store = ProgressStore::open(ProgressStore::defaultPath());
    } else {
        f = openFolder();
        // With the sync as the store's grade log, each store->grade also reaches this device's
        // journal. Without a folder this step is skipped and only the progress file is written.
        f.store->setGradeLog(f.sync.get());
        f.sync->setWriteFailed([&](const QString &message) { failure = message; });
    }
    // The bank number is looked up once and used for every line of input.
    const qint64 bank = f.store->bankNumber(bankIdentity);
    const fsrs::Scheduler s = scheduler();
    const bool fuzz = StudySettings::load().fuzz;
    std::string line;
    long graded = 0;
    // Lines are graded in input order until end of input. The first malformed line returns 1, and
    // grades already made stay where they were written.
    while (std::getline(std::cin, line)) {
        // Empty parts are dropped, so "  7   3 " gives ["7", "3"]. "7 3 x" has three fields and is
        // rejected below, as is a rating of 0 or 5.
        const QStringList fields = QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool okQuestion = false, okRating = false;
        const qint64 question = fields.value(0).toLongLong(&okQuestion);
        const int rating = fields.value(1).toInt(&okRating);
        if (fields.size() != 2 || !okQuestion || !okRating || rating < 1 || rating > 4) {
            std::fprintf(
                stderr, "parlova-progress: expected \"QUESTION RATING\", got \"%s\"\n", line.c_str());
            return kExitFailed;
        }
        // The draw stays empty when fuzz is off. When it is on, one random number is drawn per
        // grade, and the lambda returns that same number on every call.
        std::function<double()> draw;
        if (fuzz) {
            const double d = QRandomGenerator::global()->generateDouble();
            draw = [d] { return d; };
        }
        f.store->grade(
            bank, keyOf(bankIdentity, question), fsrs::Rating(rating), QDateTime::currentMSecsSinceEpoch(), s, draw);
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "parlova-progress: %s\n", qPrintable(failure));
            return kExitFailed;
        }
        // Flushed per line so that a script reading the pipe sees each count as soon as its grade
        // is stored.
        std::printf("graded %ld\n", ++graded);
        std::fflush(stdout);
    }
    return kExitOk;
}

int merge()
{
    Folder f = openFolder();
    const MergeReport r = f.sync->merge();
    std::printf("files %d grades %lld duplicates %lld forgotten %lld cards %lld exported %lld damaged %lld "
                "again %d\n",
        r.files, static_cast<long long>(r.grades), static_cast<long long>(r.duplicates),
        static_cast<long long>(r.forgotten), static_cast<long long>(r.cards),
        static_cast<long long>(r.exported), static_cast<long long>(r.damaged), r.again ? 1 : 0);
    for (const QString &name : r.newer)
        std::printf("newer %s\n", qPrintable(name));
    for (const QString &problem : r.problems)
        std::printf("problem %s\n", qPrintable(problem));
    // Problems are still printed, but any one of them makes the exit status 1.
    return r.problems.isEmpty() ? kExitOk : kExitFailed;
}

int show(const QString &bankIdentity, int questions, qint64 nowMs)
{
    const std::unique_ptr<ProgressStore> store = ProgressStore::open(ProgressStore::defaultPath());
    // Run on the store before describeProgress and computeStatistics read from it.
    prepareJournalTables(*store);
    QTextStream out(stdout);
    for (const QString &line : describeProgress(*store))
        out << line << '\n';
    // Questions 1 to N of section ParlovaA. A missing or non-numeric --questions gives toInt() 0,
    // which leaves the section empty.
    SectionQuestions section { QStringLiteral("ParlovaA"), QStringLiteral("Section A"), {} };
    for (int n = 1; n <= questions; ++n)
        section.questions.push_back(keyOf(bankIdentity, n));
    const Statistics s
        = computeStatistics(
            *store, store->findBank(bankIdentity).value_or(-1), { section }, nowMs, *StudySettings::load().days());
    QStringList numbers;
    for (const int n : s.reviewsPerDay)
        numbers << QString::number(n);
    out << "statistics reviews per day " << numbers.join(' ') << '\n';
    numbers.clear();
    for (const int n : s.duePerDay)
        numbers << QString::number(n);
    out << "statistics due per day " << numbers.join(' ') << '\n';
    for (const Statistics::Week &w : s.weeks)
        out << "statistics week " << w.startMs << " known " << w.knownRecalled << '/' << w.knownReviews
            << " learning " << w.learningRecalled << '/' << w.learningReviews << '\n';
    for (const Statistics::Section &sec : s.sections)
        out << "statistics section " << sec.title << " new " << sec.fresh << " learning " << sec.learning
            << " known " << sec.known << '\n';
    return kExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // option() removes both the name and its value. Once a command has taken its options, anything
    // left over (a stray word or a repeated option) makes args non-empty and so a usage error.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        // With no arguments, help goes to stderr with exit 2. An explicit --help or -h prints it
        // to stdout with exit 0.
        std::fputs(kHelp, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? kExitUsage : kExitOk;
    }
    const QString command = args.takeFirst();
    const auto option = [&](const QString &name) -> QString {
        const qsizetype at = args.indexOf(name);
        // A name given last with no value after it is not removed. It returns empty, which fails
        // the checks below.
        if (at < 0 || at + 1 >= args.size())
            return {};
        const QString value = args.at(at + 1);
        args.remove(at, 2);
        return value;
    };
    try {
        // Needs exactly one argument, which must be an existing directory. Its absolute path is
        // stored.
        if (command == QLatin1String("keep-in") && args.size() == 1) {
            const QFileInfo folder(args.first());
            if (!folder.isDir()) {
                std::fprintf(stderr, "parlova-progress: \"%s\" is not a folder\n", qPrintable(args.first()));
                return kExitFailed;
            }
            setProgressFolder(folder.absoluteFilePath());
            std::printf("%s\n", qPrintable(deviceIdentity()));
            return kExitOk;
        }
        if (command == QLatin1String("grade")) {
            const QString bank = option(QStringLiteral("--bank"));
            // "grade --bank B" leaves args empty and grades. "grade --bank" alone or "grade --bank
            // B extra" falls through to the usage message.
            if (!bank.isEmpty() && args.isEmpty())
                return grade(bank);
        } else if (command == QLatin1String("merge") && args.isEmpty()) {
            return merge();
        } else if (command == QLatin1String("show")) {
            const QString bank = option(QStringLiteral("--bank"));
            const QString questions = option(QStringLiteral("--questions"));
            const QString now = option(QStringLiteral("--now"));
            // Example: "show --bank B --questions 5" empties args after the three option() calls.
            // A --now value that is not a number gives toLongLong() 0.
            if (!bank.isEmpty() && args.isEmpty())
                return show(bank, questions.toInt(),
                    now.isEmpty() ? QDateTime::currentMSecsSinceEpoch() : now.toLongLong());
        }
    } catch (const AppError &e) {
        std::fprintf(stderr, "parlova-progress: %s\n", qPrintable(e.description()));
        return kExitFailed;
    }
    // Reached by an unknown command and by any known command whose arguments didn't match.
    std::fputs(kHelp, stderr);
    return kExitUsage;
}
