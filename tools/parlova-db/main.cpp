// parlova-db: builds, imports, exports, lists and checks Talking Parlova
// question banks.
//
// A bank is built from one CSV file per section (ParlovaA.csv to ParlovaD.csv,
// or the sections sections.txt lists) and exported back to the same files;
// build then export gives the files back byte for byte when they are in the
// canonical form that export writes. Importing is in cmd_import.cpp.

#include "bank/csv.h"
#include "bank/question_bank.h"
#include "cmd_import.h"
#include "decks/anki_export.h"
#include "decks/bank_export.h"
#include "learning/progress_store.h"
#include "quiz/bank_export_source.h"
#include "file_safety.h"
#include "platform/bounded_read.h"
#include "platform/errors.h"
#include "platform/temporary_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

#include <cstdio>
#include <optional>
#include <string>

using namespace parlova;

namespace {

// Exit statuses as the help text gives them: 0 on success, 1 when input or the bank fails, and 2
// for a usage error, which is returned before any file is read.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Used only by checkSection, and only for a warning on the classic sections; a bank with another
// count is still built, listed and exported.
constexpr int kQuestionsPerSection = 40;
// A section file is read whole; a section holds at most 32 MB of text, so a
// file of twice that is not one.
constexpr qint64 kMaxSectionFileBytes = 64 * 1024 * 1024;

// Printed to stdout for -h or --help with status 0, and to stderr with status 2 when no command is
// given.
const char kHelp[] = R"(Usage: parlova-db [--ini FILE] COMMAND ...

Builds and inspects Talking Parlova question banks (encrypted SQLCipher files).

Commands:
  build BANK DIR   Build a new bank from the section files in DIR: those that
                   DIR/sections.txt lists, in its order, with its titles,
                   languages and the bank's identity; without it, every
                   DIR/<table>.csv (ParlovaA.csv ... ParlovaD.csv and any other
                   whose name is a letter and then letters, digits or _), by
                   name. The bank is written to a temporary file and renamed
                   into place, so a failed build leaves BANK as it was.
  import BANK SOURCE...
                   Build a new bank from CSV or TSV files, folders of them, and
                   Anki packages (.apkg, .colpkg); each file or deck becomes a
                   section titled after it. Prints a report; nothing is written
                   when a source is bad. An Anki note's GUID becomes its
                   question's identity; when BANK is an earlier import of the
                   same notes it is updated in place: it keeps its identity
                   (and so the learner's progress), found questions get their
                   new text, new ones are added, and those gone are reported.
  export [--format csv|tsv|apkg] [--with-progress] BANK OUT
                   csv (the default): write each section of BANK back to
                   OUT/<table>.csv, and the titles, languages and identity to
                   OUT/sections.txt; tsv: the same with tabs, OUT/<table>.tsv.
                   apkg: write the Anki package OUT, a deck per section
                   ("<bank>::<section>") and a note per question whose GUID is
                   the question's identity; --with-progress adds each card's
                   scheduling and review history from the learner's progress
                   ($XDG_DATA_HOME/talking-parlova/progress.sqlite). The bank
                   is read whole first and every file is written beside its
                   place and renamed in last, so a failure leaves OUT as it
                   was.
  list BANK        One line per section: <table> <questions> <languages> <title>
                   (languages: "ru", or "ru/en" for Russian questions with
                   English answers).
  check BANK       Check what the quiz window relies on: IDs 1 to N in order
                   with no gaps, no empty question or answer, no NUL character
                   in either, and 40 questions per section (a warning
                   otherwise).

Options of build and import:
  --language TAG           the language of every section (an IETF tag: ru,
                           de, en-GB), or Q/A for questions in one language
                           and answers in another (ru/en); may be given with
                           SECTION=TAG or SECTION=Q/A for one section, by
                           title or table, as often as needed
  --question COL --answer COL
                           (import) the columns of CSV/TSV files holding the
                           question and the answer: a header name or a number
                           from 1; without them, the columns headed Question
                           and Answer
  --history PROGRESS       (import) keep the review history of the packages
                           (Anki's revlog: grades only; entries set by hand,
                           rescheduled or crammed are left out) in the
                           progress file PROGRESS, replayed through the
                           scheduler with the learner's settings; the learner's
                           own file is ~/.local/share/talking-parlova/
                           progress.sqlite, whose grades also go to the synced
                           folder's journal when one is chosen
Without a --language for it (or a language in sections.txt) a section's
languages are guessed, the questions' from its questions and the answers'
from its answers (the questions' language when the answers point nowhere):
first by writing system (Cyrillic is
Russian, or Ukrainian, Belarusian, Serbian or Bulgarian by their own letters;
Greek, Arabic, Hebrew, Korean, Japanese (kana), Chinese, Thai, Hindi,
Georgian, Armenian); Latin text by counting the most common words and the
letters only one language uses (German, French, Spanish, Italian, Portuguese,
Dutch, Swedish, Polish, Czech, Turkish, Vietnamese, Hungarian, Romanian,
Indonesian, Finnish); English when nothing points elsewhere.

CSV files: UTF-8, RFC 4180 quoting (fields with commas, quotes or line breaks
in double quotes, a quote inside written as ""), a header row ID,Question,Answer,
then one row per question with a whole-number ID.

Password: the same setting the program reads. PARLOVA_DB_PASSWORD if it is set;
otherwise store/password in the settings file given with --ini FILE; otherwise
store/password in talking-parlova.ini in the bank's folder (the program folder).

Bank format: SQLCipher 3 settings with 4096-byte pages; to look inside with
the sqlcipher shell, run PRAGMA key = '...'; PRAGMA cipher_page_size = 4096;
before any query.

No command writes over one of its own inputs (a bank named after a CSV file
or the settings file, a CSV file that is the bank); such a command is refused.

Exit status: 0 on success, 1 on bad input or a bank that fails (nothing is
half-written), 2 on a usage error.
)";

// Results, such as summaries, list lines and written paths, go to stdout as UTF-8, one per line,
// so they can be piped apart from the messages.
void out(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
}

// Errors and warnings go to stderr with the program's name in front, so stdout holds only results.
void complain(const QString &line)
{
    std::fputs((QStringLiteral("parlova-db: ") + line + QLatin1Char('\n')).toUtf8().constData(), stderr);
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Filled by main in one pass over the command line, with options and operands in any order, and
// then passed read-only to the one command that runs.
struct Options {
    std::optional<QString> ini;
    // The first entry is the command name and the rest are its operands; main checks their count
    // against the command table before the command runs.
    QStringList args; // the command and its operands
    decks::ImportOptions import; // --language, --question, --answer
    QString history; // --history
    decks::ExportFormat format { decks::ExportFormat::CsvFolder }; // export --format
    bool withProgress { false }; // export --with-progress
};

// The settings file the password is read from when the environment has none.
QString settingsFile(const Options &opt, const QString &bank)
{
    // --ini wins; otherwise talking-parlova.ini sits beside the bank, so a bank at /data/x.db
    // reads /data/talking-parlova.ini. The commands also list this file as an input, so no output
    // can replace it.
    return opt.ini ? *opt.ini : QFileInfo(bank).absolutePath() + QStringLiteral("/talking-parlova.ini");
}

// Refuses (with the reason printed) an output that would write over one of
// the inputs, such as a bank named after its own CSV file.
bool writesOverInput(const QString &output, const QStringList &inputs)
{
    // inputWrittenOver returns the input that writing output would replace, or an empty string
    // when it would replace none.
    const QString input = db::inputWrittenOver(output, inputs);
    if (input.isEmpty())
        return false;
    complain(QStringLiteral("%1: the output is one of the inputs (%2); nothing written")
                 .arg(native(output), native(input)));
    return true;
}

// The password from the settings, or nullopt with the reason printed.
std::optional<QString> password(const Options &opt, const QString &bank)
{
    // The environment is tried first. A variable that is set but empty is refused here instead of
    // falling through to the settings file.
    if (qEnvironmentVariableIsSet("PARLOVA_DB_PASSWORD")) {
        const QString pw = qEnvironmentVariable("PARLOVA_DB_PASSWORD");
        if (pw.isEmpty()) {
            complain(QStringLiteral("PARLOVA_DB_PASSWORD is set but empty"));
            return std::nullopt;
        }
        return pw;
    }
    const QString ini = settingsFile(opt, bank);
    // A missing file is checked on its own, so the message names the absent file rather than
    // reporting an empty setting.
    if (!QFileInfo(ini).isFile()) {
        complain(QStringLiteral(
            "no password: PARLOVA_DB_PASSWORD is not set and the settings file \"%1\" does not "
            "exist (see --help)")
                     .arg(native(ini)));
        return std::nullopt;
    }
    const QSettings settings(ini, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        complain(QStringLiteral("%1: cannot read the settings file").arg(native(ini)));
        return std::nullopt;
    }
    // The same store/password key the program reads; a missing or empty value is refused below
    // rather than used as a key.
    const QString pw = settings.value(QStringLiteral("store/password")).toString();
    if (pw.isEmpty()) {
        complain(QStringLiteral("%1: no store/password setting (see --help)").arg(native(ini)));
        return std::nullopt;
    }
    return pw;
}

// What the quiz window relies on in one section: IDs 1..N in order, no empty
// texts (errors), and 40 questions (a warning).
struct Finding {
    // True makes check exit with status 1; false is only printed as a warning.
    bool error;
    QString text;
};

// Rows are taken in their stored order. classic decides whether the 40-question warning applies;
// the ID, blank-text and NUL checks apply to every section.
std::vector<Finding> checkSection(const std::vector<QuestionRecord> &rows, bool classic = true)
{
    std::vector<Finding> found;
    // The IDs must equal their position from 1. For IDs 1, 2, 4 the third row fails because 4 is
    // not 3, and the loop stops there, so one gap gives one finding instead of one for every later
    // row.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const QuestionRecord &r = rows[k];
        bool number = false;
        // An ID that is not a whole number, such as "a" or an empty field, leaves number false and
        // is reported the same way.
        const qlonglong id = r.id.toLongLong(&number);
        if (!number || id != qlonglong(k + 1)) {
            found.push_back({ true,
                QStringLiteral("record %1 has ID %2, but IDs must run from 1 to %3 in order with no "
                               "gaps")
                    .arg(k + 1)
                    .arg(r.id.isEmpty() ? QStringLiteral("(empty)") : r.id)
                    .arg(rows.size()) });
            break;
        }
    }
    for (const QuestionRecord &r : rows) {
        // isBlankText takes UTF-8 bytes, so each text is converted before the blank test.
        if (isBlankText(r.question.toUtf8().toStdString()))
            found.push_back({ true, QStringLiteral("question %1 has an empty question").arg(r.id) });
        if (isBlankText(r.answer.toUtf8().toStdString()))
            found.push_back({ true, QStringLiteral("question %1 has an empty answer").arg(r.id) });
        // A NUL ends the text early wherever it is shown or spoken.
        for (const auto &[text, what] : { std::pair { &r.question, "question" }, std::pair { &r.answer, "answer" } }) {
            // at counts from zero, so it is reported plus one: a NUL as the first character is
            // character 1.
            if (const qsizetype at = text->indexOf(QChar(0)); at >= 0)
                found.push_back({ true,
                    QStringLiteral("question %1 has a NUL character in its %2 (character %3)")
                        .arg(r.id, QLatin1String(what))
                        .arg(at + 1) });
        }
    }
    // The four classic sections are written for 40 questions each; other
    // sections may have any number.
    if (classic && rows.size() != std::size_t(kQuestionsPerSection))
        found.push_back({ false,
            QStringLiteral("%1 questions; the quiz window expects %2")
                .arg(rows.size())
                .arg(kQuestionsPerSection) });
    return found;
}

// Reads and parses every planned CSV file first, and writes the bank with one writeBank call only
// when all of them are good; the written sections are then checked for warnings.
int build(const Options &opt)
{
    const QString bank = opt.args.value(1);
    const QString dir = opt.args.value(2);
    if (!QFileInfo(dir).isDir()) {
        complain(QStringLiteral("%1: no such folder").arg(native(dir)));
        return kExitFailed;
    }

    QString problem;
    // buildPlan follows sections.txt when the folder has one and otherwise the table-named CSV
    // files; on failure it fills problem with the reason.
    const std::optional<BankInfo> plan = buildPlan(dir, problem);
    if (!plan) {
        complain(problem);
        return kExitFailed;
    }
    // The settings file, sections.txt and every planned CSV count as inputs, so a BANK path equal
    // to any of them is refused before anything is read.
    QStringList inputs { settingsFile(opt, bank), QDir(dir).filePath(QStringLiteral("sections.txt")) };
    for (const SectionInfo &s : plan->sections)
        inputs << QDir(dir).filePath(s.table + QStringLiteral(".csv"));
    if (writesOverInput(bank, inputs))
        return kExitFailed;

    std::vector<BankSection> sections;
    bool bad = false;
    for (const SectionInfo &want : plan->sections) {
        const QString table = want.table;
        const QString path = QDir(dir).filePath(table + QStringLiteral(".csv"));
        QFile file(path);
        // Without sections.txt a planned table whose file is absent is simply skipped. When
        // sections.txt describes the bank, a missing file fails to open and is reported as bad.
        if (!file.exists() && !plan->described)
            continue;
        QByteArray bytes;
        // A file that cannot be opened is treated as a failed read, so both cases share the one
        // message below.
        const ReadOutcome read
            = file.open(QIODevice::ReadOnly) ? readAtMost(file, kMaxSectionFileBytes, bytes) : ReadOutcome::Failed;
        // Each bad file sets bad and the loop goes on, so one run reports every unreadable or
        // malformed file, not just the first.
        if (read != ReadOutcome::Read) {
            complain(read == ReadOutcome::TooLarge
                    ? QStringLiteral("%1: larger than the %2 MB a section file may have")
                          .arg(native(path))
                          .arg(kMaxSectionFileBytes >> 20)
                    : QStringLiteral("%1: cannot read (%2)").arg(native(path), file.errorString()));
            bad = true;
            continue;
        }
        const SectionFile parsed
            = parseSection(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        // Each problem is printed as path:line:column: error: message, with every problem of a
        // file shown before the file is dropped.
        for (const csv::Problem &p : parsed.problems) {
            std::fputs(QStringLiteral("%1:%2:%3: error: %4\n")
                           .arg(native(path))
                           .arg(p.at.line)
                           .arg(p.at.column)
                           .arg(QString::fromStdString(p.message))
                           .toUtf8()
                           .constData(),
                stderr);
        }
        if (!parsed.problems.empty()) {
            bad = true;
            continue;
        }
        // The questions and the languages start empty and are filled in below from the parsed rows
        // and the chosen languages.
        BankSection section { table, {}, want.title, {} };
        for (const SectionRow &row : parsed.rows)
            section.questions.push_back(
                { row.id, QString::fromStdString(row.question), QString::fromStdString(row.answer) });
        // choose weighs the --language options, by table or by title, against the languages the
        // plan gives the section and the questions themselves, and returns a question and an
        // answer language.
        const decks::SectionLanguages languages = opt.import.languages.choose(
            table, want.title, { want.language, want.answerLanguage }, section.questions);
        section.language = languages.question;
        section.answerLanguage = languages.answer;
        sections.push_back(std::move(section));
    }
    // Any bad file stops the build before the password is asked for or BANK is touched.
    if (bad) {
        complain(QStringLiteral("nothing written: %1 is unchanged").arg(native(bank)));
        return kExitFailed;
    }
    // This happens in a folder without sections.txt whose planned tables all lack their files.
    if (sections.empty()) {
        complain(QStringLiteral("%1: no section files (ParlovaA.csv to ParlovaD.csv, or <table>.csv)").arg(native(dir)));
        return kExitFailed;
    }
    // The password is sought only after the inputs are valid, so CSV errors are reported even when
    // no password is set.
    const auto pw = password(opt, bank);
    if (!pw)
        return kExitFailed;
    try {
        // writeBank reports a failure by throwing AppError, which is printed here and exits with
        // status 1.
        writeBank(bank, *pw, sections, plan->identity);
    } catch (const AppError &e) {
        complain(e.description());
        return kExitFailed;
    }

    QStringList summary;
    for (BankSection &s : sections) {
        std::vector<QuestionRecord> rows;
        // checkSection expects the IDs in ascending order, and rows may come from the CSV in any
        // order, so they are sorted by their numeric ID first. A duplicate, as in 1, 1, 2, then
        // shows up as the second row having ID 1.
        std::sort(s.questions.begin(), s.questions.end(),
            [](const BankQuestion &a, const BankQuestion &b) { return a.id < b.id; });
        for (const BankQuestion &q : s.questions)
            rows.push_back({ QString::number(q.id), q.question, q.answer });
        summary << QStringLiteral("%1 %2").arg(s.table).arg(s.questions.size());
        // Only tables in sectionTables() get the 40-question warning. These findings are printed
        // as warnings whatever their kind, and the build still exits with 0.
        for (const Finding &f : checkSection(rows, sectionTables().contains(s.table)))
            complain(QStringLiteral("%1: %2: warning: %3").arg(native(bank), s.table, f.text));
    }
    out(QStringLiteral("built %1: %2").arg(native(bank), summary.join(u", ")));
    return kExitOk;
}

// Returns null after the reason is printed, whether the password is missing or the bank will not
// open, so callers just return kExitFailed.
std::unique_ptr<QuestionBank> openBank(const Options &opt)
{
    const QString file = opt.args.value(1);
    const auto pw = password(opt, file);
    if (!pw)
        return nullptr;
    try {
        return QuestionBank::open(file, *pw);
    } catch (const AppError &e) {
        complain(e.description());
        return nullptr;
    }
}

int list(const Options &opt)
{
    const auto bank = openBank(opt);
    if (!bank)
        return kExitFailed;
    try {
        // A bank that carries a description lists every section it names; otherwise only the
        // sections whose table exists are printed.
        for (const SectionInfo &s : bank->info().sections)
            if (bank->info().described || bank->tableKind(s.table) != untrusted::TableKind::Missing)
                out(QStringLiteral("%1 %2 %3 %4")
                        .arg(s.table)
                        .arg(bank->readSection(s.table).size())
                        .arg(languagePairText(s.language, s.answerLanguage), s.title));
    } catch (const AppError &e) {
        complain(e.description());
        return kExitFailed;
    }
    return kExitOk;
}

int exportBank(const Options &opt)
{
    const QString file = opt.args.value(1);
    const QString target = opt.args.value(2);
    // Checked before the password is sought, so this combination is a usage error (status 2) even
    // when no password is set.
    if (opt.withProgress && opt.format != decks::ExportFormat::AnkiPackage) {
        complain(QStringLiteral("--with-progress needs --format apkg: CSV and TSV files have no place for it"));
        return kExitUsage;
    }
    const auto pw = password(opt, file);
    if (!pw)
        return kExitFailed;
    // The progress store is listed as an input even without --with-progress, so no export can
    // replace it.
    const QStringList inputs { file, settingsFile(opt, file), learning::ProgressStore::defaultPath() };

    // The whole bank is read before anything is written, so a bank that
    // fails anywhere leaves the target as it was.
    decks::ExportedBank bank;
    try {
        // An empty progress path means readBankForExport reads no progress.
        bank = readBankForExport(
            file, *pw, opt.withProgress ? learning::ProgressStore::defaultPath() : QString());
    } catch (const decks::ExportError &e) {
        complain(e.message);
        complain(QStringLiteral("nothing written to %1").arg(native(target)));
        return kExitFailed;
    }
    try {
        if (opt.format == decks::ExportFormat::AnkiPackage) {
            // The package is a single file, so only its path is checked against the inputs.
            if (writesOverInput(target, inputs))
                return kExitFailed;
            // The current time in milliseconds is passed to writeAnkiPackage for the package.
            decks::writeAnkiPackage(bank, target, QDateTime::currentMSecsSinceEpoch());
            int notes = 0, graded = 0;
            for (const decks::ExportedSection &s : bank.sections) {
                notes += int(s.questions.size());
                for (const decks::ExportedQuestion &q : s.questions)
                    graded += q.progress ? 1 : 0;
            }
            out(opt.withProgress
                    ? QStringLiteral("%1 %2 notes in %3 decks, %4 with progress")
                          .arg(native(target))
                          .arg(notes)
                          .arg(bank.sections.size())
                          .arg(graded)
                    : QStringLiteral("%1 %2 notes in %3 decks").arg(native(target)).arg(notes).arg(bank.sections.size()));
            return kExitOk;
        }
        // Every path the folder export would write is checked before any is written, so a refusal
        // leaves OUT as it was.
        for (const QString &path : decks::questionFolderFiles(bank, target, opt.format))
            if (writesOverInput(path, inputs))
                return kExitFailed;
        for (const decks::WrittenFile &w : decks::writeQuestionFolder(bank, target, opt.format))
            out(QStringLiteral("%1 %2").arg(native(w.path)).arg(w.questions));
    } catch (const decks::ExportError &e) {
        complain(e.message);
        return kExitFailed;
    }
    return kExitOk;
}

// The password is found from BANK's folder, and every operand after BANK is passed to runImport as
// a source.
int importCommand(const Options &opt)
{
    const QString bank = opt.args.value(1);
    const auto pw = password(opt, bank);
    if (!pw)
        return kExitFailed;
    return runImport(bank, opt.args.mid(2), opt.import, *pw, opt.history);
}

int check(const Options &opt)
{
    const auto bank = openBank(opt);
    if (!bank)
        return kExitFailed;
    const QString name = native(opt.args.value(1));
    bool failed = false;
    try {
        for (const SectionInfo &section : bank->info().sections) {
            const QString &table = section.table;
            // A section named in the bank whose table is absent cannot be read, so it is reported
            // and skipped.
            if (bank->tableKind(table) == untrusted::TableKind::Missing) {
                // The window opens Section A at start; the others only on request.
                const bool first = table == bank->info().sections.front().table;
                // failed gathers every error across all sections, so all of them are printed
                // before the exit status is decided.
                failed |= first;
                complain(QStringLiteral("%1: %2: %3: the section is missing")
                             .arg(name, table, first ? QStringLiteral("error") : QStringLiteral("warning")));
                continue;
            }
            const auto rows = bank->readSection(table);
            const auto found = checkSection(rows, sectionTables().contains(table));
            for (const Finding &f : found) {
                failed |= f.error;
                complain(QStringLiteral("%1: %2: %3: %4")
                             .arg(name, table, f.error ? QStringLiteral("error") : QStringLiteral("warning"),
                                 f.text));
            }
            // An ok line is printed only for a section with no findings at all, warnings included.
            if (found.empty())
                out(QStringLiteral("%1 %2 ok").arg(table).arg(rows.size()));
        }
    } catch (const AppError &e) {
        complain(e.description());
        return kExitFailed;
    }
    return failed ? kExitFailed : kExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    // Temporary files (an unpacked collection, a bank being written) go
    // with the run, however it ends; a run that died leaves its folder to
    // this one.
    temporary::cleanUpOnSignals();
    // Run folders left by runs that died are removed here, before this run makes its own.
    temporary::removeAbandonedRunFolders();
    // Its destructor runs on every return from main, whether the run succeeds or fails or stops on
    // a usage error, so the run's folder is removed each time.
    struct RemoveRunFolder {
        ~RemoveRunFolder() { temporary::removeRunFolder(); }
    } removeRunFolder;

    Options opt;
    // Options and operands may be mixed in any order; anything that is not an option is added to
    // args in order.
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            std::fputs(kHelp, stdout);
            return kExitOk;
        }
        if (a == QLatin1String("--ini")) {
            // The next argument is taken as the file name and skipped by the loop; a trailing
            // --ini with nothing after it is a usage error.
            if (++i == argc) {
                complain(QStringLiteral("--ini needs a file name"));
                return kExitUsage;
            }
            opt.ini = QString::fromLocal8Bit(argv[i]);
        } else if (a.startsWith(QLatin1String("--ini="))) {
            // mid(6) drops the six characters of "--ini=", so --ini=a.ini gives a.ini.
            opt.ini = a.mid(6);
        } else if (a == QLatin1String("--with-progress")) {
            opt.withProgress = true;
        } else if (a == QLatin1String("--format") || a.startsWith(QLatin1String("--format="))) {
            QString value;
            if (a.startsWith(QLatin1String("--format="))) {
                // mid(9) drops the nine characters of "--format=".
                value = a.mid(9);
            } else if (++i == argc) {
                complain(QStringLiteral("--format needs csv, tsv or apkg"));
                return kExitUsage;
            } else {
                value = QString::fromLocal8Bit(argv[i]);
            }
            if (value == QLatin1String("csv"))
                opt.format = decks::ExportFormat::CsvFolder;
            else if (value == QLatin1String("tsv"))
                opt.format = decks::ExportFormat::TsvFolder;
            else if (value == QLatin1String("apkg"))
                opt.format = decks::ExportFormat::AnkiPackage;
            else {
                complain(QStringLiteral("--format %1: not one of csv, tsv, apkg").arg(value));
                return kExitUsage;
            }
        } else if (const int used = parseImportOption(argc, argv, i, opt.import, opt.history); used != 0) {
            if (used < 0)
                return kExitUsage;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            complain(QStringLiteral("unknown option %1 (see --help)").arg(a));
            return kExitUsage;
        } else {
            opt.args << a;
        }
    }

    struct Command {
        const char *name;
        // A positive number is the exact count of operands; a negative -n means at least n.
        int operands;
        int (*run)(const Options &);
    };
    static const Command commands[] = { { "build", 2, build }, { "export", 2, exportBank }, { "list", 1, list },
        { "check", 1, check }, { "import", -2, importCommand } };
    // Called with no command, the help goes to stderr and the status is 2.
    if (opt.args.isEmpty()) {
        std::fputs(kHelp, stderr);
        return kExitUsage;
    }
    for (const Command &c : commands) {
        if (opt.args.front() == QLatin1String(c.name)) {
            // import (-2) needs at least three args: its name, BANK and one SOURCE. build (2)
            // needs exactly three: its name, BANK and DIR.
            if (c.operands < 0 ? opt.args.size() < 1 - c.operands : opt.args.size() != c.operands + 1) {
                complain(QStringLiteral("%1 takes %2 (see --help)")
                             .arg(opt.args.front(),
                                 c.operands < 0        ? QStringLiteral("BANK SOURCE...")
                                     : c.operands == 1 ? QStringLiteral("BANK")
                                     : opt.args.front() == QLatin1String("export") ? QStringLiteral("BANK OUT")
                                                       : QStringLiteral("BANK DIR")));
                return kExitUsage;
            }
            return c.run(opt);
        }
    }
    // A first operand that names no command is a usage error, even when the options before it were
    // valid.
    complain(QStringLiteral("unknown command %1 (see --help)").arg(opt.args.front()));
    return kExitUsage;
}
