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
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    // Progress keys a question by its section, ID and text hash; the text
    // key of that triple is what the journals use too.
    auto stages = std::make_shared<QHash<QString, Knowledge>>();
    try {
        const std::unique_ptr<learning::ProgressStore> store = learning::ProgressStore::open(path);
        const std::optional<qint64> bank = store->findBank(bankIdentity);
        if (!bank)
            return {};
        for (const learning::StoredCard &stored : store->cards(*bank)) {
            const learning::Stage stage = learning::stageOf(stored.card);
            stages->insert(learning::questionIdentity(stored.key),
                stage == learning::Stage::Known          ? Knowledge::Known
                    : stage == learning::Stage::Learning ? Knowledge::Learning
                                                         : Knowledge::New);
        }
    } catch (const AppError &) {
        // Progress that cannot be read leaves the column empty; the bank
        // is still edited.
        return {};
    }
    return [stages](const QString &table, qint64 id, qint64 textHash, const QString &) {
        return stages->value(
            learning::questionIdentity(learning::QuestionKey { table, id, textHash }), Knowledge::Unseen);
    };
}

} // namespace parlova::editor
