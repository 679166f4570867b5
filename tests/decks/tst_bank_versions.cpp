// A bank changed on two computers at once: the engines' conflict copies
// recognised by name, both versions shown, the one the learner keeps under
// the bank's name and the other beside it, never removed.

#include "bank/question_bank.h"
#include "decks/bank_versions.h"
#include "support/fakes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace parlova;
using namespace parlova::decks;
using namespace parlova::testing;

namespace {

// One password writes every bank these tests make and is also passed to settleBankVersions and
// describeBankVersion, so both can read what was written.
const QString kPassword = QStringLiteral("test-password");

// Writes a bank with one section holding questions numbered 1 to questions, so a bank of 3 and a
// copy of 5 can be told apart by their question counts alone.
void makeBank(const QString &path, int questions)
{
    BankSection section { QStringLiteral("ParlovaA"), {} };
    for (int k = 1; k <= questions; ++k)
        section.questions.push_back({ k, QStringLiteral("question %1").arg(k), QStringLiteral("answer %1").arg(k) });
    writeBank(path, kPassword, { section });
}

QByteArray hashOf(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened hashes to an empty array, so two unreadable files would share
    // one key in contents.
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// Every file of the folder by its content's hash.
QMap<QByteArray, QString> contents(const QString &dir)
{
    QMap<QByteArray, QString> out;
    // Keyed by content hash, so two files with identical bytes collapse into one entry; the test's
    // bank and copy differ in question count and so stay distinct.
    for (const QString &name : QDir(dir).entryList(QDir::Files))
        out.insert(hashOf(QDir(dir).filePath(name)), name);
    return out;
}

} // namespace

class TestBankVersions : public QObject {
    Q_OBJECT

private slots:
    void conflictCopiesAreKnownByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("copy");
        // Three sync tools' naming schemes count as conflict copies of Deutsch.mdb; the later rows
        // are near misses: another extension, a device id one character short, a temporary file,
        // and a copy already set aside as not kept.
        QTest::newRow("syncthing") << "Deutsch.sync-conflict-20261214-004321-6X3MUNA.mdb" << true;
        QTest::newRow("nextcloud") << "Deutsch (conflicted copy 2026-12-14 004321).mdb" << true;
        QTest::newRow("dropbox") << "Deutsch (Anna's conflicted copy 2026-12-14).mdb" << true;
        QTest::newRow("the bank itself") << "Deutsch.mdb" << false;
        QTest::newRow("another bank") << "Deutsch 2.mdb" << false;
        QTest::newRow("another kind of file") << "Deutsch.sync-conflict-20261214-004321-6X3MUNA.csv" << false;
        QTest::newRow("device id too short") << "Deutsch.sync-conflict-20261214-004321-6X3MUN.mdb" << false;
        QTest::newRow("syncthing's temporary file") << ".syncthing.Deutsch.mdb.tmp" << false;
        QTest::newRow("set aside earlier") << "Deutsch (not kept 2026-12-14 004321).mdb" << false;
    }

    void conflictCopiesAreKnownByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, copy);
        QCOMPARE(isConflictCopyOf(name, QStringLiteral("Deutsch.mdb")), copy);
    }

    void bothVersionsShownAndNeitherLost_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("keptQuestions");
        // choice is the button index in the order Keep 1, Keep 2, Decide Later; keptQuestions is
        // the count the bank's own name must then hold, 3 unless the 5-question copy is kept.
        QTest::newRow("keep the bank's own") << 0 << 3;
        QTest::newRow("keep the conflict copy") << 1 << 5;
        QTest::newRow("decide later") << 2 << 3;
    }

    void bothVersionsShownAndNeitherLost()
    {
        QFETCH(int, choice);
        QFETCH(int, keptQuestions);
        QTemporaryDir dir;
        const QString bank = dir.filePath(QStringLiteral("Deutsch.mdb"));
        const QString copy = dir.filePath(QStringLiteral("Deutsch.sync-conflict-20261214-004321-6X3MUNA.mdb"));
        makeBank(bank, 3);
        makeBank(copy, 5);
        const QMap<QByteArray, QString> before = contents(dir.path());

        ScopedMessageLog log;
        // The log answers the single question with this button index instead of showing a dialog.
        log.choices = { choice };
        QVERIFY(settleBankVersions(nullptr, bank, kPassword));
        // Exactly one message: both versions are offered together in one question, not one prompt
        // per copy.
        QCOMPARE(log.messages.size(), std::size_t(1));
        const QString &asked = log.messages[0].text;
        QVERIFY2(asked.contains(QLatin1String("1. \"Deutsch.mdb\", changed ")) && asked.contains(QLatin1String("3 questions")),
            qPrintable(asked));
        QVERIFY2(asked.contains(QLatin1String("2. \"Deutsch.sync-conflict-20261214-004321-6X3MUNA.mdb\""))
                && asked.contains(QLatin1String("5 questions")),
            qPrintable(asked));
        QVERIFY(asked.endsWith(QLatin1String("[Keep 1|Keep 2|Decide Later]")));

        // Every version is still there, whole; the kept one under the bank's name.
        const QMap<QByteArray, QString> after = contents(dir.path());
        // The same set of hashes before and after: a choice moves contents between names but loses
        // or alters no version's bytes.
        QCOMPARE(after.keys(), before.keys());
        QCOMPARE(describeBankVersion(bank, kPassword).questions, keptQuestions);
        // Decide Later leaves even the names as they were, so the copy stays and is asked about
        // again next time.
        if (choice == 2) {
            QCOMPARE(after, before);
            return;
        }
        // The version not kept is renamed to the "not kept" pattern, which isConflictCopyOf
        // rejects, so no conflict copy remains.
        QVERIFY(conflictCopiesOf(bank).isEmpty());
        const QStringList set = QDir(dir.path()).entryList({ QStringLiteral("Deutsch (not kept *).mdb") });
        QCOMPARE(set.size(), 1);
        // Asked no more.
        log.messages.clear();
        // A second run finds no conflict copy, asks nothing and still returns true.
        QVERIFY(settleBankVersions(nullptr, bank, kPassword));
        QVERIFY(log.messages.empty());
    }
};

QTEST_MAIN(TestBankVersions)
#include "tst_bank_versions.moc"
