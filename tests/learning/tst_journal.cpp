// Progress journals in a synced folder: lines as zlib checks them, what a
// reader makes of what the engines leave behind (lines cut short, damage,
// newer versions, conflict copies, temporary files, files missing for a
// moment), the writer's appends, and merges that give the same cards
// whatever order the journals arrive in.

#include "bank/question_identity.h"
#include "learning/journal_file.h"
#include "learning/journal_format.h"
#include "learning/journal_sync.h"
#include "learning/journal_writer.h"
#include "learning/progress_store.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

using namespace parlova;
using namespace parlova::learning;

namespace {

// Base time for every grade in these tests, in milliseconds like kHour and kDay, so a time such as
// kT0 + 2 * kDay is two days after it.
constexpr qint64 kT0 = 1'700'000'000'000;
constexpr qint64 kHour = 3'600'000;
constexpr qint64 kDay = fsrs::kMsPerDay;
const QString kBank = QStringLiteral("uuid:0f8fad5b-d9cb-469f-a165-70867728950e");

// Hashes the text "Q<id>" with the answer "A", so each id has one hash that key() and legacyName()
// both build on. Because of this, a question has the same underlying triple whichever format's
// name a journal gives it.
qint64 textHash(int id)
{
    return questionTextHash(QStringLiteral("Q%1").arg(id), QStringLiteral("A"));
}

// Question id of section ParlovaA, under the identity the bank layer gives
// a question its bank lists none for.
QuestionKey key(int id)
{
    // Built from the same section, id and hash as legacyName(id), so a version-1 name and this
    // identity can be matched to one card.
    return { QStringLiteral("ParlovaA"), derivedQuestionIdentity(kBank, QStringLiteral("ParlovaA"), id, textHash(id)) };
}

// The name version 1 of the journal gave the same question.
std::string legacyName(int id)
{
    // The triple is the one key(id) derives its identity from, which is why a version-1 journal
    // and a current one give the same cards in version1JournalsGiveTheSameCards.
    return legacyQuestionText({ QStringLiteral("ParlovaA"), id, textHash(id) }).toStdString();
}

// A header of a given version of the format.
std::string headerOfVersion(int version, const std::string &device)
{
    // The layout is magic word, version, device, then the CRC of everything before it. It is the
    // layout journal::headerLine gives for version 2, so tests can write headers of versions the
    // writer never makes.
    const std::string body = "talking-parlova-journal " + std::to_string(version) + ' ' + device;
    // Eight hex digits plus the terminating null. %08x pads with zeros, so a CRC of 0xabc prints
    // as "00000abc" and the line keeps its width.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", journal::crc32(body));
    return body + ' ' + crc + '\n';
}

// One grade as a device wrote it.
struct Line {
    std::string device;
    // The device's own number for the grade. The order of expectedCards breaks ties on it, and
    // duplicate detection compares it.
    quint64 seq;
    qint64 time;
    // Used both as the number of the journal's q line and of the grade that refers to it, so the
    // two always agree.
    int question; // key(question)
    int rating;
    // -1 means no fuzz: gradeLine writes "-" in its place (see linesAreAsZlibChecksThem), and
    // expectedCards passes no draw for it.
    int fuzz = -1;
};

// A device's journal holding these grades, its names made before first
// use: as this version writes them, or as version 1 did.
QByteArray journalBytes(const std::string &device, const std::vector<Line> &lines, bool version1 = false)
{
    // The bank is always number 1 here, and each grade refers to it implicitly through its
    // question line.
    std::string out = (version1 ? headerOfVersion(1, device) : journal::headerLine(device))
        + journal::bankLine(1, kBank.toStdString());
    // Question numbers already named. A q line is written only before a question's first grade, so
    // later grades reuse it.
    std::vector<int> named;
    for (const Line &l : lines) {
        if (std::find(named.begin(), named.end(), l.question) == named.end()) {
            named.push_back(l.question);
            // Version-1 lines carry only the legacy name, with no section field. Current lines
            // carry the derived identity and the section "ParlovaA".
            out += version1 ? journal::questionLine(std::uint32_t(l.question), 1, legacyName(l.question))
                            : journal::questionLine(std::uint32_t(l.question), 1,
                                key(l.question).identity.toStdString(), "ParlovaA");
        }
        out += journal::gradeLine({ l.seq, l.time, std::uint32_t(l.question), l.rating, l.fuzz });
    }
    return QByteArray::fromStdString(out);
}

// Truncates, so rewriting a journal replaces all of its bytes. A failing QVERIFY here returns from
// this helper only; the failure is still recorded for the test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Adds the bytes exactly as given, with no newline. Tests use this to leave a line cut short, as a
// crash would.
void appendFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a reader was told.
class Recorder final : public journal::RecordVisitor {
public:
    // Every grade in the order the reader reported it.
    std::vector<journal::GradeRecord> grades;
    // "b<n>=<identity>" for bank lines and "q<n>=<identity> in <section>" for question lines, in
    // reading order. The section part is left out when it is empty.
    std::vector<std::string> names;
    // Counts how often the reader restarted from the beginning of the file.
    int startedOver = 0;
    void bank(std::uint32_t n, std::string_view identity) override
    {
        names.push_back("b" + std::to_string(n) + "=" + std::string(identity));
    }
    void question(std::uint32_t n, std::uint32_t, std::string_view identity, std::string_view section) override
    {
        names.push_back("q" + std::to_string(n) + "=" + std::string(identity)
            + (section.empty() ? std::string() : " in " + std::string(section)));
    }
    void grade(const journal::GradeRecord &r) override { grades.push_back(r); }
    void forget(const journal::ForgetRecord &) override { }
    // Clears what was gathered, so after a restart only the records of the file as it is now
    // remain. readingGoesOnFromWhereItStopped relies on this when it expects four grades, not six.
    void startOver() override
    {
        ++startedOver;
        grades.clear();
        names.clear();
    }
};

// The cards the grades give, replayed here in the order every machine
// uses: time, then device identity, then number; each grade once.
QStringList expectedCards(std::vector<Line> lines)
{
    // std::unique below removes only neighbouring duplicates, so sorting first brings together
    // copies of one grade, such as those a conflict copy repeats.
    std::sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) {
        return std::tie(a.time, a.device, a.seq) < std::tie(b.time, b.device, b.seq);
    });
    lines.erase(std::unique(lines.begin(), lines.end(),
                    [](const Line &a, const Line &b) {
                        // Fuzz is not compared, so two lines differing only in fuzz count as one
                        // grade. The first after sorting is kept.
                        return std::tie(a.device, a.seq, a.time, a.question, a.rating)
                            == std::tie(b.device, b.seq, b.time, b.question, b.rating);
                    }),
        lines.end());
    const fsrs::Scheduler scheduler;
    // Per question number: the card, how many grades it has had, and how many lapses.
    std::map<int, std::tuple<fsrs::Card, int, int>> cards;
    for (const Line &l : lines) {
        auto &[card, reps, lapses] = cards[l.question];
        // Only an Again on a card already reviewed is a lapse; a first grade of Again is not. For
        // example, dev-b's Again on question 1, half an hour after dev-a's Good, counts one lapse.
        if (l.rating == 1 && card.reviewed)
            ++lapses;
        // Left empty when the line has no fuzz. Otherwise it returns the fuzz in thousandths: 420
        // gives 0.42.
        std::function<double()> draw;
        if (l.fuzz >= 0)
            draw = [f = l.fuzz] { return f / 1000.0; };
        card = scheduler.review(card, fsrs::Rating(l.rating), l.time, draw);
        // reps counts every grade, lapses included.
        ++reps;
    }
    QStringList out;
    for (const auto &[q, c] : cards) {
        const auto &[card, reps, lapses] = c;
        // Same layout as storedCards, so the two lists compare directly. Seventeen significant
        // digits print a double exactly, so any difference in stability shows.
        out << QStringLiteral("%1 due=%2 S=%3 reps=%4 lapses=%5")
                   .arg(key(q).identity)
                   .arg(card.dueMs)
                   .arg(card.stability, 0, 'g', 17)
                   .arg(reps)
                   .arg(lapses);
    }
    // Sorted because the map orders by question number while storedCards ends up ordered by
    // identity text.
    out.sort();
    return out;
}

