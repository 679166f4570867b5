#include "cmd_import.h"

#include "bank/question_bank.h"
#include "decks/bank_sidecar.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace parlova {

namespace {

void say(std::FILE *to, const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), to);
}

void complain(const QString &line)
{
    say(stderr, QStringLiteral("parlova-db: ") + line);
}

} // namespace

int parseImportOption(int argc, char **argv, int &i, decks::ImportOptions &options)
{
    const QString a = QString::fromLocal8Bit(argv[i]);
    static const QString names[] = { QStringLiteral("--language"), QStringLiteral("--question"),
        QStringLiteral("--answer") };
    for (const QString &name : names) {
        QString value;
        if (a == name) {
            if (++i == argc) {
                complain(QStringLiteral("%1 needs a value").arg(name));
                return -1;
            }
            value = QString::fromLocal8Bit(argv[i]);
        } else if (a.startsWith(name + QLatin1Char('='))) {
            value = a.mid(name.size() + 1);
        } else {
            continue;
        }
        if (name == names[0]) {
            if (!options.languages.add(value)) {
                complain(QStringLiteral(
                    "--language %1: not a language tag (such as ru, de or en-GB) nor two joined by / (ru/en)")
                             .arg(value));
                return -1;
            }
        } else if (value.isEmpty()) {
            complain(QStringLiteral("%1 needs a column name or number").arg(name));
            return -1;
        } else {
            (name == names[1] ? options.questionColumn : options.answerColumn) = value;
        }
        return 1;
    }
    return 0;
}

std::optional<BankInfo> buildPlan(const QString &dir, QString &problem)
{
    const QString sidecar = QDir(dir).filePath(QString::fromLatin1(decks::kSidecarName));
    if (QFileInfo::exists(sidecar)) {
        QFile f(sidecar);
        if (!f.open(QIODevice::ReadOnly) || f.size() > 16 * 1024 * 1024) {
            problem = QStringLiteral("%1: cannot read (%2)").arg(QDir::toNativeSeparators(sidecar), f.errorString());
            return std::nullopt;
        }
        decks::SidecarRead read = decks::readSidecar(f.readAll());
        if (!read.info) {
            problem = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(sidecar), read.problem);
            return std::nullopt;
        }
        return read.info;
    }
    BankInfo plan;
    const QStringList files = QDir(dir).entryList({ QStringLiteral("*.csv") }, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        const QString table = QFileInfo(name).completeBaseName();
        if (isSectionTableName(table) && QFileInfo(name).suffix() == QLatin1String("csv"))
            plan.sections.push_back({ table, defaultSectionTitle(table), {} });
    }
    return plan;
}

bool writeSidecarFile(const QString &dir, const BankInfo &info, QString &problem)
{
    const QString path = QDir(dir).filePath(QString::fromLatin1(decks::kSidecarName));
    QSaveFile file(path);
    const QByteArray bytes = decks::writeSidecar(info);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        problem = QStringLiteral("%1: cannot write (%2)").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

int runImport(const QString &bank, const QStringList &sources, const decks::ImportOptions &options,
    const QString &password)
{
    try {
        const decks::ImportReport report = decks::importToBank(bank, password, sources, options);
        say(stdout, QStringLiteral("imported into %1:").arg(QDir::toNativeSeparators(bank)));
        for (const QString &line : report.lines())
            say(stdout, line);
        return 0;
    } catch (const decks::ImportError &e) {
        complain(e.message());
    } catch (const AppError &e) {
        complain(e.description());
    }
    complain(QStringLiteral("nothing written: %1 is unchanged").arg(QDir::toNativeSeparators(bank)));
    return 1;
}

} // namespace parlova
