// Files the program keeps for itself: temporary files in a private folder
// per run that goes with the run (and, if the run dies, with the next one),
// and the user's settings file, set aside when it is far past any settings.

#include "platform/temporary_files.h"
#include "platform/user_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace parlova;

namespace {

void writeFile(const QString &file, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class tst_temporary_files : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The run's folder is the user's alone, holds work folders that go with
    // their work, and goes at the end of the run.
    void runFolder()
    {
        const QString run = temporary::runFolder();
        QVERIFY(!run.isEmpty());
        QVERIFY(run.startsWith(temporary::runsFolder() + QStringLiteral("/run-")));
        QCOMPARE(QFileInfo(run).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther
                                                     | QFile::ExeGroup | QFile::ExeOther),
            QFile::Permissions());
        {
            const temporary::WorkFolder work(QStringLiteral("import"));
            QVERIFY(work.isValid());
            QVERIFY(work.path().startsWith(run + u'/'));
            writeFile(work.filePath(QStringLiteral("collection.sqlite")), "x");
            QDir().mkpath(work.filePath(QStringLiteral("deeper/still")));
            writeFile(work.filePath(QStringLiteral("deeper/still/file")), "y");
        }
        QCOMPARE(QDir(run).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        temporary::removeRunFolder();
        QVERIFY(!QFileInfo::exists(run));
        // The next use makes a new one.
        QVERIFY(QFileInfo(temporary::runFolder()).isDir());
    }

    // Folders of runs that died are removed by the next run; a folder whose
    // run still holds its lock (this one's included) stays.
    void abandonedFoldersGo()
    {
        const QString root = temporary::runsFolder();
        const QString dead = root + QStringLiteral("/run-1-dead");
        writeFile(dead + QStringLiteral("/import-1/collection.sqlite"), QByteArray(1000, 'c'));
        const QString live = root + QStringLiteral("/run-2-live");
        QDir().mkpath(live);
        const int fd = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0);
        const QString mine = temporary::runFolder();

        QCOMPARE(temporary::removeAbandonedRunFolders(), 1);
        QVERIFY(!QFileInfo::exists(dead));
        QVERIFY(QFileInfo::exists(live));
        QVERIFY(QFileInfo::exists(mine));

        ::close(fd);
        QCOMPARE(temporary::removeAbandonedRunFolders(), 1);
        QVERIFY(!QFileInfo::exists(live));
    }

    // A settings file past 1 MB is set aside and the program starts with its
    // defaults; one at the limit is read as ever.
    void oversizedSettingsSetAside_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("at the limit") << kMaxSettingsBytes << false;
        QTest::newRow("past the limit") << kMaxSettingsBytes + 1 << true;
    }
    void oversizedSettingsSetAside()
    {
        QFETCH(qint64, size);
        QFETCH(bool, setAside);
        const QString file = userSettingsPath();
        const QString aside = file + QStringLiteral(".too-large");
        QFile::remove(aside);
        QByteArray bytes = "[banks]\nlast=/x\n";
        bytes += QByteArray(size - bytes.size(), '#');
        writeFile(file, bytes);
        const QString message = setAsideOversizedSettings();
        QCOMPARE(!message.isEmpty(), setAside);
        QCOMPARE(QFileInfo::exists(file), !setAside);
        QCOMPARE(QFileInfo::exists(aside), setAside);
        if (setAside) {
            QVERIFY2(message.contains(QDir::toNativeSeparators(file)), qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("at most 1 MB")), qPrintable(message));
            QVERIFY2(message.contains(QDir::toNativeSeparators(aside)), qPrintable(message));
            QCOMPARE(QFileInfo(aside).size(), size);
        }
        QFile::remove(file);
        QFile::remove(aside);
    }
};

QTEST_GUILESS_MAIN(tst_temporary_files)
#include "tst_temporary_files.moc"
