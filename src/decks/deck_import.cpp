/*
 * Reads question files into sections and writes them as a new bank, or as an update of the bank an
 * earlier import of the same notes produced. readSources walks the given files and folders and
 * hands each to the text-table or package reader, which add questions through addQuestion under
 * ImportRun's limits. It then names, titles and assigns languages to the non-empty sections and
 * makes note identities unique. importToBank looks among candidate banks for an earlier import,
 * maps the sections onto it with updateSections when one matches, and calls writeBank.
 * ImportControl is the state shared with the caller: a lock-guarded progress record and a cancel
 * flag that ImportRun turns into ImportCancelled at its checkpoints.
 */
#include "decks/deck_import.h"

#include "bank/bank_limits.h"
#include "bank/question_identity.h"
#include "decks/field_text.h"
#include "decks/import_internal.h"
#include "decks/import_limits.h"
#include "decks/language_guess.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <map>
#include <optional>

namespace parlova::decks {

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void fail(const QString &file, const QString &cause)
{
    throw ImportError { file, cause };
}

// Suffixes compare lower-cased, so "Words.CSV" counts; ".txt" files are read as tables too.
bool isTextTable(const QFileInfo &info)
{
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("csv") || suffix == QLatin1String("tsv") || suffix == QLatin1String("txt");
}

bool isPackage(const QFileInfo &info)
{
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("apkg") || suffix == QLatin1String("colpkg");
}

} // namespace

QString ImportError::message() const
{
    return QStringLiteral("%1: %2").arg(native(file), cause);
}

// Accepts "ru/en" for every section or "Title=ru/en" for one; the last '=' splits, so a section
// name holding '=' stays whole. A value that does not parse changes nothing and returns false; a
// later value for all sections replaces an earlier one.
bool LanguageChoice::add(const QString &value)
{
    const qsizetype eq = value.lastIndexOf(u'=');
    SectionLanguages given;
    if (!parseLanguagePair(eq < 0 ? value : value.mid(eq + 1), &given.question, &given.answer))
        return false;
    if (eq < 0)
        all = given;
    else
        perSection.emplace_back(value.left(eq), given);
    return true;
}

// Chooses in a fixed order: the first per-section entry naming the title or table
// (case-insensitive), then the choice for all sections, then what the source stated, and only then
// a guess from the text. A guessed answer language equal to the question language is cleared, so a
// one-language section gets no answer language.
SectionLanguages LanguageChoice::choose(const QString &table, const QString &title,
    const SectionLanguages &fallback, const std::vector<BankQuestion> &questions) const
{
    for (const auto &[section, given] : perSection)
        if (section.compare(title, Qt::CaseInsensitive) == 0 || section.compare(table, Qt::CaseInsensitive) == 0)
            return given;
    if (!all.question.isEmpty())
        return all;
    if (!fallback.question.isEmpty())
        return fallback;
    QStringList asked;
    QStringList answered;
    for (const BankQuestion &q : questions) {
        asked << q.question;
        answered << q.answer;
    }
    SectionLanguages guessed;
    guessed.question = guessLanguage(asked);
    guessed.answer = guessLanguage(answered, guessed.question);
    if (guessed.answer == guessed.question)
        guessed.answer.clear();
    return guessed;
}

