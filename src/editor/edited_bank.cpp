/*
 * Builds the editor's in-memory copy of a bank and turns it back into what is written. Reading
 * opens the bank, looks up the learner's progress, then fills each section's questions in parallel
 * slices: numeric ID, text with its folded copy, listed or derived identity, and knowledge.
 * Writing goes through sectionsToWrite, which gives IDs that rise through each section, then
 * writeBank, which reports each question written. takeWrittenIds copies those IDs back afterwards.
 * The problem functions check fields, titles and language text for the window, as do
 * freeSectionTable and questionsWithProgress.
 */
#include "editor/edited_bank.h"

#include "bank/bank_limits.h"
#include "bank/question_identity.h"
#include "editor/learner_progress.h"
#include "learning/progress_key.h"
#include "platform/errors.h"

#include <QLocale>
#include <QSet>
#include <algorithm>
#include <thread>

namespace parlova::editor {

namespace {

// Below this many questions a section is read on one thread; above it on up
// to kMaxThreads.
constexpr std::size_t kRowsPerThread = 2000;
constexpr std::size_t kMaxThreads = 4;

// True for all three combining-mark categories; foldForSearch drops such characters once
// decomposition has split them off a letter.
bool isMark(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// Formatted with English digit grouping whatever the system locale is, so 70000 reads "70,000" in
// the message.
QString bytesText(qsizetype bytes)
{
    return QLocale(QLocale::English).toString(qlonglong(bytes));
}

QString fieldProblem(const QString &text, const QString &field)
{
    // The limit is on UTF-8 bytes, not characters: a Cyrillic letter takes two bytes, so "да"
    // counts as 4.
    const qsizetype bytes = text.toUtf8().size();
    if (bytes > bank_limits::kFieldBytes)
        return QStringLiteral("The %1 is %2 bytes long; at most %3 fit.")
            .arg(field, bytesText(bytes), bytesText(bank_limits::kFieldBytes));
    // An empty string means the field fits.
    return {};
}

} // namespace

QString foldForSearch(const QString &text)
{
    // Decomposition works letter by letter, and the marks it splits off
    // are dropped, so only the letters past ASCII need it: most text of
    // most banks is ASCII, and a bank of 100,000 questions opens that much
    // sooner than with the whole text normalized.
    QString folded;
    // Reserving the input's size fits the ASCII case exactly; decomposed text may grow past it.
    folded.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype k = 0; k < size; ++k) {
        const QChar c = text[k];
        const char16_t u = c.unicode();
        // ASCII path: only A to Z change, so "Q?" becomes "q?" with no normalization call at all.
        if (u < 0x80) {
            folded.append(u >= 'A' && u <= 'Z' ? QChar(u + ('a' - 'A')) : c);
            continue;
        }
        // A valid surrogate pair is normalized as one code point. A lone surrogate is passed on by
        // itself.
        const qsizetype length = c.isHighSurrogate() && k + 1 < size && text[k + 1].isLowSurrogate() ? 2 : 1;
        // The NFKD form of "É" is "E" followed by a combining acute. The mark is dropped below and
        // "E" folds to "e".
        const QString decomposed = text.mid(k, length).normalized(QString::NormalizationForm_KD);
        // Skips the low surrogate already consumed as part of the pair.
        k += length - 1;
        for (qsizetype d = 0; d < decomposed.size(); ++d) {
            const QChar part = decomposed[d];
            // Decomposition can yield characters beyond the BMP, as pairs. They are joined, then
            // tested and folded as one code point.
            if (part.isHighSurrogate() && d + 1 < decomposed.size()) {
                const char32_t point = QChar::surrogateToUcs4(part, decomposed[d + 1]);
                ++d;
                const QChar::Category category = QChar::category(point);
                if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
                    || category == QChar::Mark_Enclosing)
                    continue;
                // Case-folds the whole code point, then splits it back into two UTF-16 units.
                const char32_t lower = QChar::toCaseFolded(point);
                folded.append(QChar::highSurrogate(lower));
                folded.append(QChar::lowSurrogate(lower));
                continue;
            }
            // BMP parts: marks are dropped, and everything else is case-folded one character at a
            // time.
            if (!isMark(part))
                folded.append(part.toCaseFolded());
        }
    }
    return folded;
}

QString foldQuestion(const QString &question, const QString &answer)
{
    // The two folded texts are joined with one U+001F between them, so a search for text spanning
    // the join would need that character.
    return foldForSearch(question) + QChar(0x1f) + foldForSearch(answer);
}

