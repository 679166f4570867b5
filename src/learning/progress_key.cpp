/*
 * Builds the text identities under which progress is kept for banks and questions, and parses the
 * older key text back into its parts. A question's identity is its stored one when present;
 * otherwise it is derived from the bank identity, the section, the numeric id and a hash of its
 * question and answer text, and a record whose id is not a number gets an empty identity. A bank's
 * identity comes from its metadata id or, when that is empty, from a SHA-256 of the bank file's
 * bytes. The per-record work is split across a few threads by shareOut.
 */
#include "learning/progress_key.h"

#include "bank/question_identity.h"
#include "platform/errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <thread>

namespace parlova::learning {

QString legacyQuestionText(const LegacyQuestionKey &key)
{
    // The hash is written as 16 lowercase hex digits with leading zeros, taken as unsigned so a
    // negative hash prints without a sign.
    return QStringLiteral("key:%1/%2/%3")
        .arg(key.section)
        .arg(key.questionId)
        .arg(quint64(key.textHash), 16, 16, QLatin1Char('0'));
}

std::optional<LegacyQuestionKey> legacyQuestionKey(const QString &text)
{
    if (!text.startsWith(QLatin1String("key:")))
        return std::nullopt;
    const qsizetype hashAt = text.lastIndexOf(QLatin1Char('/'));
    // The id lies between the last two slashes, so a section that contains slashes still parses;
    // idAt <= 4 rejects an empty section or a missing second slash.
    const qsizetype idAt = hashAt > 0 ? text.lastIndexOf(QLatin1Char('/'), hashAt - 1) : -1;
    if (idAt <= 4 || text.size() - hashAt - 1 != 16)
        return std::nullopt;
    bool idOk = false, hashOk = false;
    const qint64 id = text.mid(idAt + 1, hashAt - idAt - 1).toLongLong(&idOk);
    const quint64 hash = text.mid(hashAt + 1).toULongLong(&hashOk, 16);
    if (!idOk || !hashOk)
        return std::nullopt;
    LegacyQuestionKey key { text.mid(4, idAt - 4), id, qint64(hash) };
    // Only the one spelling the previous version wrote stands for a key.
    if (legacyQuestionText(key) != text)
        return std::nullopt;
    return key;
}

QString bankQuestionIdentity(const QString &bankIdentity, const QString &section, qint64 id, qint64 textHash)
{
    return derivedQuestionIdentity(bankIdentity, section, id, textHash);
}

QString recordIdentity(const QString &bankIdentity, const QString &section, const QuestionRecord &record,
    qint64 textHash)
{
    if (!record.identity.isEmpty())
        return record.identity;
    bool isNumber = false;
    const qint64 id = record.id.toLongLong(&isNumber);
    return isNumber ? derivedQuestionIdentity(bankIdentity, section, id, textHash) : QString();
}

namespace {

// Runs work(begin, end) over [0, count) on up to four threads.
template <typename Work> void shareOut(std::size_t count, const Work &work)
{
    constexpr std::size_t kPerThread = 5000;
    // The thread count is the least of the hardware count (at least 1), 4, and one per 5000 items:
    // 12000 records on 8 cores give 2 threads of 6000 each.
    const std::size_t threads = std::min<std::size_t>({ std::max(1u, std::thread::hardware_concurrency()), 4,
        std::max<std::size_t>(1, count / kPerThread) });
    const std::size_t share = count / threads;
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work, t * share, t + 1 == threads ? count : (t + 1) * share);
    work(0, threads > 1 ? share : count);
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace

std::vector<QString> questionIdentities(
    const QString &bankIdentity, const QString &section, const std::vector<QuestionRecord> &records)
{
    std::vector<QString> identities(records.size());
    shareOut(records.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const QuestionRecord &r = records[i];
            identities[i] = r.identity.isEmpty()
                ? recordIdentity(bankIdentity, section, r, questionTextHash(r.question, r.answer))
                : r.identity;
        }
    });
    return identities;
}

qint64 questionTextHash(const QString &question, const QString &answer)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(question.toUtf8());
    // A zero byte separates question from answer, so moving text across the boundary changes the
    // hash.
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(answer.toUtf8());
    // The result is the first 8 bytes of the digest, read big-endian as a signed 64-bit value.
    return qFromBigEndian<qint64>(hash.result().constData());
}

std::vector<qint64> questionTextHashes(const std::vector<QuestionRecord> &records)
{
    std::vector<qint64> hashes(records.size());
    shareOut(records.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            hashes[i] = questionTextHash(records[i].question, records[i].answer);
    });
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
    // addData reads the whole file, and a read failure raises the same error as a failure to open.
    if (!hash.addData(&file))
        throw AppError(err::FileNotFound,
            QStringLiteral("Cannot read the question bank \"%1\": %2.").arg(bankFile, file.errorString()));
    return QStringLiteral("sha256:") + QString::fromLatin1(hash.result().toHex());
}

} // namespace parlova::learning
