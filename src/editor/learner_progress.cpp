/*
 * Reads and updates the learner's progress file for the editor. learnerProgress loads every card
 * of the bank once into a shared hash and returns a lookup that keeps the hash alive.
 * keepProgressWithSavedBank, after a save, moves the bank's progress to its new identity and moves
 * each card whose question now lies in another section. Both do nothing without a file. An
 * AppError means "nothing known" when reading, and is returned as a message when updating.
 */
#include "editor/learner_progress.h"

#include "learning/progress_key.h"
#include "learning/progress_store.h"
#include "platform/errors.h"

#include <QFileInfo>
#include <QHash>
#include <memory>

namespace parlova::editor {

KnowledgeOf learnerProgress(const QString &path, const QString &bankIdentity)
{
    // With no file, an empty function is returned, and readEditedBank checks for it before each
    // lookup.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    // Progress keeps a card under the question's identity.
    auto stages = std::make_shared<QHash<QString, Knowledge>>();
    try {
        const std::unique_ptr<learning::ProgressStore> store = learning::ProgressStore::open(path);
        const std::optional<qint64> bank = store->findBank(bankIdentity);
        if (!bank)
            return {};
        for (const learning::StoredCard &stored : store->cards(*bank)) {
            const learning::Stage stage = learning::stageOf(stored.card);
            // Any stage other than Known or Learning shows as New. Unseen is left for identities
            // with no card at all.
            stages->insert(stored.key.identity,
                stage == learning::Stage::Known          ? Knowledge::Known
                    : stage == learning::Stage::Learning ? Knowledge::Learning
                                                         : Knowledge::New);
        }
    } catch (const AppError &) {
        // Progress that cannot be read leaves the column empty; the bank
        // is still edited.
        return {};
    }
    return [stages](const QString &identity) { return stages->value(identity, Knowledge::Unseen); };
}

QString keepProgressWithSavedBank(
    const QString &path, const QString &before, const QString &after, const std::vector<BankSection> &written)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    try {
        const std::unique_ptr<learning::ProgressStore> store = learning::ProgressStore::open(path);
        // The identity is adopted before the lookup below, so the bank is then found under
        // `after`.
        if (before != after)
            store->adoptIdentity(before, after);
        const std::optional<qint64> bank = store->findBank(after);
        if (!bank)
            return {};
        // Maps each written identity to its table. If an identity occurs twice, insert() keeps the
        // later section.
        QHash<QString, QString> sectionOf;
        for (const BankSection &section : written)
            for (const BankQuestion &q : section.questions)
                sectionOf.insert(q.identity, section.table);
        std::vector<std::pair<QString, QString>> moves;
        for (const learning::StoredCard &stored : store->cards(*bank)) {
            const auto now = sectionOf.constFind(stored.key.identity);
            // Cards whose identity is no longer in the written bank are left where they were.
            if (now != sectionOf.cend() && *now != stored.key.section)
                moves.emplace_back(stored.key.identity, *now);
        }
        // All moves go in one call, and only when there is at least one.
        if (!moves.empty())
            store->moveQuestions(*bank, moves);
    } catch (const AppError &e) {
        // The save itself stands; the caller shows this text as progress that could not follow.
        return e.description();
    }
    return {};
}

} // namespace parlova::editor