void setQuestionText(EditedQuestion &q, const QString &question, const QString &answer)
{
    q.question = question;
    q.answer = answer;
    // The folded copy goes stale unless every text change goes through here; the search reads only
    // `folded`.
    q.folded = foldQuestion(question, answer);
}

EditedBank readEditedBank(const QString &file, const QString &password, const QString &progressFile)
{
    // Throws AppError when the bank cannot be opened or decrypted, and nothing is built then.
    const std::unique_ptr<QuestionBank> source = QuestionBank::open(file, password);
    const BankInfo &info = source->info();
    EditedBank bank;
    bank.file = file;
    bank.identity = info.identity;
    // Progress knows the bank by this; questions it lists no identity for
    // derive theirs from it, as everywhere else in the program.
    const QString progressIdentity = learning::bankIdentity(file, info.described ? info.identity : QString());
    // Empty when there is no usable progress; the fill below checks for that before each lookup.
    const KnowledgeOf knowledge = learnerProgress(progressFile, progressIdentity);
    for (const SectionInfo &section : info.sections) {
        const std::vector<QuestionRecord> rows = source->readSection(section.table);
        // The text hash serves the identities derived from it: a bank that
        // lists every identity skips it.
        const bool derives = std::any_of(
            rows.begin(), rows.end(), [](const QuestionRecord &r) { return r.identity.isEmpty(); });
        // Hashes are indexed by row only for rows without an identity. When every row lists one,
        // the vector stays empty and is never read.
        const std::vector<qint64> hashes = derives ? learning::questionTextHashes(rows) : std::vector<qint64>();
        EditedSection edited { section, {} };
        // Sized before the threads start, so each thread writes only its own slots and the vector
        // never reallocates under them.
        edited.questions.resize(rows.size());
        // Folding and deriving cost most of the opening of a large bank:
        // shared among the processors in slices.
        auto fill = [&](std::size_t from, std::size_t to) {
            for (std::size_t k = from; k < to; ++k) {
                const QuestionRecord &row = rows[k];
                EditedQuestion &q = edited.questions[k];
                bool numeric = false;
                // A non-numeric ID becomes 0, like a question made here. sectionsToWrite later
                // gives it the ID after the one before it.
                q.id = row.id.toLongLong(&numeric);
                if (!numeric)
                    q.id = 0;
                setQuestionText(q, row.question, row.answer);
                q.identity = row.identity.isEmpty()
                    ? derivedQuestionIdentity(progressIdentity, section.table, q.id, hashes[k])
                    : row.identity;
                if (knowledge)
                    q.knowledge = knowledge(q.identity);
            }
        };
        // Example: 5000 rows on 8 hardware threads gives 4 threads. hardware_concurrency can
        // return 0, and the clamp turns that into 1.
        const std::size_t threads = rows.size() < kRowsPerThread
            ? 1
            : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads);
        std::vector<std::thread> helpers;
        // Rounds up. For example, 2001 rows on 4 threads gives slices of 501: 0-501, 501-1002,
        // 1002-1503 and 1503-2001. An empty section gives a slice of 0, and nothing is done.
        const std::size_t slice = (rows.size() + threads - 1) / threads;
        // The min() clamps keep the last slices inside the section; a slice may end up short or
        // empty.
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(
                fill, std::min(rows.size(), t * slice), std::min(rows.size(), (t + 1) * slice));
        // The calling thread does the first slice while the helpers run. All helpers are joined
        // before `edited` is moved into the bank.
        fill(0, std::min(rows.size(), slice));
        for (std::thread &helper : helpers)
            helper.join();
        bank.sections.push_back(std::move(edited));
    }
    return bank;
}

std::vector<BankSection> sectionsToWrite(const EditedBank &bank)
{
    std::vector<BankSection> out;
    out.reserve(bank.sections.size());
    for (const EditedSection &section : bank.sections) {
        BankSection s { section.info.table, {}, section.info.title, section.info.language,
            section.info.answerLanguage };
        s.questions.reserve(section.questions.size());
        // IDs rise through the section in the order shown: a question keeps
        // its own where that order allows, so an edit renumbers only what
        // it moved.
        qint64 previous = 0;
        for (const EditedQuestion &q : section.questions) {
            // Example: stored IDs 5, 3, 9, 0 are written as 5, 6, 9, 10. The 3 falls behind 5 and
            // the 0 of a new question falls behind 9.
            const qint64 id = q.id > previous ? q.id : previous + 1;
            s.questions.push_back({ id, q.question, q.answer, q.identity });
            previous = id;
        }
        out.push_back(std::move(s));
    }
    return out;
}

