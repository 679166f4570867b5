// The whole program started against broken surroundings: each case builds a
// program folder of its own with one thing wrong (the question bank, the
// settings, the tiles, the character files, the audio device), goes through
// the terms window into the quiz window as a user would, then uses what is
// left. Each fault must get its own message naming the file and the cause,
// everything else must go on working, and nothing may be written: neither in
// the program folder nor in the user's folders.

#include "app/application.h"
#include "app/terms_window.h"
#include "appearance/wallpaper_window.h"
#include "bank/question_bank.h"
#include "character/agent_clock.h"
#include "character/character_control.h"
#include "platform/program_folder.h"
#include "platform/window_registry.h"
#include "quiz/quiz_window.h"
#include "support/fake_speech.h"
#include "support/fakes.h"
#include "support/user_folders.h"

#include <sqlcipher/sqlite3.h>

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <unistd.h>

using namespace parlova;
using namespace parlova::testing;

namespace {

// When the character loads, this greeting must be among what it has spoken after the terms window.
const QString kWelcome = QStringLiteral("Welcome to the Parlova, Please select a Section to start.");

// Each value picks one branch of the switch in brokenSurroundings; rows store it as an int because
// that is the column's type.
enum class Fault {
    None,
    NoBank,
    WrongPassword,
    PlainSqlite,
    NoSectionA,
    EmptySection,
    NullTexts,
    HugeTexts,
    FiftyMegabyteQuestion,
    ViewSection,
    DamagedBank,
    PasswordWithSemicolon,
    NonNumericIds,
    MissingIds,
    NoTilesFolder,
    CorruptTile,
    NoCharacterFolder,
    EmptyCharacter,
    TruncatedCharacter,
    CharacterIsFolder,
    UnreadableCharacter,
    RenamedImage,
    NoSettings,
    GarbledSettings,
    NoAudioDevice,
};

QString builtProgramFolder()
{
    return qEnvironmentVariable("PARLOVA_PROGRAM_DIR");
}

// The parent folder is made first because QFile::copy does not create folders, and it fails when
// the target already exists, which the fresh temporary folders rule out.
bool copyFile(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to);
}

// True only if the file opened and every byte was written; empty bytes write 0 of 0 and so give an
// empty file, which the empty character case relies on.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A question bank made with SQL of our own, encrypted with the password of
// the shipped settings unless password is empty (a plain SQLite file).
bool makeBank(const QString &path, const QString &password, const char *sql)
{
    // The copied demo bank is removed first, so the new bank holds only the tables of sql.
    QFile::remove(path);
    sqlite3 *db { nullptr };
    if (sqlite3_open_v2(
            QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        // The handle is closed even when opening fails, so the connection is released either way.
        sqlite3_close(db);
        return false;
    }
    // With an empty password no key is set, which gives the plain SQLite file of the PlainSqlite
    // case.
    bool ok = password.isEmpty() || keyBankConnection(db, password) == SQLITE_OK;
    char *error { nullptr };
    // sqlite3_exec runs the statements in order and stops at the first failing one, putting its
    // text in error.
    ok = ok && sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK;
    if (error)
        qWarning("%s", error);
    // sqlite3_free does nothing with a null pointer, so it is called whether or not there was an
    // error.
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

QString shippedPassword()
{
    // The password the copied settings file holds; initTestCase requires it to be non-empty, so
    // the banks built with it differ from plain SQLite files.
    const QSettings ini(builtProgramFolder() + QStringLiteral("/talking-parlova.ini"), QSettings::IniFormat);
    return ini.value(QStringLiteral("store/password")).toString();
}

// Sections B to D as the demo bank has them would do, but a small one keeps
// the cases quick: two questions in each.
const char *kOtherSections
    = "CREATE TABLE ParlovaB (ID INTEGER PRIMARY KEY, Question TEXT NOT NULL, Answer TEXT "
      "NOT NULL);"
      "INSERT INTO ParlovaB VALUES (1, 'B question one', 'B answer one'),"
      " (2, 'B question two', 'B answer two');"
      "CREATE TABLE ParlovaC AS SELECT * FROM ParlovaB;"
      "CREATE TABLE ParlovaD AS SELECT * FROM ParlovaB;";

// Every file and folder below root with its size and modification time.
std::map<QString, QString> snapshot(const QString &root)
{
    // Keyed by absolute path, so two snapshots of the same folder line up; folders get size -1,
    // leaving only their modification time to compare.
    std::map<QString, QString> files;
    // Hidden and system entries are included, so a dotfile or lock file left behind also counts as
    // written.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        files[info.absoluteFilePath()] = QStringLiteral("%1 %2")
                                             .arg(info.isDir() ? -1 : info.size())
                                             .arg(info.lastModified().toMSecsSinceEpoch());
    }
    return files;
}

// Empty when the two snapshots agree; otherwise each new, changed and removed path, joined with ";
// ".
QString describe(const std::map<QString, QString> &before, const std::map<QString, QString> &after)
{
    QStringList changes;
    for (const auto &[path, stamp] : after) {
        const auto was = before.find(path);
        if (was == before.end())
            changes << QStringLiteral("new: ") + path;
        else if (was->second != stamp)
            changes << QStringLiteral("changed: ") + path;
    }
    // A second pass over the old snapshot, since the first finds only paths that exist afterwards.
    for (const auto &[path, stamp] : before)
        if (!after.count(path))
            changes << QStringLiteral("removed: ") + path;
    return changes.join(QStringLiteral("; "));
}

} // namespace

