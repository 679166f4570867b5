/*
 * Keeps the keys of a bank file's questions in a bank_key table of the progress database, one row
 * per file path, each valid only for the stamp it was saved with. encode() and decode() turn
 * BankKeys into a little-endian blob and back, and decode() rejects any blob that does not parse
 * exactly to its last byte. bankFileStamp() builds the stamp from stat() and a hash of the file's
 * first page. hasBankKeys() and loadBankKeys() look a row up by path and stamp and check its
 * stored length against kBankKeyBytes before the blob is read. saveBankKeys() replaces the row and
 * trims old files in one transaction.
 */
#include "learning/bank_keys.h"

#include "bank/question_identity.h"
#include "learning/progress_store.h"
#include "learning/sqlite_statement.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <cstring>
#include <sys/stat.h>

namespace parlova::learning {

namespace {

// Layout of an entry: "TPk2", the number of sections, and per section the
// name's length and UTF-8 bytes, the number of questions and per question
// its identity's length (1 byte) and bytes and its place (4 bytes);
// little-endian. Entries of the previous layout ("TPk1": IDs and text
// hashes) read as none, and are replaced by the bank's keys read afresh.
constexpr char kMagic[4] = { 'T', 'P', 'k', '2' };
// The least a question takes.
constexpr qsizetype kQuestionBytes = 6;
// A section name of zero bytes, or of more UTF-8 bytes than this, makes the whole entry
// unreadable.
constexpr quint32 kMaxSectionName = 1024;
// The first page of a bank: SQLite's header and SQLCipher's salt.
constexpr qint64 kFirstPageBytes = 4096;

// Created only when keys are saved. Before that, the queries in hasBankKeys() and loadBankKeys()
// fail to prepare and report no entry.
const char kTable[] = "CREATE TABLE IF NOT EXISTS bank_key("
                      "path TEXT PRIMARY KEY, stamp TEXT NOT NULL, identity TEXT NOT NULL, "
                      "saved INTEGER NOT NULL, keys BLOB NOT NULL)";

// Writes the value's bytes little-endian whatever the host's byte order, so a blob reads back the
// same on any machine.
template <typename T> void put(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// A bounds-checked cursor over the blob. A read that would pass end_ returns false and leaves p_
// where it was.
class Reader {
public:
    Reader(const char *data, qsizetype size)
        : p_(data)
        , end_(data + size)
    {
    }
    template <typename T> bool get(T &value)
    {
        if (end_ - p_ < qsizetype(sizeof(T)))
            return false;
        value = qFromLittleEndian<T>(p_);
        p_ += sizeof(T);
        return true;
    }
    bool take(qsizetype n, const char *&at)
    {
        // A negative count is refused, as is any count larger than the bytes left.
        if (n < 0 || end_ - p_ < n)
            return false;
        at = p_;
        p_ += n;
        return true;
    }
    qsizetype left() const { return end_ - p_; }

private:
    const char *p_;
    const char *end_;
};

QByteArray encode(const BankKeys &keys)
{
    // One section "s" holding one question with identity "ab" at place 3 encodes as: 4 magic
    // bytes, 1 (4 bytes), 1 (4), "s", 1 (4), 2 (1 byte), "ab" and 3 (4). That is 24 bytes.
    QByteArray out(kMagic, sizeof kMagic);
    put<quint32>(out, quint32(keys.sections.size()));
    for (const BankKeys::Section &section : keys.sections) {
        const QByteArray name = section.table.toUtf8();
        put<quint32>(out, quint32(name.size()));
        out.append(name);
        put<quint32>(out, quint32(section.questions.size()));
        for (const ReviewQuestion &q : section.questions) {
            // The identity is written as Latin-1 after a one-byte length. decode() accepts only
            // identities that isQuestionIdentity() takes.
            const QByteArray identity = q.key.identity.toLatin1();
            put<quint8>(out, quint8(identity.size()));
            out.append(identity);
            put<qint32>(out, q.position);
        }
    }
    return out;
}

std::optional<BankKeys> decode(const char *data, qsizetype size)
{
    Reader in(data, size);
    const char *magic = nullptr;
    quint32 sections = 0;
    // A wrong magic, including the older "TPk1" layout, reads as no entry, so the caller reads the
    // bank afresh.
    if (!in.take(sizeof kMagic, magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || !in.get(sections))
        return std::nullopt;
    BankKeys keys;
    for (quint32 s = 0; s < sections; ++s) {
        quint32 nameBytes = 0;
        const char *name = nullptr;
        quint32 count = 0;
        // The count is checked against the bytes left before reserve() allocates for it. With 100
        // bytes left, a count of 1,000,000 needs at least 6,000,000 and is refused. The product is
        // taken in 64 bits so a large count cannot wrap.
        if (!in.get(nameBytes) || nameBytes == 0 || nameBytes > kMaxSectionName || !in.take(nameBytes, name)
            || !in.get(count) || qint64(count) * kQuestionBytes > in.left())
            return std::nullopt;
        BankKeys::Section section { QString::fromUtf8(name, nameBytes), {} };
        section.questions.reserve(count);
        for (quint32 i = 0; i < count; ++i) {
            ReviewQuestion q;
            q.key.section = section.table; // shared, not one string each
            qint32 position = 0;
            quint8 identityBytes = 0;
            const char *identity = nullptr;
            // Each identity must be 1 to kMaxQuestionIdentity bytes, and its place must be zero or
            // more.
            if (!in.get(identityBytes) || identityBytes == 0 || identityBytes > bank_limits::kMaxQuestionIdentity
                || !in.take(identityBytes, identity) || !in.get(position) || position < 0)
                return std::nullopt;
            q.key.identity = QString::fromLatin1(identity, identityBytes);
            if (!isQuestionIdentity(q.key.identity))
                return std::nullopt;
            q.position = position;
            section.questions.push_back(std::move(q));
        }
        keys.sections.push_back(std::move(section));
    }
    // Trailing bytes after the last section reject the whole entry, not just the tail.
    if (in.left() != 0)
        return std::nullopt;
    return keys;
}

} // namespace

bool BankKeys::operator==(const BankKeys &other) const
{
    // Equal means the same bank identity, the same section tables in the same order, and each
    // question's key and place matching at the same index.
    if (identity != other.identity || sections.size() != other.sections.size())
        return false;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const auto &a = sections[s];
        const auto &b = other.sections[s];
        if (a.table != b.table || a.questions.size() != b.questions.size())
            return false;
        for (std::size_t i = 0; i < a.questions.size(); ++i)
            if (a.questions[i].key != b.questions[i].key || a.questions[i].position != b.questions[i].position)
                return false;
    }
    return true;
}

QString bankFileStamp(const QString &file)
{
    // A failed stat() gives an empty stamp, which every lookup and save below treats as nothing
    // kept.
    struct stat st { };
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return {};
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // Reads up to 4096 bytes; a shorter file hashes what it has.
    const QByteArray first = in.read(kFirstPageBytes);
    // Keeps the first 32 hex digits (128 bits) of the SHA-256. The stamp reads
    // size/mtime.ns/ctime.ns/device:inode/hash.
    const QByteArray hash = QCryptographicHash::hash(first, QCryptographicHash::Sha256).toHex().left(32);
    return QStringLiteral("%1/%2.%3/%4.%5/%6:%7/%8")
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec))
        .arg(qint64(st.st_ctim.tv_sec))
        .arg(qint64(st.st_ctim.tv_nsec))
        .arg(quint64(st.st_dev))
        .arg(quint64(st.st_ino))
        .arg(QString::fromLatin1(hash));
}

