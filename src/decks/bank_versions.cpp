/*
 * Finds the conflict copies a sync engine leaves beside a bank, describes each version by its
 * change time and question count, asks the learner which to keep and renames the files to match.
 * settleBankVersions drives the rest. conflictCopiesOf filters the folder with isConflictCopyOf,
 * describeBankVersion opens each version, and notKeptName picks free names for the versions set
 * aside.
 */
#include "decks/bank_versions.h"

#include "bank/question_bank.h"
#include "platform/errors.h"
#include "platform/message_box.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace parlova::decks {

namespace {

// Versions listed at most (each a button): engines rarely leave more than one.
constexpr int kMaxVersions = 6;

// True only when `text` has exactly `count` characters and each passes `test`, so a slice cut
// short fails instead of matching.
bool allOf(QStringView text, qsizetype count, bool (*test)(QChar))
{
    if (text.size() != count)
        return false;
    for (const QChar c : text)
        if (!test(c))
            return false;
    return true;
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isIdChar(QChar c) { return isDigit(c) || (c >= u'A' && c <= u'Z'); }

// "name.ext" as name and ".ext" (empty when the name has no dot).
std::pair<QString, QString> splitName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 is not an extension: ".bank" splits as ".bank" and "", while "Deutsch.mdb"
    // splits as "Deutsch" and ".mdb".
    if (dot <= 0)
        return { fileName, QString() };
    return { fileName.left(dot), fileName.mid(dot) };
}

QString describe(const BankVersion &v, int number)
{
    const QString name = QFileInfo(v.file).fileName();
    const QString changed = QLocale().toString(v.changed, QLocale::LongFormat);
    // A negative count marks a version that could not be opened; its line shows the error in place
    // of a count.
    if (v.questions < 0)
        return QStringLiteral("%1. \"%2\", changed %3, cannot be read: %4")
            .arg(number)
            .arg(name, changed, v.error);
    return QStringLiteral("%1. \"%2\", changed %3, %4 %5")
        .arg(number)
        .arg(name, changed)
        .arg(v.questions)
        .arg(v.questions == 1 ? QStringLiteral("question") : QStringLiteral("questions"));
}

} // namespace

bool isConflictCopyOf(const QString &name, const QString &bankName)
{
    const auto [stem, ext] = splitName(bankName);
    // A copy must begin with the bank's stem, end with its extension and have something between
    // them; the bank's own name never matches.
    if (name == bankName || !name.startsWith(stem) || !name.endsWith(ext) || name.size() <= stem.size() + ext.size())
        return false;
    const QStringView middle = QStringView(name).mid(stem.size(), name.size() - stem.size() - ext.size());
    // Syncthing: ".sync-conflict-YYYYMMDD-HHMMSS-DEVICE7".
    const QLatin1String syncthing(".sync-conflict-");
    // The middle must be exactly 38 characters: the 15 of the prefix, eight digits, a dash, six
    // digits, a dash and seven upper-case letters or digits.
    if (middle.startsWith(syncthing) && middle.size() == syncthing.size() + 8 + 1 + 6 + 1 + 7) {
        const QStringView rest = middle.mid(syncthing.size());
        return allOf(rest.mid(0, 8), 8, isDigit) && rest[8] == u'-' && allOf(rest.mid(9, 6), 6, isDigit)
            && rest[15] == u'-' && allOf(rest.mid(16, 7), 7, isIdChar);
    }
    // Nextcloud, ownCloud and Dropbox: " (... conflicted copy ...)".
    return middle.startsWith(QLatin1String(" (")) && middle.endsWith(QLatin1Char(')'))
        && middle.contains(QLatin1String("conflicted copy"), Qt::CaseInsensitive);
}