class tst_bad_input : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(home_.isValid());
        // The user's folders, watched like the program folder.
        useUserFoldersIn(home_);
        // With the variable unset the password can come only from the settings file, so the
        // missing and garbled settings rows end at the no-password cause.
        qunsetenv("PARLOVA_DB_PASSWORD");
        QVERIFY2(QFileInfo::exists(builtProgramFolder() + QStringLiteral("/Zentrademo.mdb")),
            "the program folder is not built");
        QVERIFY(!shippedPassword().isEmpty());
    }

    void cleanup()
    {
        WindowRegistry::instance().closeAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setProgramFolder(QString());
        // The no-audio-device row sets PARLOVA_AUDIO; it is unset so the next row gets the default
        // output.
        qunsetenv("PARLOVA_AUDIO");
    }

    void brokenSurroundings_data()
    {
        QTest::addColumn<int>("fault");
        // The message boxes of the whole session, in order, as regular
        // expressions; FOLDER stands for the case's program folder.
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("characterLoads");
        // What the quiz window shows for Section A's first question, and
        // for Section B's.
        QTest::addColumn<QString>("questionA");
        QTest::addColumn<QString>("questionB");

        // Regular-expression text: the dot of the file name is escaped, and FOLDER is swapped for
        // the escaped folder path before matching.
        const QString bank = QStringLiteral("Cannot open the question bank \"FOLDER/Zentrademo\\.mdb\": ");
        const QString noRecord = QStringLiteral("^No current record\\.$");
        const QString mismatch = QStringLiteral("^Type mismatch$");
        // The program's own text is escaped and anchored, so it must match in full.
        const QString noCharacter
            = QStringLiteral("^") + QRegularExpression::escape(noCharacterMessage()) + QStringLiteral("$");
        // The file in the first line, the cause in the second.
        const QString character
            = QStringLiteral("^There was an error opening the file FOLDER/msagent/chars/%1\n%2$");
        const QString demoA = QStringLiteral("What does the OSI model's layer 3 do, and what is it called?");
        const QString demoB = QStringLiteral("What is the job of an operating system kernel?");
        const QString ourB = QStringLiteral("B question one");

        // A bank that cannot be opened: at load, at Section A, at Next and
        // the tick (nothing to move on), at Section B. The character speaks.
        const auto unopenable = [&](const char *name, Fault fault, const QString &cause) {
            const QString m = QStringLiteral("^") + bank + cause + QStringLiteral("\\.$");
            // A null question means the question text is not checked for that section.
            QTest::newRow(name) << int(fault) << QStringList { m, m, noRecord, mismatch, m } << true
                                << QString() << QString();
        };
        unopenable("no question bank", Fault::NoBank, QStringLiteral("file not found"));
        unopenable(
            "wrong password", Fault::WrongPassword, QStringLiteral("wrong password or not a question bank"));
        unopenable("plain SQLite file", Fault::PlainSqlite,
            QStringLiteral("it is a plain SQLite file, not an encrypted question bank"));
        // The parentheses are escaped because the cause is used as a regular expression.
        const QString noPassword = QStringLiteral("no password is set \\(store/password in "
                                                  "talking-parlova\\.ini, or PARLOVA_DB_PASSWORD\\)");
        unopenable("settings file missing", Fault::NoSettings, noPassword);
        unopenable("settings file garbled", Fault::GarbledSettings, noPassword);

        const QString noTableA
            = QStringLiteral("^") + bank + QStringLiteral("the table ParlovaA is missing\\.$");
        // Without ParlovaA only the Section A commands fail; Section B must still show the B
        // bank's first question.
        QTest::newRow("bank without ParlovaA")
            << int(Fault::NoSectionA) << QStringList { noTableA, noTableA, noRecord, mismatch } << true
            << QString() << ourB;
        // An empty section opens with nothing to show: moving fails with
        // the cursor's own description.
        QTest::newRow("empty section")
            << int(Fault::EmptySection) << QStringList { noRecord, mismatch } << true << QString() << ourB;
        // Odd rows are shown as they are; a number that is no number stops
        // only the auto-next, which counts with it.
        QTest::newRow("NULL texts") << int(Fault::NullTexts) << QStringList {} << true << QString() << ourB;
        // A bank is data within limits: a section that passes one, or is no
        // table at all, is refused with its cause; the others still work.
        const auto refusedA = [&](const char *name, Fault fault, const QString &cause) {
            // Four messages: at load, at Section A, then the failed Next and tick; Section B works
            // and adds none.
            const QString m = QStringLiteral("^") + bank + cause + QStringLiteral("\\.$");
            QTest::newRow(name) << int(fault) << QStringList { m, m, noRecord, mismatch } << true << QString()
                                << ourB;
        };
        // huge is "HUGE " (5 bytes) plus 100 times 1000 x's and a space (1001 bytes), so 5 +
        // 100100 = 100105 bytes.
        refusedA("100 KB texts", Fault::HugeTexts,
            QStringLiteral("record 1 of ParlovaA: its question holds 100105 bytes, more than the 65536 a "
                           "field may hold"));
        // The 50,000,000-character question is built by SQLite's printf, so the test never holds
        // it in memory.
        refusedA("50 MB question", Fault::FiftyMegabyteQuestion,
            QStringLiteral(
                "the table ParlovaA cannot be read \\(a value in it is longer than 262144 bytes, far more "
                "than the 65536 a field may hold\\)"));
        // The view's recursive query has no end, so only refusing the view itself keeps Section A
        // from reading rows forever.
        refusedA("recursive view for Section A", Fault::ViewSection,
            QStringLiteral("ParlovaA is a view, not a table of questions \\(only tables are read\\)"));
        // The alternation accepts whichever read fails first: Section A's table, Section B's, or
        // the section list.
        unopenable("damaged bank", Fault::DamagedBank,
            QStringLiteral("(the table Parlova[AB]|its section list) cannot be read \\(the file is damaged \\(.+\\)\\)"));
        // The password as the settings file may hold it, read back the same
        // way by the program and by parlova-db.
        QTest::newRow("password with ; and braces")
            << int(Fault::PasswordWithSemicolon) << QStringList {} << true << QStringLiteral("first") << ourB;
        // The first question still shows; the single type mismatch comes only from the auto-next,
        // which counts with the ID.
        QTest::newRow("non-numeric IDs") << int(Fault::NonNumericIds) << QStringList { mismatch } << true
                                         << QStringLiteral("first") << ourB;
        QTest::newRow("missing IDs") << int(Fault::MissingIds) << QStringList { mismatch } << true
                                     << QStringLiteral("first") << ourB;

        // Tiles: the quiz window goes without its wallpaper; the wallpaper
        // window names the file it cannot load.
        QTest::newRow("no tiles folder")
            << int(Fault::NoTilesFolder)
            << QStringList { QStringLiteral(
                                 "^Cannot load the tile picture \"FOLDER/tiles/1\\.jpg\": the folder "
                                 "\"FOLDER/tiles\" does not exist\\.$"),
                   QStringLiteral(
                   "^Cannot load the tile picture \"FOLDER/Tiles/2\\.jpg\": the folder "
                   "\"FOLDER/Tiles\" does not exist\\.$") }
            << true << demoA << demoB;
        // Like the missing folder, the quiz window's tile 1 and the wallpaper window's tile 2 each
        // give one message, and the questions still show.
        QTest::newRow("corrupt JPEG tile")
            << int(Fault::CorruptTile)
            << QStringList { QStringLiteral(
                                 "^Cannot load the tile picture \"FOLDER/tiles/1\\.jpg\": it cannot be "
                                 "read as a picture \\(.+\\)\\.$"),
                   QStringLiteral(
                   "^Cannot load the tile picture \"FOLDER/Tiles/2\\.jpg\": it cannot be "
                   "read as a picture \\(.+\\)\\.$") }
            << true << demoA << demoB;

        // Character files: the choice fails with the file's name; the quiz
        // works without a voice and says so at each command that would speak:
        // Section A, Next, the tick, the answer picture, Section B.
        const auto noVoice = [&](const char *name, Fault fault, const QString &file, const QString &cause) {
            // Six messages: the failed choice, then one no-character message each for Section A,
            // Next, the tick, the answer picture and Section B.
            QTest::newRow(name) << int(fault)
                                << QStringList { character.arg(QRegularExpression::escape(file), cause),
                                       noCharacter, noCharacter, noCharacter, noCharacter, noCharacter }
                                << false << demoA << demoB;
        };
        noVoice("no character folder", Fault::NoCharacterFolder, QStringLiteral("Parla.acs"),
            QStringLiteral("No such file or directory\\."));
        noVoice("empty character file", Fault::EmptyCharacter, QStringLiteral("Empty.acs"),
            QStringLiteral("The file is empty\\."));
        noVoice("truncated character file", Fault::TruncatedCharacter, QStringLiteral("Truncated.acs"),
            QStringLiteral("Image list: offset outside the file\\."));
        noVoice("character file is a folder", Fault::CharacterIsFolder, QStringLiteral("Folder.acs"),
            QStringLiteral("File to open is a directory\\."));
        // Any cause is accepted, since the wording of a permission error comes from the system.
        noVoice("unreadable character file", Fault::UnreadableCharacter, QStringLiteral("Locked.acs"),
            QStringLiteral(".+"));
        noVoice("renamed image", Fault::RenamedImage, QStringLiteral("Photo.acs"),
            QStringLiteral("Not a character file\\."));

        // Nothing is shown: with the silent output the character must still speak.
        QTest::newRow("no audio device")
            << int(Fault::NoAudioDevice) << QStringList {} << true << demoA << demoB;
    }

    void brokenSurroundings()
    {
        QFETCH(int, fault);
        QFETCH(QStringList, messages);
        QFETCH(bool, characterLoads);
        QFETCH(QString, questionA);
        QFETCH(QString, questionB);
        const auto f = Fault(fault);

        // Each row gets its own program folder, so breaking a file never touches the built one.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path();
        const QString built = builtProgramFolder();
        for (const char *file : { "Zentrademo.mdb", "talking-parlova.ini", "msagent/chars/Parla.acs" })
            QVERIFY(
                copyFile(built + QLatin1Char('/') + QLatin1String(file), dir.filePath(QLatin1String(file))));
        // Tiles 1 to 28 are copied; tile 3 is used below as an image renamed to a character file.
        for (int n = 1; n <= 28; ++n)
            QVERIFY(copyFile(built + QStringLiteral("/tiles/%1.jpg").arg(n),
                dir.filePath(QStringLiteral("tiles/%1.jpg").arg(n))));

        // Break one thing.
        const QString bankPath = dir.filePath(QStringLiteral("Zentrademo.mdb"));
        const QString chars = dir.filePath(QStringLiteral("msagent/chars"));
        // The shipped character is chosen unless a character fault points the dialog at another
        // file.
        QString chosen = chars + QStringLiteral("/Parla.acs");
        const QString password = shippedPassword();
        // The string used by the 100 KB texts row.
        const QByteArray huge = QByteArray("HUGE ") + QByteArray(1000, 'x').append(' ').repeated(100);
        switch (f) {
        case Fault::None:
        case Fault::NoAudioDevice:
            break;
        case Fault::NoBank:
            QVERIFY(QFile::remove(bankPath));
            break;
        case Fault::WrongPassword:
            // The bank is still the copied one, encrypted with the shipped password, so the new
            // password in the settings file cannot open it.
            QVERIFY(writeFile(
                dir.filePath(QStringLiteral("talking-parlova.ini")), "[store]\npassword=not-the-password\n"));
            break;
        case Fault::PlainSqlite:
            QVERIFY(makeBank(bankPath, QString(),
                "CREATE TABLE ParlovaA (ID INTEGER PRIMARY KEY, Question TEXT, Answer TEXT);"
                "INSERT INTO ParlovaA VALUES (1, 'q', 'a');"));
            break;
        case Fault::NoSectionA:
            QVERIFY(makeBank(bankPath, password, kOtherSections));
            break;
        case Fault::EmptySection:
            // ParlovaA exists but has no rows.
            QVERIFY(makeBank(bankPath, password,
                (QByteArray(kOtherSections)
                    + "CREATE TABLE ParlovaA (ID INTEGER PRIMARY KEY, Question TEXT NOT NULL, Answer TEXT "
                      "NOT NULL);")
                    .constData()));
            break;
        case Fault::NullTexts:
            QVERIFY(makeBank(bankPath, password,
                (QByteArray(kOtherSections)
                    + "CREATE TABLE ParlovaA (ID INTEGER PRIMARY KEY, Question TEXT, Answer TEXT);"
                      "INSERT INTO ParlovaA VALUES (1, NULL, NULL), (2, 'second', NULL), (3, NULL, 'third');")
                    .constData()));
            break;
        case Fault::HugeTexts:
            QVERIFY(makeBank(bankPath, password,
                (QByteArray(kOtherSections)
                    + "CREATE TABLE ParlovaA (ID INTEGER PRIMARY KEY, Question TEXT, Answer TEXT);"
                      "INSERT INTO ParlovaA VALUES (1, '"
                    + huge + "', '" + huge + "'), (2, 'small', 'small');")
                    .constData()));
            break;
        case Fault::FiftyMegabyteQuestion:
            QVERIFY(makeBank(bankPath, password,
                (QByteArray(kOtherSections)
                    + "CREATE TABLE ParlovaA (ID INTEGER PRIMARY KEY, Question TEXT, Answer TEXT);"
                      "INSERT INTO ParlovaA VALUES (1, printf('%.*c', 50000000, 'q'), 'a');")
                    .constData()));
            break;
        case Fault::ViewSection:
            QVERIFY(makeBank(bankPath, password,
                (QByteArray(kOtherSections)
                    + "CREATE VIEW ParlovaA AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM "
                      "r) "
                      "SELECT n AS ID, printf('%.*c', 100000, 'x') AS Question, n AS Answer FROM r;")
                    .constData()));
            break;
        case Fault::DamagedBank: {
            // Every page but the first (the list of tables) overwritten in part.
            QFile file(bankPath);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // From the second 4096-byte block on, 64 filler bytes are written at offset 100 of
            // each block; the first block is left alone, so the file still opens and the damage
            // shows only when tables are read.
            for (qint64 at = 4096; at < file.size(); at += 4096) {
                file.seek(at + 100);
                file.write(QByteArray(64, '\x5a'));
            }
            break;
        }
        case Fault::PasswordWithSemicolon:
            // The value is quoted so the settings file keeps the semicolon and braces as part of
            // one string; the bank is keyed with exactly that string.
            QVERIFY(writeFile(
                dir.filePath(QStringLiteral("talking-parlova.ini")), "[store]\npassword=\"{ab;cd}\"\n"));
            QVERIFY(makeBank(bankPath, QStringLiteral("{ab;cd}"),
                (QByteArray(kOtherSections)
                    + "CREATE TABLE ParlovaA (ID INTEGER PRIMARY KEY, Question TEXT, Answer TEXT);"
                      "INSERT INTO ParlovaA VALUES (1, 'first', 'one'), (2, 'second', 'two');")
                    .constData()));
            break;
        case Fault::NonNumericIds:
            // The IDs are text, so counting with them fails while the texts still show.
            QVERIFY(makeBank(bankPath, password,
                (QByteArray(kOtherSections)
                    + "CREATE TABLE ParlovaA (ID TEXT, Question TEXT, Answer TEXT);"
                      "INSERT INTO ParlovaA VALUES ('a1', 'first', 'one'), ('b2', 'second', 'two');")
                    .constData()));
            break;
        case Fault::MissingIds:
            // ID is a plain INTEGER column, not a primary key, so NULLs are kept.
            QVERIFY(makeBank(bankPath, password,
                (QByteArray(kOtherSections)
                    + "CREATE TABLE ParlovaA (ID INTEGER, Question TEXT, Answer TEXT);"
                      "INSERT INTO ParlovaA VALUES (NULL, 'first', 'one'), (NULL, 'second', 'two');")
                    .constData()));
            break;
        case Fault::NoTilesFolder:
            // The expected messages name both FOLDER/tiles and FOLDER/Tiles, and neither exists
            // after this.
            QVERIFY(QDir(dir.filePath(QStringLiteral("tiles"))).removeRecursively());
            break;
        case Fault::CorruptTile:
            for (int n : { 1, 2 }) {
                QFile tile(dir.filePath(QStringLiteral("tiles/%1.jpg").arg(n)));
                QVERIFY(tile.open(QIODevice::ReadWrite));
                // The first 600 bytes are kept and written back alone after the file is cut to
                // zero.
                const QByteArray head = tile.read(600);
                QVERIFY(tile.resize(0));
                tile.write(head); // the JPEG header without its picture
            }
            break;
        case Fault::NoCharacterFolder:
            // Removing msagent removes the chars folder, yet the dialog is still scripted to
            // return Parla.acs inside it.
            QVERIFY(QDir(dir.filePath(QStringLiteral("msagent"))).removeRecursively());
            break;
        case Fault::EmptyCharacter:
            chosen = chars + QStringLiteral("/Empty.acs");
            QVERIFY(writeFile(chosen, {}));
            break;
        case Fault::TruncatedCharacter: {
            chosen = chars + QStringLiteral("/Truncated.acs");
            QFile whole(chars + QStringLiteral("/Parla.acs"));
            QVERIFY(whole.open(QIODevice::ReadOnly));
            // The first half of the shipped character, so the file's offsets point past its end.
            QVERIFY(writeFile(chosen, whole.read(whole.size() / 2)));
            break;
        }
        case Fault::CharacterIsFolder:
            chosen = chars + QStringLiteral("/Folder.acs");
            // A folder named like a character file.
            QVERIFY(QDir().mkpath(chosen));
            break;
        case Fault::UnreadableCharacter:
            // Root ignores permissions, so the file would open and the row would not test what it
            // claims.
            if (::geteuid() == 0)
                QSKIP("running as root, which reads a file whatever its permissions");
            chosen = chars + QStringLiteral("/Locked.acs");
            QVERIFY(copyFile(chars + QStringLiteral("/Parla.acs"), chosen));
            // Empty permissions leave no one able to read the file.
            QVERIFY(QFile::setPermissions(chosen, {}));
            break;
        case Fault::RenamedImage:
            chosen = chars + QStringLiteral("/Photo.acs");
            // A JPEG with the .acs extension.
            QVERIFY(copyFile(dir.filePath(QStringLiteral("tiles/3.jpg")), chosen));
            break;
        case Fault::NoSettings:
            QVERIFY(QFile::remove(dir.filePath(QStringLiteral("talking-parlova.ini"))));
            break;
        case Fault::GarbledSettings: {
            // The explicit length of 26 keeps the embedded zero byte, which a C string would stop
            // at; 200 more bytes follow from the formula.
            QByteArray junk("\xff\xfe[st\x00re\npass word\x01==\n[[\n", 26);
            for (int i = 0; i < 200; ++i)
                junk.append(char((i * 73 + 11) % 256));
            QVERIFY(writeFile(dir.filePath(QStringLiteral("talking-parlova.ini")), junk));
            break;
        }
        }
        // The program folder is set only after the fault is in place.
        setProgramFolder(folder);

        // The speech engine is a fast fake; the audio goes to the silent
        // sink on a manual clock, except without an audio device, where the
        // program picks its output itself, on the steady clock.
        std::optional<ScopedFakeAgent> agent;
        // Held in an optional so the fake agent can be reset after exit, before the message log is
        // read.
        agent.emplace();
        if (f == Fault::NoAudioDevice) {
            qputenv("PARLOVA_AUDIO", "silent");
            CharacterControl::setAudioOutFactory(nullptr);
            setDefaultAgentClock(nullptr);
        }
        // Waits until the character has finished what it was asked; without a character there is
        // nothing to wait for.
        const auto settle = [&](AgentCharacter *character) {
            if (!character)
                return;
            if (f == Fault::NoAudioDevice)
                QTRY_COMPARE_WITH_TIMEOUT(character->pendingRequests(), 0, 60000);
            else
                QVERIFY(agent->runUntilDone(character));
        };

        ScopedSystemDirectory systemDir(folder);
        ScopedMessageLog log;
        ScopedFileDialogScript dialog;
        dialog.choose(QDir::toNativeSeparators(chosen));
        // The snapshots are taken after the fakes are installed and before any window opens, so
        // everything the session writes shows up in the comparison.
        const auto before = snapshot(folder);
        const auto homeBefore = snapshot(home_.path());

        // Start: the terms window, then Yes.
        registerWindows();
        WindowRegistry &registry = WindowRegistry::instance();
        auto *intro = qobject_cast<TermsWindow *>(registry.open(QStringLiteral("terms")));
        QVERIFY(intro);
        intro->agree();
        // Agreeing closes the terms window as well as opening the quiz.
        QVERIFY(!registry.isLoaded(QStringLiteral("terms")));
        QPointer<QuizWindow> quiz = registry.find<QuizWindow>(QStringLiteral("quiz"));
        QVERIFY(quiz);
        // Exactly one character dialog, which must start in the case folder's msagent/chars even
        // when that folder was removed.
        QCOMPARE(dialog.requests.size(), std::size_t(1));
        QCOMPARE(
            dialog.requests[0].initDir, QDir::toNativeSeparators(folder + QStringLiteral("/msagent/chars")));
        AgentCharacter *character = quiz->character();
        QCOMPARE(character != nullptr, characterLoads);
        settle(character);
        if (characterLoads)
            QVERIFY(agent->spoken().contains(kWelcome));

        // Use what is left: Section A, Next and a tick with the answers
        // shown, the answer picture, Section B.
        quiz->onSectionButtonClicked(0);
        settle(character);
        if (!questionA.isNull())
            QVERIFY2(quiz->questionText->toPlainText().startsWith(questionA),
                qPrintable(quiz->questionText->toPlainText().left(80)));
        // With the answers shown, Next, the tick and the answer picture each run; on an unusable
        // Section A the first two give the no-record and type-mismatch messages.
        quiz->showAnswersBox->setChecked(true);
        quiz->goToNextQuestion();
        quiz->onAutoNextTimeout();
        quiz->showAnswer();
        settle(character);
        quiz->onSectionButtonClicked(1);
        settle(character);
        if (!questionB.isNull()) {
            QCOMPARE(quiz->questionText->toPlainText(), questionB);
            // Section B must also show a question number.
            QVERIFY(!quiz->questionNumber->text().isEmpty());
        }
        if (characterLoads && !questionB.isNull())
            QVERIFY(agent->spoken().contains(questionB));

        // The side windows open; the wallpaper window's second tile.
        quiz->openFontsColors();
        quiz->openAbout();
        quiz->openWallpaper();
        for (const char *name : { "fonts-colours", "about", "wallpaper" })
            QVERIFY2(registry.isLoaded(QString::fromLatin1(name)), name);
        // Tile 2 is the one the tile rows expect the wallpaper window to name.
        registry.find<WallpaperWindow>(QStringLiteral("wallpaper"))->chooseTile(2);

        // Exit closes everything.
        quiz->exitProgram();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The quiz window must really be deleted after exit and the DeferredDelete flush.
        QVERIFY(!quiz);
        agent.reset();

        QStringList shown;
        for (const ShownMessage &m : log.messages) {
            // Every message box must carry the program's title, whatever its text.
            QCOMPARE(m.title, QStringLiteral("Talking Parlova 1.0"));
            shown << m.text;
        }
        const QString native = QDir::toNativeSeparators(folder);
        // The counts must match first; then each message is matched to its pattern in order,
        // stopping at the first miss.
        bool same = shown.size() == messages.size();
        for (qsizetype i = 0; same && i < shown.size(); ++i) {
            QString pattern = messages[i];
            // The case folder is escaped, since its path may hold characters that mean something
            // in a regular expression.
            pattern.replace(QStringLiteral("FOLDER"), QRegularExpression::escape(native));
            // Patterns are anchored only at the start; one without a closing $ also matches a
            // longer message.
            if (!pattern.startsWith(QLatin1Char('^')))
                pattern = QLatin1Char('^') + pattern;
            same = QRegularExpression(pattern).match(shown[i]).hasMatch();
        }
        QVERIFY2(same, qPrintable(QStringLiteral("shown:\n  ") + shown.join(QStringLiteral("\n  "))));

        // The chosen file gets owner read and write back; changing permissions leaves the
        // modification time as it was, so the comparison below is unaffected.
        QFile::setPermissions(chosen, QFile::ReadOwner | QFile::WriteOwner);
        const QString written
            = describe(before, snapshot(folder)) + describe(homeBefore, snapshot(home_.path()));
        QVERIFY2(written.isEmpty(), qPrintable(written));
    }
};

QTEST_MAIN(tst_bad_input)
#include "tst_bad_input.moc"