bool hasBankKeys(const ProgressStore &store, const QString &file, const QString &stamp)
{
    // An empty stamp means the file could not be read, and it never matches a row.
    if (stamp.isEmpty())
        return false;
    Statement find(store.handle(), "SELECT length(keys) FROM bank_key WHERE path = ? AND stamp = ?");
    if (!find.ok())
        return false;
    find.bind(1, file).bind(2, stamp);
    // A row over kBankKeyBytes counts as absent here too, so this agrees with what loadBankKeys()
    // would return.
    return find.step() == SQLITE_ROW && find.integer(0) <= kBankKeyBytes;
}

std::optional<BankKeys> loadBankKeys(const ProgressStore &store, const QString &file, const QString &stamp)
{
    if (stamp.isEmpty())
        return std::nullopt;
    // The length first: an oversized entry is never loaded.
    Statement find(store.handle(), "SELECT identity, length(keys), keys FROM bank_key WHERE path = ? AND stamp = ?");
    if (!find.ok())
        return std::nullopt; // no entry kept yet, or not our table
    find.bind(1, file).bind(2, stamp);
    // The stored length is checked before the blob column is fetched, so an oversized blob is
    // never handed over.
    if (find.step() != SQLITE_ROW || find.integer(1) > kBankKeyBytes)
        return std::nullopt;
    const std::optional<QByteArrayView> blob = find.blob(2);
    if (!blob)
        return std::nullopt;
    std::optional<BankKeys> keys = decode(blob->data(), blob->size());
    if (!keys)
        return std::nullopt;
    keys->identity = find.text(0);
    // A row with an empty bank identity is treated as no entry.
    if (keys->identity.isEmpty())
        return std::nullopt;
    return keys;
}

void saveBankKeys(ProgressStore &store, const QString &file, const QString &stamp, const BankKeys &keys)
{
    if (stamp.isEmpty())
        return;
    const QByteArray blob = encode(keys);
    // An entry over the limit is not kept, so such a bank is read afresh at every run.
    if (blob.size() > kBankKeyBytes)
        return;
    sqlite3 *db = store.handle();
    // IMMEDIATE takes the write lock at the start, so the create, insert and trim run with no
    // other writer committing between them.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    bool ok = sqlite3_exec(db, kTable, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok) {
        // path is the primary key, so a new stamp for a file replaces that file's old row instead
        // of adding another.
        Statement keep(db, "INSERT OR REPLACE INTO bank_key(path, stamp, identity, saved, keys) VALUES(?, ?, ?, ?, ?)");
        ok = keep.ok()
            && keep.bind(1, file)
                       .bind(2, stamp)
                       .bind(3, keys.identity)
                       .bind(4, QDateTime::currentMSecsSinceEpoch())
                       .bindBlob(5, blob)
                       .step()
                == SQLITE_DONE;
    }
    if (ok) {
        // Keeps the rows of the kBankKeyFiles most recently saved paths. rowid orders two rows
        // saved in the same millisecond.
        Statement trim(db,
            "DELETE FROM bank_key WHERE path NOT IN "
            "(SELECT path FROM bank_key ORDER BY saved DESC, rowid DESC LIMIT ?)");
        ok = trim.ok() && trim.bind(1, kBankKeyFiles).step() == SQLITE_DONE;
    }
    // Any failed step, COMMIT included, rolls everything back, so no half-written entry stays. The
    // caller only loses time.
    if (!ok || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace parlova::learning
