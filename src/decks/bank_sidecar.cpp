/*
 * Turns a bank's description into sidecar text and back. writeSidecar writes the optional identity
 * line, a CSV header and one quoted row per section. readSidecar takes the identity line off,
 * parses the rest as CSV and checks every row, stopping at the first fault with a message that
 * names its line in the whole file.
 */
#include "decks/bank_sidecar.h"

#include "bank/csv.h"

#include <QSet>
#include <QUuid>

namespace parlova::decks {

namespace {

const QByteArray kIdentityLine = "# Talking Parlova bank ";

} // namespace

QByteArray writeSidecar(const BankInfo &info)
{
    // Each field goes through csv::quoteField, so titles holding commas, quotes or line breaks
    // come back whole from readSidecar.
    std::string text = kIdentityLine.toStdString() + info.identity.toStdString() + "\nTable,Title,Language\n";
    for (const SectionInfo &s : info.sections)
        text += csv::quoteField(s.table.toStdString()) + ',' + csv::quoteField(s.title.toStdString()) + ','
            + csv::quoteField(languagePairText(s.language, s.answerLanguage).toStdString()) + '\n';
    return QByteArray::fromStdString(text);
}

SidecarRead readSidecar(const QByteArray &bytes)
{
    BankInfo info;
    info.described = true;
    QByteArray body = bytes;
    int skippedLines = 0;
    if (body.startsWith(kIdentityLine)) {
        const qsizetype eol = body.indexOf('\n');
        const QString id = QString::fromUtf8(body.mid(kIdentityLine.size(), eol - kIdentityLine.size())).trimmed();
        // An identity that does not parse as a UUID fails the whole read rather than being
        // dropped.
        if (QUuid(id).isNull())
            return { std::nullopt, QStringLiteral("line 1: \"%1\" is not a UUID").arg(id) };
        info.identity = QUuid(id).toString(QUuid::WithoutBraces);
        // With no newline the file held only the identity line, so no CSV is left and the read
        // ends at the "no header row" fault below.
        body = eol < 0 ? QByteArray() : body.mid(eol + 1);
        skippedLines = 1;
    }
    const csv::Table table = csv::parse(std::string_view(body.constData(), std::size_t(body.size())));
    const auto at = [&](const csv::Position &p) { return QStringLiteral("line %1: ").arg(p.line + skippedLines); };
    if (table.error)
        return { std::nullopt, at(table.error->at) + QString::fromStdString(table.error->message) };
    if (table.records.empty())
        return { std::nullopt, QStringLiteral("no header row Table,Title,Language") };
    const auto &header = table.records.front().fields;
    if (header.size() != 3 || header[0].text != "Table" || header[1].text != "Title" || header[2].text != "Language")
        return { std::nullopt, at(header.front().at) + QStringLiteral("the header must be Table,Title,Language") };
    QSet<QString> seen;
    for (std::size_t r = 1; r < table.records.size(); ++r) {
        const auto &f = table.records[r].fields;
        const QString where = at(f.front().at);
        if (f.size() != 3)
            return { std::nullopt, where + QStringLiteral("3 fields expected, %1 found").arg(f.size()) };
        SectionInfo s { QString::fromStdString(f[0].text), QString::fromStdString(f[1].text), {} };
        const QString languages = QString::fromStdString(f[2].text);
        if (!isSectionTableName(s.table))
            return { std::nullopt, where + QStringLiteral("\"%1\" is not a section table name").arg(s.table) };
        // Table names are compared lower-cased, so "Section2" and "section2" count as the same
        // section listed twice.
        if (seen.contains(s.table.toLower()))
            return { std::nullopt, where + QStringLiteral("the section %1 is listed twice").arg(s.table) };
        seen.insert(s.table.toLower());
        if (s.title.size() > bank_limits::kMaxTitle)
            return { std::nullopt, where + QStringLiteral("the title is longer than %1 characters").arg(bank_limits::kMaxTitle) };
        // An empty Language field is allowed and leaves both languages unset; anything else must
        // parse as a tag or a question/answer pair.
        if (!languages.isEmpty() && !parseLanguagePair(languages, &s.language, &s.answerLanguage))
            return { std::nullopt, where + QStringLiteral("\"%1\" is not a language tag").arg(languages) };
        info.sections.push_back(std::move(s));
    }
    // The section count is checked only once every row has passed, so a fault in a row is reported
    // first.
    if (int(info.sections.size()) > bank_limits::kMaxSections)
        return { std::nullopt, QStringLiteral("more than %1 sections").arg(bank_limits::kMaxSections) };
    return { std::move(info), {} };
}

} // namespace parlova::decks
