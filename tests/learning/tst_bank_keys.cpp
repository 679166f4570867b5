// The question keys kept in the progress file: found again for the same
// version of a bank file only, never for a changed one, never from a
// damaged entry, and never more than the files they are kept for.

#include "bank/question_identity.h"
#include "learning/bank_keys.h"
#include "learning/progress_store.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlcipher/sqlite3.h>

using namespace parlova;
using namespace parlova::learning;

namespace {

// Builds two sections of perSection questions each. Identities cycle through three shapes by i % 3
// and places run i + 1. The result is fully determined by perSection, so two calls compare equal,
// which damagedEntryIsNoEntry relies on.
BankKeys someKeys(int perSection)
{
    BankKeys keys;
    keys.identity = QStringLiteral("uuid:0d6c2b0e-5f51-4f0e-9f7e-3f1a2b3c4d5e");
    for (const char *table : { "ParlovaA", "ParlovaC" }) {
        BankKeys::Section section { QString::fromLatin1(table), {} };
        for (int i = 0; i < perSection; ++i) {
            // Derived identities (UUIDs, the first of each section), an Anki
            // GUID's punctuation, the longest identity; places past skipped rows.
            const QString identity = i % 3 == 0 ? derivedQuestionIdentity(keys.identity, section.table, i, 7 * i)
                : i % 3 == 1                     ? QStringLiteral("e%1:Xq`{~").arg(i)
                                                 : QString(bank_limits::kMaxQuestionIdentity, QLatin1Char('a' + i % 26));
            section.questions.push_back({ { section.table, identity }, i + 1, {}, {} });
        }
        keys.sections.push_back(std::move(section));
    }
    return keys;
}

// Returns true only when the file opens and every byte is written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Runs raw SQL on the store's own connection, frees SQLite's error text, and fails the test with
// that text when the statement fails.
void exec(ProgressStore &store, const QByteArray &sql)
{
    char *error { nullptr };
    if (sqlite3_exec(store.handle(), sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error);
        sqlite3_free(error);
        QFAIL(qPrintable(message));
    }
}

} // namespace

class TestBankKeys : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<ProgressStore> store_;
    QString bank_;
    // init() runs for each data row, and the counter gives every row its own progress file and
    // bank file inside the shared dir_.
    int run_ { 0 };