// Takes due and stability through the store's API, then adds reps and lapses read straight from
// the card table, so each line has the layout of expectedCards.
QStringList storedCards(ProgressStore &store)
{
    QStringList out;
    for (const StoredCard &c : store.cards(store.bankNumber(kBank)))
        out << QStringLiteral("%1 due=%2 S=%3")
                   .arg(c.key.identity)
                   .arg(c.card.dueMs)
                   .arg(c.card.stability, 0, 'g', 17);
    sqlite3_stmt *s { nullptr };
    // Reads every row of the card table, not only this bank's. The tests keep a single bank, so
    // each row belongs to it.
    sqlite3_prepare_v2(
        store.handle(), "SELECT identity, reps, lapses FROM card", -1, &s, nullptr);
    QStringList counts;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const QString identity = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        // The identity must be followed by a space, so one identity that is a prefix of another
        // cannot match the wrong line.
        for (QString &line : out)
            if (line.startsWith(identity + QLatin1Char(' ')))
                line += QStringLiteral(" reps=%1 lapses=%2")
                            .arg(sqlite3_column_int(s, 1))
                            .arg(sqlite3_column_int(s, 2));
    }
    sqlite3_finalize(s);
    out.sort();
    return out;
}

// Gives the first column of the first row of a one-value query.
qint64 count(ProgressStore &store, const char *sql)
{
    sqlite3_stmt *s { nullptr };
    // Stays -1 when the query cannot be prepared or returns no row, so a comparison with a real
    // count then fails.
    qint64 n = -1;
    if (sqlite3_prepare_v2(store.handle(), sql, -1, &s, nullptr) == SQLITE_OK
        && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return n;
}

// Files of a folder: name and bytes.
using Files = QList<QPair<QString, QByteArray>>;

// A machine: its progress file and its view of the folder.
struct Machine {
    // Each machine has its own progress file under root, named after it. It shares the folder with
    // the others and uses its name as its device identity in the journals.
    Machine(const QString &root, const QString &name, const QString &folder)
        : store(ProgressStore::open(root + QStringLiteral("/") + name + QStringLiteral(".sqlite")))
        , sync(std::make_unique<JournalSync>(*store, folder, name, fsrs::Scheduler()))
    {
    }
    // Reads the folder's journals into this machine's store and writes its own grades, as
    // JournalSync::merge does.
    MergeReport merge() { return sync->merge(); }
    // Declared before sync, so it is built first and *store is valid when JournalSync is
    // constructed. It is also destroyed after sync.
    std::unique_ptr<ProgressStore> store;
    std::unique_ptr<JournalSync> sync;
};

} // namespace

