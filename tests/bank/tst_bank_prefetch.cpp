// The question bank opened ahead on a worker thread: handed over only for
// the same file and password, once, and never in place of an error the
// question cursor would report.

#include "bank/bank_prefetch.h"
#include "bank/question_bank.h"
#include "bank/question_cursor.h"
#include "platform/errors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace parlova;

namespace {

const QString kPassword = QStringLiteral("pre;fetch");

// A bank renamed over the one being opened, once, at the worst moment: its
// schema is read, the stamp not yet checked again.
QString replacement;
void replaceOnce(const QString &file)
{
    if (replacement.isEmpty())
        return;
    QFile::remove(file);
    QFile::rename(std::exchange(replacement, QString()), file);
}

void writeFixture(const QString &file, const QString &prefix)
{
    BankSection a { QStringLiteral("ParlovaA"), {} };
    for (int k = 1; k <= 3; ++k)
        a.questions.push_back({ k, prefix + QString::number(k), QStringLiteral("answer") });
    writeBank(file, kPassword, { a });
}

} // namespace

class tst_bank_prefetch : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString bank_;
    QString other_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        bank_ = dir_.filePath(QStringLiteral("Zentrademo.mdb"));
        other_ = dir_.filePath(QStringLiteral("Other.mdb"));
        writeFixture(bank_, QStringLiteral("question "));
        writeFixture(other_, QStringLiteral("other "));
    }
    void cleanup() { bankPrefetch::discard(); }

    void handOver_data()
    {
        QTest::addColumn<QString>("startFile");
        QTest::addColumn<QString>("startPassword");
        QTest::addColumn<QString>("takeFile");
        QTest::addColumn<QString>("takePassword");
        QTest::addColumn<bool>("handedOver");

        const QString bank = QStringLiteral("bank");
        const QString other = QStringLiteral("other");
        QTest::newRow("same file and password") << bank << kPassword << bank << kPassword << true;
        QTest::newRow("another file") << bank << kPassword << other << kPassword << false;
        QTest::newRow("another password") << bank << kPassword << bank << QStringLiteral("x") << false;
        QTest::newRow("opened with a wrong password")
            << bank << QStringLiteral("x") << bank << QStringLiteral("x") << false;
        QTest::newRow("missing file")
            << QStringLiteral("missing") << kPassword << QStringLiteral("missing") << kPassword << false;
    }
    void handOver()
    {
        QFETCH(QString, startFile);
        QFETCH(QString, startPassword);
        QFETCH(QString, takeFile);
        QFETCH(QString, takePassword);
        QFETCH(bool, handedOver);
        const auto path = [this](const QString &name) {
            return name == QLatin1String("bank") ? bank_
                : name == QLatin1String("other") ? other_
                                                 : dir_.filePath(name);
        };

        bankPrefetch::start(path(startFile), startPassword);
        std::unique_ptr<QuestionBank> bank = bankPrefetch::take(path(takeFile), takePassword);
        QCOMPARE(bool(bank), handedOver);
        if (bank)
            QCOMPARE(
                bank->readSection(QStringLiteral("ParlovaA")).front().question, QStringLiteral("question 1"));
        // Used or dropped, it is gone: a second take finds nothing.
        QVERIFY(!bankPrefetch::take(path(startFile), startPassword));
    }

    // The question cursor reads through a bank opened ahead, and where that
    // opening failed it still opens and reports the cause itself.
    void dataControl()
    {
        bankPrefetch::start(bank_, kPassword);
        QuestionCursor control;
        control.bankFile = bank_;
        control.connectString = connectString(kPassword);
        control.open();
        QCOMPARE(control.current().question, QStringLiteral("question 1"));
        QVERIFY(!bankPrefetch::take(bank_, kPassword));

        bankPrefetch::start(bank_, QStringLiteral("wrong"));
        QuestionCursor wrong;
        wrong.bankFile = bank_;
        wrong.connectString = connectString(QStringLiteral("wrong"));
        try {
            wrong.open();
            QFAIL("a wrong password opened the bank");
        } catch (const AppError &e) {
            QVERIFY(e.description().contains(QStringLiteral("wrong password")));
        }
    }

    // A bank replaced after it was opened ahead is never handed over stale:
    // whatever comes back reads the file as it is now.
    void replacedMeanwhile()
    {
        bankPrefetch::start(other_, kPassword);
        // Most likely the opening finishes against the old file first.
        QTest::qWait(200);
        writeFixture(other_, QStringLiteral("replaced "));
        if (std::unique_ptr<QuestionBank> bank = bankPrefetch::take(other_, kPassword))
            QCOMPARE(
                bank->readSection(QStringLiteral("ParlovaA")).front().question, QStringLiteral("replaced 1"));
    }

    // Replaced while it opens (ahead, or when asked for): the file's stamp,
    // its inode included, is taken before the opening and checked once the
    // schema is read, so the bank handed over is the file now at the path.
    void replacedWhileOpening_data()
    {
        QTest::addColumn<bool>("ahead");
        QTest::newRow("opened ahead") << true;
        QTest::newRow("opened when asked for") << false;
    }
    void replacedWhileOpening()
    {
        QFETCH(bool, ahead);
        const QString file = dir_.filePath(QStringLiteral("swapped.mdb"));
        writeFixture(file, QStringLiteral("old "));
        replacement = dir_.filePath(QStringLiteral("swapped.new"));
        writeFixture(replacement, QStringLiteral("new "));
        setBankSchemaReadHook(&replaceOnce);
        std::unique_ptr<QuestionBank> bank;
        if (ahead) {
            bankPrefetch::start(file, kPassword);
            bank = bankPrefetch::take(file, kPassword);
        } else {
            bank = QuestionBank::open(file, kPassword);
        }
        setBankSchemaReadHook(nullptr);
        QVERIFY(replacement.isEmpty());
        QVERIFY(bank);
        QVERIFY(!bank->changedOnDisk());
        QCOMPARE(bank->readSection(QStringLiteral("ParlovaA")).front().question, QStringLiteral("new 1"));
    }
};

QTEST_GUILESS_MAIN(tst_bank_prefetch)
#include "tst_bank_prefetch.moc"