void writeEditedBank(const EditedBank &bank, const QString &file, const QString &password,
    const std::function<void(qint64)> &written, const std::function<bool()> &cancelled)
{
    const std::vector<BankSection> sections = sectionsToWrite(bank);
    // writeBank asks between questions whether to stop: each question
    // asked about is one written.
    qint64 count = 0;
    // Called between questions. Counting the calls gives the number written so far.
    writeBank(file, password, sections, bank.identity, [&] {
        if (written)
            written(++count);
        // Stops the write only when a cancel check was given and it returns true.
        return cancelled && cancelled();
    });
}

void takeWrittenIds(EditedBank &bank, const std::vector<BankSection> &written)
{
    // Pairs sections and questions by position, so `written` must come from this same bank, with
    // nothing added, removed or moved since.
    for (std::size_t s = 0; s < bank.sections.size() && s < written.size(); ++s) {
        std::vector<EditedQuestion> &questions = bank.sections[s].questions;
        for (std::size_t k = 0; k < questions.size() && k < written[s].questions.size(); ++k)
            questions[k].id = written[s].questions[k].id;
    }
}

QString questionProblem(const QString &question)
{
    // A question of only spaces or line breaks counts as empty. An answer may be empty; only its
    // size is checked.
    if (question.trimmed().isEmpty())
        return QStringLiteral("The question is empty.");
    return fieldProblem(question, QStringLiteral("question"));
}

QString answerProblem(const QString &answer)
{
    return fieldProblem(answer, QStringLiteral("answer"));
}

QString titleProblem(const EditedBank &bank, int section, const QString &title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("The section title is empty.");
    // The length is counted in UTF-16 units of the trimmed title.
    if (trimmed.size() > bank_limits::kMaxTitle)
        return QStringLiteral("The section title is %1 characters long; at most %2 fit.")
            .arg(trimmed.size())
            .arg(bank_limits::kMaxTitle);
    // Compares trimmed titles without regard to case. Passing -1 as `section` checks the title
    // against every section, as adding a section does.
    for (int k = 0; k < int(bank.sections.size()); ++k) {
        if (k != section
            && bank.sections[std::size_t(k)].info.title.trimmed().compare(trimmed, Qt::CaseInsensitive) == 0)
            return QStringLiteral("Another section is already called \"%1\".")
                .arg(bank.sections[std::size_t(k)].info.title);
    }
    return {};
}

QString languagesProblem(const QString &text)
{
    QString question;
    QString answer;
    // The same parse is run again when the languages are stored, so what passes here is exactly
    // what gets saved.
    if (!parseLanguagePair(text.trimmed(), &question, &answer))
        return QStringLiteral("\"%1\" is not a language such as \"en\", or two such as \"ru/en\".")
            .arg(text.trimmed());
    return {};
}

QString firstUnwritableQuestion(const EditedBank &bank)
{
    for (const EditedSection &section : bank.sections) {
        for (std::size_t k = 0; k < section.questions.size(); ++k) {
            const EditedQuestion &q = section.questions[k];
            // The answer is checked only when the question passes, so each question reports one
            // problem. The number shown counts from 1.
            QString problem = questionProblem(q.question);
            if (problem.isEmpty())
                problem = answerProblem(q.answer);
            if (!problem.isEmpty())
                return QStringLiteral("Section \"%1\", question %2: %3")
                    .arg(section.info.title)
                    .arg(k + 1)
                    .arg(problem);
        }
    }
    return {};
}

QString freeSectionTable(const EditedBank &bank)
{
    // Compared in lower case, so a table named "section1" also blocks "Section1".
    QSet<QString> taken;
    for (const EditedSection &section : bank.sections)
        taken.insert(section.info.table.toLower());
    // Always ends: the bank has finitely many tables, so some number is free.
    for (int n = 1;; ++n) {
        const QString table = QStringLiteral("Section%1").arg(n);
        if (!taken.contains(table.toLower()))
            return table;
    }
}

int questionsWithProgress(const EditedSection &section)
{
    // Counts every question with a card, whatever its stage. Only Unseen means the learner has no
    // card for it.
    return int(std::count_if(section.questions.begin(), section.questions.end(),
        [](const EditedQuestion &q) { return q.knowledge != Knowledge::Unseen; }));
}

} // namespace parlova::editor