class TestJournal : public QObject {
    Q_OBJECT

private slots:
    // Qt's test mode sends standard locations to test directories, so the tests never touch a
    // user's real data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void linesAreAsZlibChecksThem()
    {
        // The check value of CRC-32/ISO-HDLC, and lines whose checksums
        // Python's zlib.crc32 gave.
        QCOMPARE(journal::crc32("123456789"), 0xCBF43926u);
        // Magic word, format version 2, device, then the CRC of the text before it as eight
        // lowercase hex digits.
        QCOMPARE(journal::headerLine("dev-a"), std::string("talking-parlova-journal 2 dev-a 75635a52\n"));
        // A bank line: "b", its number, its identity, then the CRC.
        QCOMPARE(journal::bankLine(1, "uuid:bank-1"), std::string("b 1 uuid:bank-1 0a57bd58\n"));
        QCOMPARE(journal::questionLine(1, 1, "key:ParlovaA/1/00000000000000aa"),
            std::string("q 1 1 key:ParlovaA/1/00000000000000aa 65417790\n"));
        QCOMPARE(journal::questionLine(1, 1, "0b1c2d3e-aaaa-5bbb-8ccc-0123456789ab", "ParlovaA"),
            std::string("q 1 1 0b1c2d3e-aaaa-5bbb-8ccc-0123456789ab ParlovaA 9b50b4bd\n"));
        // A percent sign and a space in a field are escaped as %25 and %20, so fields stay
        // separated by single spaces.
        QCOMPARE(journal::questionLine(2, 1, "guid%x", "Section B"), std::string("q 2 1 guid%25x Section%20B 06c36376\n"));
        // Sequence number, time in milliseconds, question number, rating, "-" for no fuzz, then
        // the CRC.
        QCOMPARE(journal::gradeLine({ 1, 1'700'000'000'000, 1, 3, -1 }),
            std::string("1 1700000000000 1 3 - 5a8535f3\n"));
        // Identities are any text; what would break a line is escaped and read back.
        Recorder r;
        // Holds a percent sign, a space, a newline, a tab, DEL and a two-byte UTF-8 character.
        // Read back, it must equal the text written, byte for byte.
        const std::string odd = "bank 50% \n\t\x7f\xc3\xa9";
        journal::readRecords(journal::bankLine(7, odd), r);
        QCOMPARE(r.names, std::vector<std::string>({ "b7=" + odd }));
    }

    void readerSkipsWhatIsNotARecord_data()
    {
        // Each row gives file bytes, the status the reader reports, the grades it passes on, the
        // lines it counts as damaged, and whether the file ends in a cut line.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("grades");
        QTest::addColumn<int>("damaged");
        QTest::addColumn<bool>("torn");

        // Two whole grades of dev-a, both on question 1.
        const std::vector<Line> two { { "dev-a", 1, kT0, 1, 3 }, { "dev-a", 2, kT0 + kDay, 1, 4 } };
        const QByteArray whole = journalBytes("dev-a", two);
        // A whole third line with fuzz 500. Rows append it whole or cut short.
        const QByteArray third
            = QByteArray::fromStdString(journal::gradeLine({ 3, kT0 + 2 * kDay, 1, 2, 500 }));
        const int read = int(journal::FileStatus::Read);
        QTest::newRow("whole") << whole << read << 2 << 0 << false;
        // Losing three bytes takes the newline and two checksum characters. The cut line is torn,
        // not damaged, and only the two whole grades are read.
        QTest::newRow("last line cut short")
            << whole + third.left(third.size() - 3) << read << 2 << 0 << true;
        // Even with its checksum complete, a line without its newline is treated as torn.
        QTest::newRow("last line without its newline") << whole + third.chopped(1) << read << 2 << 0 << true;
        QByteArray flipped = whole;
        flipped[flipped.lastIndexOf(' ') - 1] = '4'; // the fuzz of the last grade, its checksum unchanged
        // The changed line fails its checksum and counts as damaged. Reading goes on, and `third`
        // after it is read, so the grades are the first line and `third`.
        QTest::newRow("bad checksum") << flipped + third << read << 2 << 1 << false;
        // A fuzz of 1000 is refused even though its checksum is right. That line is damaged and
        // only the two whole grades remain.
        QTest::newRow("bad field, good checksum")
            << whole + QByteArray::fromStdString(journal::gradeLine({ 3, kT0, 1, 3, 1000 })) << read << 2 << 1
            << false;
        // One overlong line counts as one damaged line. Reading resumes after its newline, so
        // `third` is still read: three grades.
        QTest::newRow("line too long")
            << whole + QByteArray(3000, 'x') + '\n' + third << read << 3 << 1 << false;
        // With CRLF endings the header no longer matches, so the whole file is refused as not a
        // journal.
        QTest::newRow("carriage returns") << QByteArray(whole).replace('\n', "\r\n")
                                          << int(journal::FileStatus::NotAJournal) << 0 << 0 << false;
        // A version-3 header with a correct checksum. The reader reports Newer and reads none of
        // the grades after it.
        QTest::newRow("newer version") << QByteArray("talking-parlova-journal 3 dev-a ")
                + QByteArray::number(journal::crc32("talking-parlova-journal 3 dev-a"), 16)
                      .rightJustified(8, '0')
                + "\n" + whole.mid(whole.indexOf('\n') + 1)
                                       << int(journal::FileStatus::Newer) << 0 << 0 << false;
        QTest::newRow("not a journal")
            << QByteArray("Dear diary,\n") << int(journal::FileStatus::NotAJournal) << 0 << 0 << false;
        // An empty file counts as Incomplete, not as NotAJournal: its header may still be on the
        // way.
        QTest::newRow("empty") << QByteArray() << int(journal::FileStatus::Incomplete) << 0 << 0 << false;
        // Twenty bytes are less than the header line and its newline, so this is Incomplete as
        // well.
        QTest::newRow("first line cut short")
            << whole.left(20) << int(journal::FileStatus::Incomplete) << 0 << 0 << false;
    }