QStringList ImportReport::lines() const
{
    QStringList out;
    const auto plural = [](qint64 n, const char *one, const char *many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    // The update line appears only when importToBank matched an earlier bank; the quoted gone
    // questions end with "; ..." when more went than are quoted.
    if (update.updated) {
        out << QStringLiteral(
            "Updated the bank imported before: %1 kept (%2 with changed text), %3 added, %4 gone.")
                   .arg(plural(update.kept, "question", "questions"))
                   .arg(update.changed)
                   .arg(update.added)
                   .arg(update.gone);
        if (!update.goneExamples.isEmpty())
            out << QStringLiteral("Gone: %1%2")
                       .arg(update.goneExamples.join(QStringLiteral("; ")),
                           update.gone > update.goneExamples.size() ? QStringLiteral("; ...") : QString());
    }
    out << QStringLiteral("%1 section%2, %3 question%4")
               .arg(sections.size())
               .arg(sections.size() == 1 ? "" : "s")
               .arg(questions)
               .arg(questions == 1 ? "" : "s");
    for (const ImportedSection &s : sections)
        out << QStringLiteral("  %1 %2 %3 %4 (from %5)")
                   .arg(s.section.table)
                   .arg(s.section.questions.size())
                   .arg(languagePairText(s.section.language, s.section.answerLanguage), s.section.title,
                       QFileInfo(s.source).fileName());
    // Skips are counted per reason; their sum chooses between the single "none skipped" line and a
    // heading with one line per reason.
    qint64 skippedTotal = 0;
    for (const qint64 n : skipped)
        skippedTotal += n;
    if (skippedTotal == 0) {
        out << QStringLiteral("No notes or rows skipped.");
    } else {
        // The same %2 fills both plural endings, e.g. "Skipped 3 notes or rows:".
        out << QStringLiteral("Skipped %1 note%2 or row%2:").arg(skippedTotal).arg(skippedTotal == 1 ? "" : "s");
        for (auto it = skipped.constBegin(); it != skipped.constEnd(); ++it)
            out << QStringLiteral("  %1 with %2").arg(it.value()).arg(it.key());
    }
    if (!leftOut.isEmpty())
        out << QStringLiteral("Left out, as no question of %1 was left: %2")
                   .arg(leftOut.size() == 1 ? QStringLiteral("it") : QStringLiteral("theirs"), leftOut.join(u", "));
    out << QStringLiteral("Media dropped: %1 sound and picture reference%2 in the text").arg(mediaDropped).arg(mediaDropped == 1 ? "" : "s")
            + (mediaFiles > 0 ? QStringLiteral("; %1 media file%2 in the packages not imported.").arg(mediaFiles).arg(mediaFiles == 1 ? "" : "s")
                              : QStringLiteral("."));
    // The review history line is written only when any entry was met, and each group of left-out
    // entries is added only when it has some.
    const qint64 entries
        = qint64(history.grades.size()) + history.notGrades + history.missingCards + history.otherCards;
    if (entries > 0) {
        QString line = QStringLiteral("Review history: %1 for the questions")
                           .arg(plural(qint64(history.grades.size()), "grade", "grades"));
        if (history.notGrades > 0)
            line += QStringLiteral("; %1 that %2 no grade (set by hand, rescheduled or crammed) left out")
                        .arg(plural(history.notGrades, "entry", "entries"),
                            QLatin1String(history.notGrades == 1 ? "is" : "are"));
        if (history.otherCards > 0)
            line += QStringLiteral("; %1 of cards that made no question left out")
                        .arg(plural(history.otherCards, "entry", "entries"));
        if (history.missingCards > 0)
            line += QStringLiteral("; %1 naming cards the package does not hold")
                        .arg(plural(history.missingCards, "entry", "entries"));
        out << line + u'.';
    }
    return out;
}

// Counts the bytes the text would take as UTF-8 without converting it: "aé€" gives 1 + 2 + 3 = 6,
// and a character outside the BMP, held as two surrogates, gives 2 + 2 = 4.
qint64 utf8Length(QStringView text)
{
    qint64 n = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair is four bytes: two for each half.
        n += u < 0x80 ? 1 : u < 0x800 ? 2 : QChar::isSurrogate(u) ? 2 : 3;
    }
    return n;
}

// The lock lets the worker write the whole record while another thread reads it, never half of it.
ImportControl::Progress ImportControl::progress() const
{
    std::lock_guard guard(lock_);
    return progress_;
}

void ImportControl::setProgress(const Progress &progress)
{
    std::lock_guard guard(lock_);
    progress_ = progress;
}

