#include "bank/question_identity.h"

#include <QUuid>
#include <algorithm>

namespace parlova {

namespace {

// Derived identities live in a namespace of their own, so they never meet
// random ones or those derived for other purposes.
const QUuid kQuestionNamespace(QStringLiteral("3b0e7f52-9c1d-4a86-b2e5-7d40c6a1f935"));

} // namespace

bool isQuestionIdentity(const QString &identity)
{
    return !identity.isEmpty() && identity.size() <= bank_limits::kMaxQuestionIdentity
        && std::all_of(identity.begin(), identity.end(), [](QChar c) { return c > u' ' && c < u'\x7f'; });
}

QString newQuestionIdentity()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString derivedQuestionIdentity(const QString &bankIdentity, const QString &table, qint64 id, qint64 textHash)
{
    const QString name = QStringLiteral("%1\n%2\n%3\n%4")
                             .arg(bankIdentity, table)
                             .arg(id)
                             .arg(quint64(textHash), 16, 16, QLatin1Char('0'));
    return QUuid::createUuidV5(kQuestionNamespace, name).toString(QUuid::WithoutBraces);
}

} // namespace parlova
