#include "learning/progress_key.h"

#include "platform/errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

namespace parlova::learning {

qint64 questionTextHash(const QString &question, const QString &answer)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(question.toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(answer.toUtf8());
    return qFromBigEndian<qint64>(hash.result().constData());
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