ImportRun::ImportRun(const ImportOptions &options, ImportControl *control)
    : options(options)
    , control_(control)
{
}

bool ImportRun::cancelled() const
{
    // Without a control the run can never be cancelled.
    return control_ && control_->cancelled();
}

void ImportRun::checkCancelled() const
{
    if (cancelled())
        throw ImportCancelled {};
}

// Every progress report is also a cancellation point and throws ImportCancelled when cancel was
// asked. A total of zero or less gives a fraction of -1; otherwise done/total is clamped to 0..1,
// so 300 of 1200 bytes reports 0.25.
void ImportRun::progress(const QString &file, qint64 done, qint64 total)
{
    checkCancelled();
    if (control_)
        control_->setProgress({ file, total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : -1.0, false });
}

// Checks, before anything is added, that `questions` more questions with `textBytes` of UTF-8 fit
// the section's row and byte limits, the import's total count and its memory estimate. It throws
// ImportError naming the section's source at the first limit exceeded and changes nothing itself.
void ImportRun::checkRoom(const RawSection &section, qint64 questions, qint64 textBytes, const QString &what) const
{
    // "<what> would make 4545 questions of about 60 KB each (266 MB) in
    // "Deck", more than ..."; without `what`, ""Deck" would hold more than ...".
    const auto cause = [&](const QString &limit, bool bytes) {
        if (what.isEmpty())
            return QStringLiteral("\"%1\" would hold more than %2, the most a section may hold").arg(section.title, limit);
        // The byte form shows the average in KB and the total in MB, both rounded down by shifts;
        // the max with 1 keeps the average from dividing by zero.
        const QString made = bytes
            ? QStringLiteral("%1 questions of about %2 KB each (%3 MB)")
                  .arg(questions)
                  .arg((textBytes / std::max<qint64>(questions, 1)) >> 10)
                  .arg(textBytes >> 20)
            : QStringLiteral("%1 questions").arg(questions);
        return QStringLiteral("%1 would make %2 in \"%3\", more than the %4 a section may hold")
            .arg(what, made, section.title, limit);
    };
    if (qint64(section.questions.size()) + questions > bank_limits::kSectionRows)
        fail(section.source, cause(QStringLiteral("%1 questions").arg(bank_limits::kSectionRows), false));
    if (section.textBytes + textBytes > bank_limits::kSectionBytes)
        fail(section.source, cause(QStringLiteral("%1 MB of text").arg(bank_limits::kSectionBytes >> 20), true));
    if (questions_ + questions > limits::kMaxQuestions)
        fail(section.source, QStringLiteral("more than %1 questions in all").arg(limits::kMaxQuestions));
    // Two bytes a character as held, at most two per byte of UTF-8.
    if (heldBytes_ + 2 * textBytes + questions * limits::kQuestionBytes > limits::kMaxHeldBytes)
        fail(section.source,
            QStringLiteral("the questions read so far would need more than %1 MB of memory, the most an import may "
                           "hold")
                .arg(limits::kMaxHeldBytes >> 20));
}

// Meant to follow a checkRoom that passed for the same bytes: it adds them to the section, counts
// one question, and estimates memory from the UTF-16 length plus a fixed cost per question.
void ImportRun::charge(RawSection &section, qint64 textBytes, qint64 chars)
{
    section.textBytes += textBytes;
    ++questions_;
    heldBytes_ += 2 * chars + limits::kQuestionBytes;
}

// Reasons are told apart by the address of the string, not its text, so callers pass long-lived
// constants such as skip::LongField; countSkipped merges them by text later.
void ImportRun::skip(const QString &reason)
{
    for (auto &[known, count] : skipped_) {
        if (known == &reason) {
            ++count;
            return;
        }
    }
    skipped_.emplace_back(&reason, 1);
}

// Moves the counts into report.skipped by reason text and empties the list, so a second call adds
// nothing twice.
void ImportRun::countSkipped()
{
    for (const auto &[reason, count] : skipped_)
        report.skipped[*reason] += count;
    skipped_.clear();
}

