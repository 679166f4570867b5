#include "learning/progress_key.h"

#include "platform/errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <thread>

namespace parlova::learning {

QString questionIdentity(const QuestionKey &key)
{
    return QStringLiteral("key:%1/%2/%3")
        .arg(key.section)
        .arg(key.questionId)
        .arg(quint64(key.textHash), 16, 16, QLatin1Char('0'));
}

std::optional<QuestionKey> questionKeyOf(const QString &identity)
{
    if (!identity.startsWith(QLatin1String("key:")))
        return std::nullopt;
    const qsizetype hashAt = identity.lastIndexOf(QLatin1Char('/'));
    const qsizetype idAt = hashAt > 0 ? identity.lastIndexOf(QLatin1Char('/'), hashAt - 1) : -1;
    if (idAt <= 4 || identity.size() - hashAt - 1 != 16)
        return std::nullopt;
    bool idOk = false, hashOk = false;
    const qint64 id = identity.mid(idAt + 1, hashAt - idAt - 1).toLongLong(&idOk);
    const quint64 hash = identity.mid(hashAt + 1).toULongLong(&hashOk, 16);
    if (!idOk || !hashOk)
        return std::nullopt;
    const QuestionKey key { identity.mid(4, idAt - 4), id, qint64(hash) };
    // Only the one spelling this version writes stands for a key.
    if (questionIdentity(key) != identity)
        return std::nullopt;
    return key;
}

qint64 questionTextHash(const QString &question, const QString &answer)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(question.toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(answer.toUtf8());
    return qFromBigEndian<qint64>(hash.result().constData());
}

std::vector<qint64> questionTextHashes(const std::vector<QuestionRecord> &records)
{
    std::vector<qint64> hashes(records.size());
    const auto hashRange = [&records, &hashes](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            hashes[i] = questionTextHash(records[i].question, records[i].answer);
    };
    constexpr std::size_t kPerThread = 5000;
    const std::size_t threads = std::min<std::size_t>({ std::max(1u, std::thread::hardware_concurrency()), 4,
        std::max<std::size_t>(1, records.size() / kPerThread) });
    const std::size_t share = records.size() / threads;
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(hashRange, t * share, t + 1 == threads ? records.size() : (t + 1) * share);
    hashRange(0, threads > 1 ? share : records.size());
    for (std::thread &helper : helpers)
        helper.join();
    return hashes;
}

QString bankIdentity(const QString &bankFile, const QString &metadataId)
{
    if (!metadataId.isEmpty())
        return QStringLiteral("uuid:") + metadataId;
    QFile file(bankFile);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(err::FileNotFound,
            QStringLiteral("Cannot read the question bank \"%1\": %2.").arg(bankFile, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        throw AppError(err::FileNotFound,
            QStringLiteral("Cannot read the question bank \"%1\": %2.").arg(bankFile, file.errorString()));
    return QStringLiteral("sha256:") + QString::fromLatin1(hash.result().toHex());
}

} // namespace parlova::learning