private slots:
    void init()
    {
        ++run_;
        store_ = ProgressStore::open(dir_.filePath(QStringLiteral("progress%1.sqlite").arg(run_)));
        bank_ = dir_.filePath(QStringLiteral("bank%1.mdb").arg(run_));
        // Two pages of stand-in bank bytes: the stamp reads files, not banks.
        QVERIFY(writeFile(bank_, QByteArray(4096, 'a') + QByteArray(4096, 'b')));
    }

    // Each row names a change made to the bank file after its keys are saved, and whether the keys
    // must still be found.
    void keptForTheSameFileOnly_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("found");
        QTest::newRow("unchanged") << "" << true;
        QTest::newRow("later page rewritten in place, times put back") << "later" << false;
        QTest::newRow("first page rewritten in place, times put back") << "first" << false;
        QTest::newRow("same bytes renamed into place") << "rename" << false;
        QTest::newRow("same bytes under another name") << "other" << false;
        QTest::newRow("removed") << "remove" << false;
    }

    void keptForTheSameFileOnly()
    {
        QFETCH(QString, change);
        QFETCH(bool, found);
        const BankKeys keys = someKeys(50);
        // Keys are saved under the stamp of the file as it is now. The later load takes a fresh
        // stamp of whichever path is being checked.
        saveBankKeys(*store_, bank_, bankFileStamp(bank_), keys);
        QString file = bank_;
        const QDateTime modified = QFileInfo(bank_).lastModified();
        // One byte is overwritten at offset 5000, in the second 4096-byte page, or at offset 100,
        // in the first. The modification time is then put back, so size and time match the saved
        // state, yet the keys must not be found.
        if (change == QLatin1String("later") || change == QLatin1String("first")) {
            QFile f(bank_);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(change == QLatin1String("later") ? 5000 : 100);
            f.write("x");
            f.close();
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
        } else if (change == QLatin1String("rename")) {
            const QString copy = bank_ + QStringLiteral(".new");
            QVERIFY(QFile::copy(bank_, copy));
            QVERIFY(QFile::remove(bank_));
            QVERIFY(QFile::rename(copy, bank_));
        } else if (change == QLatin1String("other")) {
            file = bank_ + QStringLiteral(".copy");
            QVERIFY(QFile::copy(bank_, file));
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(bank_));
        }
        const std::optional<BankKeys> loaded = loadBankKeys(*store_, file, bankFileStamp(file));
        QCOMPARE(loaded.has_value(), found);
        // A hit has to be the saved keys whole, compared field by field.
        if (found)
            QVERIFY(*loaded == keys);
    }

    // Whatever the entry holds, it is found whole or not at all.
    void damagedEntryIsNoEntry_data()
    {
        QTest::addColumn<QByteArray>("update"); // SQL over the kept entry
        QTest::newRow("cut after the header") << QByteArray("UPDATE bank_key SET keys = substr(keys, 1, 8)");
        QTest::newRow("cut inside a question")
            << QByteArray("UPDATE bank_key SET keys = substr(keys, 1, length(keys) - 7)");
        QTest::newRow("bytes after the end") << QByteArray("UPDATE bank_key SET keys = keys || x'00'");
        // The previous layout ("TPk1": IDs and text hashes) reads as none.
        QTest::newRow("previous layout") << QByteArray("UPDATE bank_key SET keys = x'54506b31' || substr(keys, 5)");
        QTest::newRow("section count past the entry")
            << QByteArray("UPDATE bank_key SET keys = x'54506b32ffffffff' || substr(keys, 9)");
        // substr counts from 1, so bytes 21 to 24 are replaced by a large count while everything
        // around them stays.
        QTest::newRow("question count past the entry")
            << QByteArray("UPDATE bank_key SET keys = substr(keys, 1, 20) || x'ffffff7f' || substr(keys, 25)");
        // The first question: its identity's length at byte 25, 36 bytes of
        // UUID, its place at bytes 62 to 65.
        QTest::newRow("negative place")
            << QByteArray("UPDATE bank_key SET keys = substr(keys, 1, 61) || x'ffffffff' || substr(keys, 66)");
        QTest::newRow("empty identity")
            << QByteArray("UPDATE bank_key SET keys = substr(keys, 1, 24) || x'00' || substr(keys, 26)");
        QTest::newRow("identity longer than any")
            << QByteArray("UPDATE bank_key SET keys = substr(keys, 1, 24) || x'41' || substr(keys, 26)");
        QTest::newRow("space in an identity")
            << QByteArray("UPDATE bank_key SET keys = substr(keys, 1, 30) || x'20' || substr(keys, 32)");
        QTest::newRow("text, not bytes") << QByteArray("UPDATE bank_key SET keys = CAST(keys AS TEXT)");
        QTest::newRow("no identity") << QByteArray("UPDATE bank_key SET identity = ''");
        // Appending kBankKeyBytes zero bytes pushes the entry past the size limit by at least that
        // much.
        QTest::newRow("past the size limit")
            << (QByteArray("UPDATE bank_key SET keys = keys || zeroblob(") + QByteArray::number(kBankKeyBytes)
                   + ")");
        // A table with the same name but other columns has to read as no entry rather than as an
        // error.
        QTest::newRow("another table of that name")
            << QByteArray("DROP TABLE bank_key; CREATE TABLE bank_key(path TEXT, stamp TEXT)");
    }

    // Each row saves, confirms the keys load, damages the entry, and expects no keys. It then
    // saves again and checks the keys load equal, except after DROP, where no check is made.
    void damagedEntryIsNoEntry()
    {
        QFETCH(QByteArray, update);
        const QString stamp = bankFileStamp(bank_);
        saveBankKeys(*store_, bank_, stamp, someKeys(3));
        QVERIFY(loadBankKeys(*store_, bank_, stamp).has_value());
        exec(*store_, update);
        QVERIFY(!loadBankKeys(*store_, bank_, stamp).has_value());
        // Keeping them again puts things right where the table allows it.
        saveBankKeys(*store_, bank_, stamp, someKeys(3));
        if (!update.startsWith("DROP"))
            QVERIFY(loadBankKeys(*store_, bank_, stamp) == someKeys(3));
    }

    // kBankKeyFiles + 1 files with distinct contents are saved in order. Only the first and oldest
    // entry is dropped, and the rest stay.
    void keptForTheLatestFilesOnly()
    {
        QStringList files;
        for (int i = 0; i <= kBankKeyFiles; ++i) {
            files << dir_.filePath(QStringLiteral("many%1.mdb").arg(i));
            QVERIFY(writeFile(files.back(), QByteArray::number(i)));
            saveBankKeys(*store_, files.back(), bankFileStamp(files.back()), someKeys(2));
        }
        QVERIFY(!loadBankKeys(*store_, files.front(), bankFileStamp(files.front())));
        for (int i = 1; i <= kBankKeyFiles; ++i)
            QVERIFY2(loadBankKeys(*store_, files[i], bankFileStamp(files[i])), qPrintable(files[i]));
        // A new version of a file replaces its entry rather than adding one.
        QVERIFY(writeFile(files.back(), "changed"));
        // Saving a changed version of the last file replaces its entry. If a new entry were added
        // instead, files[1] would be evicted and the next check would fail.
        saveBankKeys(*store_, files.back(), bankFileStamp(files.back()), someKeys(1));
        QVERIFY(loadBankKeys(*store_, files[1], bankFileStamp(files[1])));
        QVERIFY(loadBankKeys(*store_, files.back(), bankFileStamp(files.back())) == someKeys(1));
    }
};

QTEST_GUILESS_MAIN(TestBankKeys)
#include "tst_bank_keys.moc"