namespace {

// Empty or white space alone, as QString::trimmed sees it, without a copy.
bool isBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

// Checks run in rising cost: character counts, then blankness, then UTF-8 length against the
// bank's field limit, so a field too long by either measure counts as LongField. A skipped pair
// returns false; a pair that passes but overflows a limit throws from checkRoom. Questions are
// numbered from 1 in the order added.
bool addQuestion(ImportRun &run, RawSection &section, const QString &question, const QString &answer)
{
    // A bank refuses to read a longer field (bank_limits.h), so none is written.
    if (question.size() > limits::kMaxFieldChars || answer.size() > limits::kMaxFieldChars) {
        run.skip(skip::LongField);
        return false;
    }
    if (isBlank(question)) {
        run.skip(skip::EmptyQuestion);
        return false;
    }
    if (isBlank(answer)) {
        run.skip(skip::NoAnswer);
        return false;
    }
    const qint64 questionBytes = utf8Length(question);
    const qint64 answerBytes = utf8Length(answer);
    if (questionBytes > bank_limits::kFieldBytes || answerBytes > bank_limits::kFieldBytes) {
        run.skip(skip::LongField);
        return false;
    }
    run.checkRoom(section, 1, questionBytes + answerBytes);
    run.charge(section, questionBytes + answerBytes, question.size() + answer.size());
    section.questions.push_back({ qint64(section.questions.size()) + 1, question, answer });
    return true;
}

// Every source is read before any section is named, so limits and skip counts cover them all.
// Fails on an empty list, a missing path, or a folder with no importable files or too many.
ImportReport readSources(const QStringList &sources, const ImportOptions &options, ImportControl *control)
{
    ImportRun run(options, control);
    ImportReport &report = run.report;
    std::vector<RawSection> raw;
    if (sources.isEmpty())
        fail(QString(), QStringLiteral("nothing to import"));
    const auto readFile = [&](const QString &file, bool fromFolder) {
        // Reported with an unknown total before the reader starts, which also stops the run here
        // when cancel was asked.
        run.progress(file, 0, -1);
        const QFileInfo info(file);
        if (isPackage(info)) {
            readAnkiPackage(file, run, raw);
        } else if (isTextTable(info)) {
            readTextTable(file, run, raw);
        } else if (!fromFolder) {
            // A package under another name still starts as a zip.
            QFile f(file);
            // A file that cannot be opened or does not start with the zip signature falls to the
            // error below.
            if (f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("PK\x03\x04", 4))
                readAnkiPackage(file, run, raw);
            else
                fail(file, QStringLiteral("not a kind of file that can be imported (CSV, TSV, .apkg or .colpkg)"));
        }
        // Checked after each file, so a file that brings the sections over the limit is the one
        // named.
        if (qsizetype(raw.size()) > bank_limits::kMaxSections)
            fail(file, QStringLiteral("more than %1 sections").arg(bank_limits::kMaxSections));
    };
    for (const QString &source : sources) {
        const QFileInfo info(source);
        if (!info.exists())
            fail(source, QStringLiteral("file not found"));
        if (info.isDir()) {
            // Only the folder's own files with these suffixes are taken, sorted by name;
            // subfolders are not searched.
            const QFileInfoList files = QDir(source).entryInfoList(
                { QStringLiteral("*.csv"), QStringLiteral("*.tsv"), QStringLiteral("*.txt"),
                    QStringLiteral("*.apkg"), QStringLiteral("*.colpkg") },
                QDir::Files | QDir::Readable, QDir::Name);
            if (files.size() > limits::kMaxFolderFiles)
                fail(source, QStringLiteral("more than %1 files to import").arg(limits::kMaxFolderFiles));
            if (files.isEmpty())
                fail(source, QStringLiteral("the folder holds no CSV, TSV or Anki files"));
            for (const QFileInfo &f : files)
                readFile(f.filePath(), true);
        } else {
            readFile(source, false);
        }
    }

    run.countSkipped();
    for (RawSection &s : raw) {
        run.checkCancelled();
        // A section that kept no question is named in the report and gets no table, so the table
        // numbers stay unbroken.
        if (s.questions.empty()) {
            report.leftOut << QStringLiteral("\"%1\" (from %2)").arg(s.title, QFileInfo(s.source).fileName());
            continue;
        }
        if (int(report.sections.size()) == bank_limits::kMaxSections)
            fail(s.source, QStringLiteral("more than %1 sections").arg(bank_limits::kMaxSections));
        ImportedSection out;
        out.source = s.source;
        // Tables are Section1, Section2, ... in the order the kept sections were read; titles are
        // cut to the bank's limit before languages are chosen by them.
        out.section.table = QStringLiteral("Section%1").arg(report.sections.size() + 1);
        out.section.title = s.title.left(bank_limits::kMaxTitle);
        const SectionLanguages languages
            = options.languages.choose(out.section.table, out.section.title, s.stated, s.questions);
        out.section.language = languages.question;
        out.section.answerLanguage = languages.answer;
        out.section.questions = std::move(s.questions);
        // One bank named by every section is the bank the package came from.
        if (report.sections.empty())
            report.sourceBankIdentity = s.statedBank;
        else if (report.sourceBankIdentity != s.statedBank)
            report.sourceBankIdentity.clear();
        report.questions += qint64(out.section.questions.size());
        report.sections.push_back(std::move(out));
    }
    // Also fails when every section was left out as empty.
    if (report.sections.empty())
        fail(sources.join(QStringLiteral(", ")), QStringLiteral("no questions found to import"));
    // A bank lists each identity once: a note imported twice (the same deck
    // in two packages) keeps its identity once, the later copies get ones
    // derived from it.
    QHash<QString, int> seen;
    for (ImportedSection &s : report.sections) {
        for (BankQuestion &q : s.section.questions) {
            if (q.identity.isEmpty())
                continue;
            // The first occurrence keeps its identity (copies is 0); the second is derived with 1,
            // the third with 2.
            const int copies = seen[q.identity]++;
            if (copies > 0)
                q.identity = derivedQuestionIdentity(QStringLiteral("copy"), q.identity, copies, 0);
        }
    }
    // `report` refers into `run`, so it is moved out rather than copied.
    return std::move(report);
}

namespace {

// A bank an earlier import wrote, as far as an update needs it.
struct EarlierBank {
    QString file;
    BankInfo info;
    std::vector<BankSection> sections; // questions with the identities it lists
    qint64 shared { 0 }; // of its listed identities, those the import brings
    // Identities listed in all of the bank's sections; shared counts those among them the import
    // also brings.
    qint64 listed { 0 };
};

// Questions of the bank that went away, named in the report.
constexpr int kGoneExamples = 3;
// A gone question is quoted with at most this many characters, the last three being "...".
constexpr int kGoneExampleChars = 60;

// The earlier import of the same notes among `candidates`: the bank that
// shares the most identities with the import, when they are most of its
// own or most of the import's. Banks that cannot be read are passed over.
std::optional<EarlierBank> findEarlierImport(const QStringList &candidates, const QString &password,
    const QSet<QString> &identities, ImportControl *control)
{
    std::optional<EarlierBank> best;
    // With no identities in the import no bank can match, so nothing is returned.
    if (identities.isEmpty())
        return best;
    for (const QString &file : candidates) {
        if (control && control->cancelled())
            throw ImportCancelled {};
        EarlierBank bank;
        bank.file = file;
        try {
            const std::unique_ptr<QuestionBank> opened = QuestionBank::open(file, password);
            // Only banks that describe themselves and list question identities can be an earlier
            // import; others are passed over, as are banks that throw AppError while read.
            if (!opened->info().described || !opened->info().listsQuestions)
                continue;
            bank.info = opened->info();
            for (const SectionInfo &info : bank.info.sections) {
                if (!opened->hasTable(info.table))
                    continue;
                BankSection section { info.table, {}, info.title, info.language, info.answerLanguage };
                for (QuestionRecord &r : opened->readSection(info.table)) {
                    if (!r.identity.isEmpty()) {
                        ++bank.listed;
                        bank.shared += identities.contains(r.identity) ? 1 : 0;
                    }
                    section.questions.push_back({ r.id.toLongLong(), std::move(r.question),
                        std::move(r.answer), std::move(r.identity) });
                }
                bank.sections.push_back(std::move(section));
            }
        } catch (const AppError &) {
            continue;
        }
        // A bank qualifies when it shares some identity and the shared ones are at least half of
        // its own or half of the import's: 30 of its 50 passes (60 ≥ 50), 10 of its 50 with an
        // import of 40 fails. The most shared wins; on a tie the earlier candidate stays.
        const bool most = 2 * bank.shared >= bank.listed || 2 * bank.shared >= qint64(identities.size());
        if (bank.shared > 0 && most && (!best || bank.shared > best->shared))
            best = std::move(bank);
    }
    return best;
}

// The import's sections as an update of `earlier`: a section whose title
// the bank has keeps the bank's table; a question found again keeps its
// number where it stays in its section, and new ones are numbered after
// the section's last. What the bank held and the import does not is gone.
BankUpdate updateSections(std::vector<ImportedSection> &sections, const EarlierBank &earlier)
{
    BankUpdate update;
    update.updated = true;
    struct Known {
        const QString *table;
        const BankQuestion *question;
    };
    // `known` ties each identity of the earlier bank to its table and question, pointing into
    // `earlier`, which must outlive this call; lastId holds each table's highest number, and
    // `tables` holds names lower-cased.
    QHash<QString, Known> known;
    QHash<QString, qint64> lastId; // by table
    QSet<QString> tables;
    for (const BankSection &s : earlier.sections) {
        tables.insert(s.table.toLower());
        qint64 &last = lastId[s.table];
        for (const BankQuestion &q : s.questions) {
            last = std::max(last, q.id);
            if (!q.identity.isEmpty())
                known.insert(q.identity, { &s.table, &q });
        }
    }
    QSet<QString> stayed;
    int fresh = 1;
    for (ImportedSection &imported : sections) {
        BankSection &section = imported.section;
        // A section takes the table of the first earlier section with exactly the same title;
        // otherwise the lowest SectionN no table uses, so with Section1 and Section2 taken it
        // becomes Section3.
        const auto same = std::find_if(earlier.sections.begin(), earlier.sections.end(),
            [&](const BankSection &s) { return s.title == section.title; });
        if (same != earlier.sections.end()) {
            section.table = same->table;
        } else {
            while (tables.contains(QStringLiteral("section%1").arg(fresh)))
                ++fresh;
            section.table = QStringLiteral("Section%1").arg(fresh);
        }
        tables.insert(section.table.toLower());
        qint64 &last = lastId[section.table];
        std::vector<std::size_t> renumber;
        QSet<qint64> taken;
        for (std::size_t i = 0; i < section.questions.size(); ++i) {
            BankQuestion &q = section.questions[i];
            const auto found = q.identity.isEmpty() ? known.constEnd() : known.constFind(q.identity);
            if (found == known.constEnd()) {
                ++update.added;
                renumber.push_back(i);
                continue;
            }
            ++update.kept;
            stayed.insert(q.identity);
            if (found->question->question != q.question || found->question->answer != q.answer)
                ++update.changed;
            // A found question keeps its number only in the same table and only once in this
            // section; otherwise it is renumbered like a new one.
            if (*found->table == section.table && !taken.contains(found->question->id)) {
                q.id = found->question->id;
                taken.insert(q.id);
            } else {
                renumber.push_back(i);
            }
        }
        // New numbers start after the table's highest, so no earlier number is reused: with 1..5
        // earlier and 3 gone, a new question gets 6, not 3. The sort then restores number order.
        for (const std::size_t i : renumber)
            section.questions[i].id = ++last;
        std::sort(section.questions.begin(), section.questions.end(),
            [](const BankQuestion &a, const BankQuestion &b) { return a.id < b.id; });
    }
    // Earlier questions without an identity can never be matched, so they always count as gone.
    for (const BankSection &s : earlier.sections) {
        for (const BankQuestion &q : s.questions) {
            if (!q.identity.isEmpty() && stayed.contains(q.identity))
                continue;
            ++update.gone;
            if (update.goneExamples.size() < kGoneExamples) {
                QString text = q.question.simplified();
                // A 100-character question is quoted as its first 57 characters and "...".
                if (text.size() > kGoneExampleChars)
                    text = text.left(kGoneExampleChars - 3) + QStringLiteral("...");
                update.goneExamples << u'"' + text + u'"';
            }
        }
    }
    return update;
}

} // namespace

ImportReport importToBank(const QString &bank, const QString &password, const QStringList &sources,
    const ImportOptions &options, ImportControl *control, const QStringList &earlierImports)
{
    // Reading may throw ImportError or ImportCancelled before any bank is touched.
    ImportReport report = readSources(sources, options, control);
    // Once reading is over, progress is reported with no file, an unknown fraction and the flag
    // set; after the bank is chosen it is reported again naming it.
    if (control)
        control->setProgress({ {}, -1, true });

    QSet<QString> identities;
    for (const ImportedSection &s : report.sections)
        for (const BankQuestion &q : s.section.questions)
            if (!q.identity.isEmpty())
                identities.insert(q.identity);
    QStringList candidates;
    // The target is a candidate only when it already exists as a file; an entry of earlierImports
    // with the target's absolute path is dropped.
    if (QFileInfo(bank).isFile())
        candidates << bank;
    for (const QString &file : earlierImports)
        if (QFileInfo(file).absoluteFilePath() != QFileInfo(bank).absoluteFilePath())
            candidates << file;
    // When an earlier import matches, the result is written over that bank with its identity and
    // numbering, whatever `bank` named. Otherwise it goes to `bank` with the identity every
    // section named, or a new one.
    if (const std::optional<EarlierBank> earlier
        = findEarlierImport(candidates, password, identities, control)) {
        report.bank = earlier->file;
        report.bankIdentity = earlier->info.identity;
        report.update = updateSections(report.sections, *earlier);
    } else {
        report.bank = bank;
        report.bankIdentity = report.sourceBankIdentity.isEmpty() ? newBankIdentity() : report.sourceBankIdentity;
    }
    if (control)
        control->setProgress({ report.bank, -1, true });

    // The questions move into the bank's sections for the writing and back
    // into the report after, so they are never held twice.
    std::vector<BankSection> sections;
    sections.reserve(report.sections.size());
    for (ImportedSection &s : report.sections)
        sections.push_back(std::move(s.section));
    {
        // The guard moves the questions back into the report on every way out of the block, a
        // normal end or an exception from writeBank.
        const auto giveBack = qScopeGuard([&] {
            for (std::size_t i = 0; i < sections.size(); ++i)
                report.sections[i].section = std::move(sections[i]);
        });
        try {
            // writeBank is given a callback that tells whether cancel was asked; without a control
            // it always answers no.
            writeBank(report.bank, password, sections, report.bankIdentity,
                [control] { return control && control->cancelled(); });
        } catch (const AppError &e) {
            // A cancel reported by writeBank becomes ImportCancelled, so callers meet one kind of
            // cancel from reading and writing alike.
            if (e.number() == err::Cancelled)
                throw ImportCancelled {};
            throw;
        }
    }
    return report;
}

QString importFilter()
{
    // Lists the same suffixes readSources accepts by name.
    return QStringLiteral("Questions (*.csv *.tsv *.txt *.apkg *.colpkg)");
}

} // namespace parlova::decks