    void readerSkipsWhatIsNotARecord()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(int, grades);
        QFETCH(int, damaged);
        QFETCH(bool, torn);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("progress-dev-a.journal"));
        writeFile(path, bytes);
        Recorder r;
        // An empty point reads from the start.
        const journal::FileRead read = journal::readJournalFile(QFile::encodeName(path).toStdString(), {}, r);
        QCOMPARE(int(read.status), status);
        QCOMPARE(int(r.grades.size()), grades);
        QCOMPARE(int(read.damaged), damaged);
        QCOMPARE(read.torn, torn);
        // The point ends just after the last newline, so a later read resumes after the last whole
        // line and a torn tail is read again once it is complete.
        if (read.status == journal::FileStatus::Read)
            QCOMPARE(read.point.end, quint64(bytes.lastIndexOf('\n') + 1));
    }

    void readingGoesOnFromWhereItStopped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("progress-dev-a.journal"));
        const std::string file = QFile::encodeName(path).toStdString();
        std::vector<Line> lines { { "dev-a", 1, kT0, 1, 3 }, { "dev-a", 2, kT0 + kDay, 2, 3 } };
        writeFile(path, journalBytes("dev-a", lines));
        Recorder first;
        const journal::FileRead one = journal::readJournalFile(file, {}, first);
        QCOMPARE(first.grades.size(), std::size_t(2));

        // Appended to: only the new line is read.
        appendFile(path, QByteArray::fromStdString(journal::gradeLine({ 3, kT0 + 2 * kDay, 1, 4, -1 })));
        Recorder second;
        // Resuming from the first read's point: the bytes before it still match, so only the
        // appended grade is reported.
        const journal::FileRead two = journal::readJournalFile(file, one.point, second);
        QVERIFY(!two.fromStart);
        QCOMPARE(second.grades.size(), std::size_t(1));
        QCOMPARE(second.grades[0].seq, quint64(3));
        QCOMPARE(second.startedOver, 0);

        // Replaced by another version, longer, whose bytes before the point
        // differ: read again from the start.
        lines[1].rating = 1;
        lines.push_back({ "dev-a", 3, kT0 + 3 * kDay, 2, 2 });
        lines.push_back({ "dev-a", 4, kT0 + 4 * kDay, 2, 2 });
        // The new version is written under a temporary name and renamed over the journal,
        // replacing it in one step, as a sync engine does.
        const QString replacement = dir.filePath(QStringLiteral(".syncthing.progress-dev-a.journal.tmp"));
        writeFile(replacement, journalBytes("dev-a", lines));
        QVERIFY(std::rename(QFile::encodeName(replacement).constData(), file.c_str()) == 0);
        Recorder third;
        const journal::FileRead three = journal::readJournalFile(file, two.point, third);
        // The reader notices the earlier bytes changed, calls startOver once, and reports all four
        // grades of the new file.
        QVERIFY(three.fromStart);
        QCOMPARE(third.startedOver, 1);
        QCOMPARE(third.grades.size(), std::size_t(4));

        // Shorter than where reading stopped: from the start as well.
        writeFile(path, journalBytes("dev-a", { lines[0] }));
        Recorder fourth;
        QVERIFY(journal::readJournalFile(file, three.point, fourth).fromStart);
        QCOMPARE(fourth.grades.size(), std::size_t(1));
    }

    void writerAppendsWholeLinesOnly()
    {
        QTemporaryDir dir;
        const std::string folder = QFile::encodeName(dir.path()).toStdString();
        const QString path = dir.filePath(QString::fromStdString(journal::journalName("dev-a")));
        const std::string bank = kBank.toStdString();
        const std::string q1 = key(1).identity.toStdString();
        {
            // Scoped so this writer is destroyed before the crash is simulated. Its grade has
            // bank, identity, section, time, rating and fuzz 250, and gets number 1.
            journal::JournalWriter writer(folder, "dev-a");
            QCOMPARE(writer.append({ { bank, q1, "ParlovaA", kT0, 3, 250 } }), std::vector<std::uint64_t>({ 1 }));
        }
        // A write cut short by a crash: the next writer ends that piece with
        // a newline of its own, so its line is whole, and numbers go on.
        appendFile(path, "2 17000000");
        journal::JournalWriter writer(folder, "dev-a");
        QCOMPARE(writer.append(
                     { { bank, q1, "ParlovaB", kT0 + kDay, 4, -1 }, { bank, "guid-2", {}, kT0 + kDay, 1, -1 } }),
            std::vector<std::uint64_t>({ 2, 3 }));
        Recorder r;
        const journal::FileRead read = journal::readJournalFile(QFile::encodeName(path).toStdString(), {}, r);
        // The cut piece, now ended by the writer's newline, is one damaged line, and the file is
        // not torn.
        QCOMPARE(read.damaged, std::size_t(1));
        QVERIFY(!read.torn);
        QCOMPARE(r.grades.size(), std::size_t(3));
        // A question is named once, with the section of its first grade.
        QCOMPARE(r.names, std::vector<std::string>({ "b1=" + bank, "q1=" + q1 + " in ParlovaA", "q2=guid-2" }));
        // The new identity got the next question number.
        QCOMPARE(r.grades[2].question, 2u);

        // The engine renames another version over the file: the next line
        // goes into the file now under the name, never into the old one.
        const QByteArray other
            = journalBytes("dev-a", { { "dev-a", 1, kT0, 1, 3 }, { "dev-a", 9, kT0, 1, 3 } });
        const QString temporary = dir.filePath(QStringLiteral(".syncthing.progress-dev-a.v2.journal.tmp"));
        writeFile(temporary, other);
        QVERIFY(
            std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0);
        // The next number follows the highest in the file now under the name: 9 gives 10.
        QCOMPARE(writer.append({ { bank, q1, "ParlovaA", kT0 + 2 * kDay, 3, -1 } }), std::vector<std::uint64_t>({ 10 }));
        // The new line is appended after the replacement's bytes, which stay as they were.
        QVERIFY(readFile(path).startsWith(other));
        using R = journal::JournalWriter::Recorded;
        // Sequence number and time of each grade in the file. It includes the replacement's
        // grades, which this writer did not write.
        QCOMPARE(writer.recorded(), std::vector<R>({ { 1, kT0 }, { 9, kT0 }, { 10, kT0 + 2 * kDay } }));
    }

    void writerLeavesFilesItMustNotWrite_data()
    {
        // Each row gives a file already under dev-a's name and text that the refusal message must
        // contain.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("cause");
        QTest::newRow("another device's") << journalBytes("dev-b", { { "dev-b", 1, kT0, 1, 3 } })
                                          << QStringLiteral("holds the grades of device dev-b");
        QTest::newRow("a newer version") << QByteArray("talking-parlova-journal 9 dev-a ")
                + QByteArray::number(journal::crc32("talking-parlova-journal 9 dev-a"), 16)
                      .rightJustified(8, '0')
                + '\n' << QStringLiteral("newer version");
        QTest::newRow("not a journal")
            << QByteArray("something else\n") << QStringLiteral("is not a Talking Parlova");
    }

    void writerLeavesFilesItMustNotWrite()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromStdString(journal::journalName("dev-a")));
        writeFile(path, bytes);
        journal::JournalWriter writer(QFile::encodeName(dir.path()).toStdString(), "dev-a");
        try {
            // append must throw before it writes any byte.
            writer.append({ { kBank.toStdString(), "guid-1", "ParlovaA", kT0, 3, -1 } });
            QFAIL("the file was written");
        } catch (const journal::JournalError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(cause), e.what());
            // The message also names the file, so the user can find it.
            QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
        }
        // The file must be unchanged, byte for byte.
        QCOMPARE(readFile(path), bytes);
    }

    // Each case: what is in the folder, and the grades the merge must take.
    void mergeTakesEachGradeOnce_data()
    {
        QTest::addColumn<Files>("files");
        // Selects, in the test body, which lines the cards should come from. duplicates counts
        // grade lines already taken from another file. again says the folder must be read again
        // later. newer lists the files skipped as a newer version.
        QTest::addColumn<int>("expectedCase");
        QTest::addColumn<int>("grades");
        QTest::addColumn<int>("duplicates");
        QTest::addColumn<int>("damaged");
        QTest::addColumn<bool>("again");
        QTest::addColumn<QStringList>("newer");

        // dev-a's grades. The third has fuzz 420, so its card depends on the fuzz being carried.
        const std::vector<Line> a { { "dev-a", 1, kT0, 1, 3 }, { "dev-a", 2, kT0 + kHour, 2, 1 },
            { "dev-a", 3, kT0 + 2 * kDay, 1, 3, 420 } };
        // dev-b's first grade, an Again on question 1, falls half an hour after dev-a's first,
        // between dev-a's grades in time.
        const std::vector<Line> b { { "dev-b", 1, kT0 + 30 * 60'000, 1, 1 },
            { "dev-b", 2, kT0 + kDay, 2, 3 } };
        const auto plus = [](std::vector<Line> x, const std::vector<Line> &y) {
            x.insert(x.end(), y.begin(), y.end());
            return x;
        };
        const auto name
            = [](const char *device) { return QStringLiteral("progress-%1.journal").arg(device); };
        QTest::newRow("two devices") << Files { { name("dev-a"), journalBytes("dev-a", a) },
            { name("dev-b"), journalBytes("dev-b", b) } }
                                     << 0 << 5 << 0 << 0 << false << QStringList();
        // Syncthing's conflict copy holds the version that lost: the same
        // grades and one more; other engines name theirs in words.
        const std::vector<Line> lost = plus(a, { { "dev-a", 4, kT0 + 3 * kDay, 1, 2 } });
        QTest::newRow("conflict copies") << Files { { name("dev-a"), journalBytes("dev-a", a) },
            { QStringLiteral("progress-dev-a.sync-conflict-20261213-232300-VBCSEJ2.journal"),
                journalBytes("dev-a", lost) },
            { QStringLiteral("progress-dev-a (conflicted copy 2026-12-13 232300).journal"),
                journalBytes("dev-a", a) },
            { name("dev-b"), journalBytes("dev-b", b) } }
                                         << 1 << 6 << 6 << 0 << false << QStringList();
        // Half-made copies and hidden files are never read.
        QTest::newRow("temporary files") << Files { { name("dev-a"), journalBytes("dev-a", a) },
            { QStringLiteral(".syncthing.progress-dev-b.journal.tmp"), journalBytes("dev-b", b) },
            { QStringLiteral(".progress-dev-b.journal"), journalBytes("dev-b", b) },
            { QStringLiteral("progress-dev-b.journal.part"), journalBytes("dev-b", b) },
            { QStringLiteral("~progress-dev-b.journal"), journalBytes("dev-b", b) } }
                                         << 2 << 3 << 0 << 0 << false << QStringList();
        // One machine's clock an hour ahead: its grades fall later, none is lost.
        std::vector<Line> ahead = b;
        for (Line &l : ahead)
            l.time += kHour;
        QTest::newRow("clock an hour ahead") << Files { { name("dev-a"), journalBytes("dev-a", a) },
            { name("dev-b"), journalBytes("dev-b", ahead) } }
                                             << 3 << 5 << 0 << 0 << false << QStringList();
        // The same millisecond on two machines: the device identity decides.
        const std::vector<Line> same { { "dev-b", 1, kT0, 1, 1 } };
        QTest::newRow("same time on two machines") << Files { { name("dev-a"), journalBytes("dev-a", a) },
            { name("dev-b"), journalBytes("dev-b", same) } }
                                                   << 4 << 4 << 0 << 0 << false << QStringList();
        QByteArray damaged = journalBytes("dev-b", b);
        // Changes the first character of the time of dev-b's second grade. Its checksum fails, so
        // only b's first grade is taken from that file.
        damaged[damaged.indexOf(QByteArray::number(kT0 + kDay))] = '2';
        QTest::newRow("bad checksum")
            << Files { { name("dev-a"), journalBytes("dev-a", a) }, { name("dev-b"), damaged } } << 5 << 4
            << 0 << 1 << false << QStringList();
        const QByteArray whole = journalBytes("dev-b", b);
        // Cutting five bytes tears b's last line. It is not counted damaged, but the merge reports
        // it must look again.
        QTest::newRow("last line cut short") << Files { { name("dev-a"), journalBytes("dev-a", a) },
            { name("dev-b"), whole.left(whole.size() - 5) } }
                                             << 5 << 4 << 0 << 0 << true << QStringList();
        // A version-3 header with a correct checksum. The file is named in newer and none of its
        // grades are taken: dev-a's three only.
        const QByteArray header = "talking-parlova-journal 3 dev-b";
        QTest::newRow("newer version") << Files { { name("dev-a"), journalBytes("dev-a", a) },
            { name("dev-b"),
                header + ' '
                    + QByteArray::number(journal::crc32(header.toStdString()), 16).rightJustified(8, '0')
                    + '\n' + whole.mid(whole.indexOf('\n') + 1) } }
                                       << 2 << 3 << 0 << 0 << false << QStringList { name("dev-b") };
    }

    void mergeTakesEachGradeOnce()
    {
        QFETCH(Files, files);
        QFETCH(int, expectedCase);
        QFETCH(int, grades);
        QFETCH(int, duplicates);
        QFETCH(int, damaged);
        QFETCH(bool, again);
        QFETCH(QStringList, newer);

        const std::vector<Line> a { { "dev-a", 1, kT0, 1, 3 }, { "dev-a", 2, kT0 + kHour, 2, 1 },
            { "dev-a", 3, kT0 + 2 * kDay, 1, 3, 420 } };
        const std::vector<Line> b { { "dev-b", 1, kT0 + 30 * 60'000, 1, 1 },
            { "dev-b", 2, kT0 + kDay, 2, 3 } };
        std::vector<Line> expected = a;
        // The lines the cards should come from. Cases 2 and 6 (temporary files, newer version)
        // keep dev-a's lines alone.
        switch (expectedCase) {
        case 0:
            expected.insert(expected.end(), b.begin(), b.end());
            break;
        case 1:
            expected.insert(expected.end(), b.begin(), b.end());
            expected.push_back({ "dev-a", 4, kT0 + 3 * kDay, 1, 2 });
            break;
        case 3:
            for (Line l : b) {
                l.time += kHour;
                expected.push_back(l);
            }
            break;
        case 4:
            expected.push_back({ "dev-b", 1, kT0, 1, 1 });
            break;
        case 5:
            expected.push_back(b[0]);
            break;
        }

        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Sync"));
        QVERIFY(QDir().mkpath(folder));
        for (const auto &[name, bytes] : files)
            writeFile(folder + QLatin1Char('/') + name, bytes);
        Machine c(root.path(), QStringLiteral("dev-c"), folder);
        const MergeReport report = c.merge();
        QCOMPARE(report.grades, qint64(grades));
        QCOMPARE(report.duplicates, qint64(duplicates));
        QCOMPARE(report.damaged, qint64(damaged));
        QCOMPARE(report.again, again);
        QCOMPARE(report.newer, newer);
        QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join('\n')));
        QCOMPARE(storedCards(*c.store), expectedCards(expected));
        // One review row per grade taken, so duplicates never become rows.
        QCOMPARE(count(*c.store, "SELECT count(*) FROM review"), qint64(grades));
        // Nothing of the folder is changed or removed, and this machine
        // has written nothing: it has no grade of its own.
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(names.size(), files.size());
        for (const auto &[name, bytes] : files)
            QCOMPARE(readFile(folder + QLatin1Char('/') + name), bytes);
        // Again: nothing new.
        const MergeReport twice = c.merge();
        QCOMPARE(twice.grades, 0);
        QCOMPARE(storedCards(*c.store), expectedCards(expected));
    }

    // Journals written by version 1 (questions named "key:section/ID/hash",
    // files named without ".v2") still merge, each name standing for the
    // identity the bank layer derives: the same grades give the same cards
    // whichever version wrote them, and a grade in both is one grade.
    void version1JournalsGiveTheSameCards_data()
    {
        QTest::addColumn<Files>("files");
        // Each row gives the folder's files, the grades taken and the grade lines found a second
        // time.
        QTest::addColumn<int>("grades");
        QTest::addColumn<int>("duplicates");
        const std::vector<Line> a { { "dev-a", 1, kT0, 1, 3 }, { "dev-a", 2, kT0 + kHour, 2, 1 },
            { "dev-a", 3, kT0 + 2 * kDay, 1, 3, 420 } };
        const std::vector<Line> later { { "dev-a", 4, kT0 + 3 * kDay, 2, 4 }, { "dev-a", 5, kT0 + 4 * kDay, 1, 2 } };
        std::vector<Line> all = a;
        all.insert(all.end(), later.begin(), later.end());
        const QString old = QStringLiteral("progress-dev-a.journal");
        const QString current = QStringLiteral("progress-dev-a.v2.journal");
        QTest::newRow("version 1") << Files { { old, journalBytes("dev-a", all, true) } } << 5 << 0;
        QTest::newRow("version 2") << Files { { current, journalBytes("dev-a", all) } } << 5 << 0;
        // A device updated after three grades: its old file and its new one,
        // whose numbers go on.
        QTest::newRow("device updated") << Files { { old, journalBytes("dev-a", a, true) },
            { current, journalBytes("dev-a", later) } } << 5 << 0;
        // The old grades written again into the new file (a file restored
        // from a backup) are the same grades.
        QTest::newRow("old grades in both") << Files { { old, journalBytes("dev-a", a, true) },
            { current, journalBytes("dev-a", all) } } << 5 << 3;
    }

    void version1JournalsGiveTheSameCards()
    {
        QFETCH(Files, files);
        QFETCH(int, grades);
        QFETCH(int, duplicates);
        const std::vector<Line> all { { "dev-a", 1, kT0, 1, 3 }, { "dev-a", 2, kT0 + kHour, 2, 1 },
            { "dev-a", 3, kT0 + 2 * kDay, 1, 3, 420 }, { "dev-a", 4, kT0 + 3 * kDay, 2, 4 },
            { "dev-a", 5, kT0 + 4 * kDay, 1, 2 } };
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Sync"));
        QVERIFY(QDir().mkpath(folder));
        for (const auto &[name, bytes] : files)
            writeFile(folder + QLatin1Char('/') + name, bytes);
        Machine c(root.path(), QStringLiteral("dev-c"), folder);
        const MergeReport report = c.merge();
        QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join('\n')));
        QCOMPARE(report.grades, qint64(grades));
        QCOMPARE(report.duplicates, qint64(duplicates));
        QCOMPARE(report.damaged, 0);
        // Same cards as the current format would give for the same five grades.
        QCOMPARE(storedCards(*c.store), expectedCards(all));
        // Filed in the section the names carry, so a section's review finds them.
        QCOMPARE(c.store->cards(c.store->bankNumber(kBank), QStringLiteral("ParlovaA")).size(), std::size_t(2));
    }

    // A device updated from version 1 writes its new journal beside the old
    // one, which stays as it was: new grades are numbered after the old
    // file's, and its grades are not written again.
    void updatedDeviceLeavesItsOldJournal()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Sync"));
        QVERIFY(QDir().mkpath(folder));
        const QString old = folder + QStringLiteral("/progress-dev-a.journal");
        // Three grades in the version-1 format under the old file name.
        const QByteArray oldBytes = journalBytes("dev-a",
            { { "dev-a", 1, kT0, 1, 3 }, { "dev-a", 2, kT0 + kHour, 2, 1 }, { "dev-a", 3, kT0 + 2 * kDay, 1, 3 } },
            true);
        writeFile(old, oldBytes);
        Machine a(root.path(), QStringLiteral("dev-a"), folder);
        a.store->setGradeLog(a.sync.get());
        // The first merge takes the old file's three grades into dev-a's empty store.
        QCOMPARE(a.merge().grades, 3);
        // With the grade log set, the grade goes to the journal when it is given, so the next
        // merge has nothing to export.
        a.store->grade(a.store->bankNumber(kBank), key(2), fsrs::Rating::Good, kT0 + 5 * kDay, fsrs::Scheduler());
        QCOMPARE(a.merge().exported, 0);
        QCOMPARE(readFile(old), oldBytes);
        // The new journal is the .v2 file beside the old one.
        QCOMPARE(a.sync->journalPath(), folder + QStringLiteral("/progress-dev-a.v2.journal"));
        Recorder r;
        const journal::FileRead read
            = journal::readJournalFile(QFile::encodeName(a.sync->journalPath()).toStdString(), {}, r);
        QCOMPARE(read.header.version, 2);
        QCOMPARE(r.grades.size(), std::size_t(1));
        // Numbered after the old file's three grades.
        QCOMPARE(r.grades[0].seq, quint64(4));
        // The new file numbers its questions from 1, whatever the old file's numbers were.
        QCOMPARE(r.names.back(), "q1=" + key(2).identity.toStdString() + " in ParlovaA");
        Machine b(root.path(), QStringLiteral("dev-b"), folder);
        // dev-b reads both files: the three old grades and the new one.
        QCOMPARE(b.merge().grades, 4);
        QCOMPARE(describeProgress(*b.store), describeProgress(*a.store));
    }

    void sameJournalsGiveTheSameProgressInAnyOrder()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Sync"));
        QVERIFY(QDir().mkpath(folder));
        std::vector<Line> a, b;
        // Questions cycle over 0–8 for dev-a and 0–10 for dev-b, with ratings 1–4. dev-a's fuzz
        // stays within 0–999, and dev-b has none. dev-b's times are 5-hour steps plus 1 ms, never
        // equal to dev-a's 7-hour steps.
        for (int i = 0; i < 40; ++i) {
            a.push_back(
                { "dev-a", quint64(i + 1), kT0 + i * 7 * kHour, i % 9, 1 + (i * 7) % 4, (i * 37) % 1000 });
            b.push_back(
                { "dev-b", quint64(i + 1), kT0 + i * 5 * kHour + 1, (i + 3) % 11, 1 + (i * 5) % 4, -1 });
        }
        const QString fileA = folder + QStringLiteral("/progress-dev-a.journal");
        const QString fileB = folder + QStringLiteral("/progress-dev-b.journal");
        // true gives the first 20 grades; false gives them all.
        const auto half = [](const std::vector<Line> &v, bool first) {
            return first ? std::vector<Line>(v.begin(), v.begin() + 20) : v;
        };

        // One machine sees a's first half, then b's whole, then a's rest;
        // another sees them the other way round, in more steps; a third all
        // at once, twice.
        Machine x(root.path(), QStringLiteral("dev-x"), folder);
        Machine y(root.path(), QStringLiteral("dev-y"), folder);
        Machine z(root.path(), QStringLiteral("dev-z"), folder);
        // Each file is later rewritten longer with the same first bytes, so machines that read it
        // before go on from where they stopped.
        writeFile(fileA, journalBytes("dev-a", half(a, true)));
        x.merge();
        writeFile(fileB, journalBytes("dev-b", half(b, true)));
        x.merge();
        y.merge();
        writeFile(fileA, journalBytes("dev-a", a));
        writeFile(fileB, journalBytes("dev-b", b));
        x.merge();
        y.merge();
        z.merge();
        z.merge();
        std::vector<Line> all = a;
        all.insert(all.end(), b.begin(), b.end());
        QCOMPARE(storedCards(*x.store), expectedCards(all));
        QCOMPARE(describeProgress(*x.store), describeProgress(*z.store));
        QCOMPARE(describeProgress(*y.store), describeProgress(*z.store));
        // Eighty grades give eighty rows, however many merges each machine made.
        QCOMPARE(count(*z.store, "SELECT count(*) FROM review"), qint64(80));
        // Day totals also count each grade once.
        QCOMPARE(count(*z.store, "SELECT sum(reviews) FROM day"), qint64(80));
    }

    void ownGradesReachTheJournalOnce()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Sync"));
        QVERIFY(QDir().mkpath(folder));
        // Graded before the folder was chosen, with fuzz as a review draws it.
        auto before = ProgressStore::open(root.filePath(QStringLiteral("dev-a.sqlite")));
        const fsrs::Scheduler scheduler;
        const qint64 bank = before->bankNumber(kBank);
        for (int i = 0; i < 12; ++i)
            before->grade(bank, key(i % 4), fsrs::Rating(1 + i % 4), kT0 + i * 3 * kDay, scheduler,
                [i] { return ((i * 0.137) - int(i * 0.137)); });
        const QStringList cardsBefore = storedCards(*before);
        // Closes the progress file, so the Machine below can open the same file.
        before.reset();

        Machine a(root.path(), QStringLiteral("dev-a"), folder);
        const MergeReport first = a.merge();
        // The first merge writes every grade already in the progress file to this device's
        // journal.
        QCOMPARE(first.exported, 12);
        // The draws are found again: nothing moves on this machine.
        QCOMPARE(storedCards(*a.store), cardsBefore);
        // Already written, so nothing is exported again.
        QCOMPARE(a.merge().exported, 0);

        // Grades from now on go to the journal before the progress file,
        // each once, and another machine reads the same cards from it.
        a.store->setGradeLog(a.sync.get());
        // The draw 0.731 is kept in the journal as fuzz 731, checked below.
        a.store->grade(bank, key(1), fsrs::Rating::Good, kT0 + 40 * kDay, scheduler, [] { return 0.731; });
        // Another machine's clock ran ahead: a grade older than the card's
        // last one takes its place in time.
        a.store->grade(bank, key(1), fsrs::Rating::Again, kT0 + 39 * kDay, scheduler);
        // Both grades went to the journal when given, so the merge exports nothing.
        QCOMPARE(a.merge().exported, 0);
        Recorder r;
        journal::readJournalFile(QFile::encodeName(a.sync->journalPath()).toStdString(), {}, r);
        QCOMPARE(r.grades.size(), std::size_t(14));
        // The thirteenth grade, the first given after the grade log was set.
        QCOMPARE(r.grades[12].fuzz, 731);

        Machine b(root.path(), QStringLiteral("dev-b"), folder);
        QCOMPARE(b.merge().grades, 14);
        QCOMPARE(describeProgress(*b.store), describeProgress(*a.store));
        // Four cards, one for each of questions 0–3.
        QCOMPARE(storedCards(*a.store).size(), 4);
    }

    void missingJournalIsWrittenAgainNotForgotten()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Sync"));
        QVERIFY(QDir().mkpath(folder));
        Machine a(root.path(), QStringLiteral("dev-a"), folder);
        a.store->setGradeLog(a.sync.get());
        const qint64 bank = a.store->bankNumber(kBank);
        for (int i = 0; i < 5; ++i)
            a.store->grade(bank, key(i), fsrs::Rating::Good, kT0 + i * kHour, fsrs::Scheduler());
        a.merge();
        const QStringList progress = describeProgress(*a.store);
        // For a moment the name is a link to nothing (as between an
        // engine's unlink and rename): look again later, nothing lost.
        const QString own = a.sync->journalPath();
        const QByteArray bytes = readFile(own);
        QVERIFY(QFile::remove(own));
        // A symbolic link to a path that does not exist, so the name is there but cannot be read.
        QVERIFY(QFile::link(folder + QStringLiteral("/nowhere"), own));
        const MergeReport missing = a.merge();
        // The merge reports it will look again, and no grade is dropped from the progress file.
        QVERIFY(missing.again);
        QCOMPARE(describeProgress(*a.store), progress);
        // Gone for good (removed on another machine): written again from
        // this machine's grades, with their own numbers.
        QVERIFY(QFile::remove(own));
        // All five grades are written into a new file.
        QCOMPARE(a.merge().exported, 5);
        QCOMPARE(describeProgress(*a.store), progress);
        Recorder r;
        journal::readJournalFile(QFile::encodeName(own).toStdString(), {}, r);
        QCOMPARE(r.grades.size(), std::size_t(5));
        QCOMPARE(r.grades.back().seq, quint64(5));
        // An old copy of the file brought back: what it lacks is appended.
        writeFile(own, bytes.left(bytes.indexOf("\n3 ") + 1));
        // Grades 3 to 5 are appended after the two the restored file holds.
        QCOMPARE(a.merge().exported, 3);
        Machine b(root.path(), QStringLiteral("dev-b"), folder);
        b.merge();
        QCOMPARE(describeProgress(*b.store), progress);
    }

    void forgettingReachesEveryMachine()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Sync"));
        QVERIFY(QDir().mkpath(folder));
        Machine a(root.path(), QStringLiteral("dev-a"), folder);
        Machine b(root.path(), QStringLiteral("dev-b"), folder);
        a.store->setGradeLog(a.sync.get());
        b.store->setGradeLog(b.sync.get());
        const fsrs::Scheduler scheduler;
        a.store->grade(a.store->bankNumber(kBank), key(1), fsrs::Rating::Good, kT0, scheduler);
        b.store->grade(b.store->bankNumber(kBank), key(2), fsrs::Rating::Good, kT0 + kHour, scheduler);
        // b's grade is already in its journal through the grade log, so a takes it here.
        a.merge();
        // Forgets the bank as of kT0 + 2 hours. The store empties both the review and day tables
        // at once.
        a.sync->forgetBank(a.store->bankNumber(kBank), kT0 + 2 * kHour);
        QCOMPARE(count(*a.store, "SELECT count(*) FROM review"), 0);
        QCOMPARE(count(*a.store, "SELECT count(*) FROM day"), 0);
        // Given after the forget time, so this grade survives it.
        a.store->grade(a.store->bankNumber(kBank), key(3), fsrs::Rating::Hard, kT0 + 3 * kHour, scheduler);
        b.merge();
        a.merge();
        QCOMPARE(describeProgress(*a.store), describeProgress(*b.store));
        // A single review on b: its own grade at kT0 + 1 hour falls before the forget time and is
        // gone, and only a's later grade remains.
        QCOMPARE(count(*b.store, "SELECT count(*) FROM review"), 1);
    }
};

// Builds main with a Qt application that has no GUI and runs every private slot of TestJournal.
QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
