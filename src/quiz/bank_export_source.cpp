#include "quiz/bank_export_source.h"

#include "bank/question_bank.h"
#include "bank/question_identity.h"
#include "learning/progress_key.h"
#include "learning/progress_store.h"
#include "learning/sqlite_statement.h"
#include "platform/errors.h"

#include <QFileInfo>
#include <QHash>

namespace parlova {

namespace {

using learning::Statement;

// The one place that knows how the progress file keys a question's history
// (by the question's identity). It reads every card and grade of the bank
// and hands back a lookup from a question's identity to them.
class BankProgress {
public:
    BankProgress(learning::ProgressStore &store, const QString &bankIdentity, decks::ExportControl *control)
    {
        const std::optional<qint64> bank = store.findBank(bankIdentity);
        if (!bank)
            return; // never graded
        const auto fail = [&](const Statement &s) -> void {
            throw decks::ExportError { learning::progressProblem(store.path(), s.error()) };
        };
        Statement cards(store.handle(),
            "SELECT id, identity, stability, difficulty, interval, due, reps, lapses "
            "FROM card WHERE bank = ?1");
        if (!cards.ok())
            fail(cards);
        cards.bind(1, *bank);
        QHash<qint64, QString> keyOfCard;
        int rc;
        while ((rc = cards.step()) == SQLITE_ROW) {
            const QString key = cards.text(1);
            keyOfCard.insert(cards.integer(0), key);
            decks::ExportedProgress &p = byKey_[key];
            p.stability = cards.real(2);
            p.difficulty = cards.real(3);
            p.intervalDays = int(cards.integer(4));
            p.dueMs = cards.integer(5);
            p.reps = int(cards.integer(6));
            p.lapses = int(cards.integer(7));
        }
        if (rc != SQLITE_DONE)
            fail(cards);
        Statement grades(store.handle(),
            "SELECT card, time, rating, prior, interval FROM review WHERE bank = ?1 ORDER BY card, time, id");
        if (!grades.ok())
            fail(grades);
        grades.bind(1, *bank);
        qint64 n = 0;
        while ((rc = grades.step()) == SQLITE_ROW) {
            if (control && ++n % 4096 == 0)
                control->check();
            const auto key = keyOfCard.constFind(grades.integer(0));
            if (key == keyOfCard.cend())
                continue;
            byKey_[*key].grades.push_back({ grades.integer(1), int(grades.integer(2)),
                grades.integer(3) == int(learning::Stage::New), int(grades.integer(4)) });
        }
        if (rc != SQLITE_DONE)
            fail(grades);
    }

    std::optional<decks::ExportedProgress> of(const QString &identity) const
    {
        const auto found = byKey_.constFind(identity);
        if (found == byKey_.cend() || found->grades.empty())
            return std::nullopt;
        return *found;
    }

private:
    QHash<QString, decks::ExportedProgress> byKey_;
};

} // namespace

decks::ExportedBank readBankForExport(
    const QString &file, const QString &password, const QString &progressFile, decks::ExportControl *control)
{
    decks::ExportedBank out;
    out.file = file;
    out.title = QFileInfo(file).completeBaseName();
    try {
        const std::unique_ptr<QuestionBank> bank = QuestionBank::open(file, password);
        out.info = bank->info();
        const QString identity
            = learning::bankIdentity(file, bank->info().described ? bank->info().identity : QString());
        std::optional<BankProgress> progress;
        // A learner who never graded anything has no progress file, and an
        // export does not make one.
        if (!progressFile.isEmpty() && QFileInfo::exists(progressFile)) {
            const std::unique_ptr<learning::ProgressStore> store = learning::ProgressStore::open(progressFile);
            progress.emplace(*store, identity, control);
        }
        const auto &sections = bank->info().sections;
        for (std::size_t k = 0; k < sections.size(); ++k) {
            const SectionInfo &s = sections[k];
            if (control) {
                control->check();
                control->setProgress(0.5 * double(k) / double(sections.size()));
            }
            // A bank without metadata lists the classic four, present or not.
            if (!bank->info().described && bank->tableKind(s.table) == untrusted::TableKind::Missing)
                continue;
            decks::ExportedSection section { s, {} };
            const std::vector<QuestionRecord> rows = bank->readSection(s.table);
            const std::vector<qint64> hashes = learning::questionTextHashes(rows);
            section.questions.reserve(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const QuestionRecord &r = rows[i];
                const qint64 id = r.id.toLongLong();
                decks::ExportedQuestion q { r.id, r.question, r.answer,
                    r.identity.isEmpty() ? derivedQuestionIdentity(identity, s.table, id, hashes[i]) : r.identity };
                if (progress)
                    q.progress = progress->of(q.identity);
                section.questions.push_back(std::move(q));
            }
            out.sections.push_back(std::move(section));
        }
    } catch (const AppError &e) {
        throw decks::ExportError { e.description() };
    }
    return out;
}

} // namespace parlova