QStringList conflictCopiesOf(const QString &bank)
{
    const QFileInfo info(bank);
    QStringList out;
    for (const QString &name : info.dir().entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (isConflictCopyOf(name, info.fileName()))
            out << info.dir().filePath(name);
    return out;
}

BankVersion describeBankVersion(const QString &file, const QString &password)
{
    BankVersion v;
    v.file = file;
    v.changed = QFileInfo(file).lastModified();
    // Only AppError is caught: the version is then shown with its error and questions stays -1.
    // Sections whose table is missing add nothing to the count.
    try {
        const std::unique_ptr<QuestionBank> bank = QuestionBank::open(file, password);
        int count = 0;
        for (const SectionInfo &section : bank->info().sections)
            if (bank->hasTable(section.table))
                count += int(bank->readSection(section.table).size());
        v.questions = count;
    } catch (const AppError &e) {
        v.error = e.description();
    }
    return v;
}

QString notKeptName(const QString &bank, const QDateTime &changed)
{
    const QFileInfo info(bank);
    const auto [stem, ext] = splitName(info.fileName());
    const QString base = stem + QStringLiteral(" (not kept ") + changed.toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    QString name = base + QLatin1Char(')') + ext;
    // Appends ", 2", ", 3" and so on inside the parentheses until the name is free in the bank's
    // folder. Each version set aside gets its own name because the renames before it have already
    // happened.
    for (int n = 2; QFileInfo::exists(info.dir().filePath(name)); ++n)
        name = base + QStringLiteral(", %1)").arg(n) + ext;
    return info.dir().filePath(name);
}

bool settleBankVersions(QWidget *parent, const QString &bank, const QString &password)
{
    QStringList copies = conflictCopiesOf(bank);
    if (copies.isEmpty())
        return true;
    // At most five copies are listed beside the bank itself, keeping the list and its Keep buttons
    // within kMaxVersions; later copies by name are left untouched.
    copies = copies.mid(0, kMaxVersions - 1);
    std::vector<BankVersion> versions { describeBankVersion(bank, password) };
    for (const QString &copy : copies)
        versions.push_back(describeBankVersion(copy, password));

    QStringList lines;
    QStringList buttons;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        // Version 1 is always the bank under its own name; button index i keeps versions[i], shown
        // as number i + 1.
        lines << describe(versions[i], int(i) + 1);
        buttons << QStringLiteral("Keep %1").arg(i + 1);
    }
    buttons << QStringLiteral("Decide Later");
    const int choice = askChoice(parent,
        QStringLiteral("\"%1\" was changed on two computers at once, and the program that keeps your folder the same "
                       "on each of them kept every version:\n\n%2\n\nWhich version do you want to keep? The others "
                       "stay beside it, renamed \"(not kept ...)\".")
            .arg(QFileInfo(bank).fileName(), lines.join(QLatin1Char('\n'))),
        buttons);
    // The button after the last version is "Decide Later"; it, or a negative result, leaves every
    // file as it is.
    if (choice < 0 || choice >= int(versions.size()))
        return true;

    const auto fail = [&](const QString &from, const QString &to) {
        showMessage(parent,
            QStringLiteral("\"%1\" cannot be renamed to \"%2\", so the versions of \"%3\" are left as they are now.")
                .arg(QDir::toNativeSeparators(from), QFileInfo(to).fileName(), QFileInfo(bank).fileName()));
        return false;
    };
    // Keeping version 1 needs no swap: only the copies are renamed aside in the loop below.
    if (choice > 0) {
        // The bank's own version steps aside first, then the kept one takes its name.
        const QString aside = notKeptName(bank, versions[0].changed);
        if (!QFile::rename(bank, aside))
            return fail(bank, aside);
        const QString &kept = versions[std::size_t(choice)].file;
        if (!QFile::rename(kept, bank)) {
            // If the kept copy cannot take the bank's name, the bank is moved back under it, so
            // the name is not left empty.
            QFile::rename(aside, bank);
            return fail(kept, bank);
        }
    }
    // Starts at 1 because the bank's own version was either kept or already moved aside; the kept
    // copy now holds the bank's name and is skipped.
    for (std::size_t i = 1; i < versions.size(); ++i) {
        if (int(i) == choice)
            continue;
        const QString aside = notKeptName(bank, versions[i].changed);
        if (!QFile::rename(versions[i].file, aside))
            return fail(versions[i].file, aside);
    }
    return true;
}

} // namespace parlova::decks
