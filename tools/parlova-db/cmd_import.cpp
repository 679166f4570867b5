#include "cmd_import.h"

#include "bank/question_bank.h"
#include "decks/bank_sidecar.h"
#include "learning/history_import.h"
#include "learning/journal_sync.h"
#include "learning/progress_key.h"
#include "learning/progress_store.h"
#include "learning/study.h"
#include "learning/sync_settings.h"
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

int parseImportOption(int argc, char **argv, int &i, decks::ImportOptions &options, QString &history)
{
    const QString a = QString::fromLocal8Bit(argv[i]);
    if (a == QLatin1String("--history") || a.startsWith(QLatin1String("--history="))) {
        if (a.size() == 9 && ++i == argc) {
            complain(QStringLiteral("--history needs a progress file"));
            return -1;
        }
        history = a.size() == 9 ? QString::fromLocal8Bit(argv[i]) : a.mid(10);
        if (history.isEmpty()) {
            complain(QStringLiteral("--history needs a progress file"));
            return -1;
        }
        return 1;
    }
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

namespace {

// The review history of an import kept in the progress file `path`, and
// through the synced folder's journal when it is the learner's own file.
int keepImportedHistory(const decks::ImportReport &report, const QString &path)
{
    if (report.history.grades.empty())
        return 0;
    try {
        const std::unique_ptr<learning::ProgressStore> store = learning::ProgressStore::open(path);
        const fsrs::Scheduler scheduler = learning::StudySettings::load().scheduler();
        std::vector<const BankSection *> sections;
        for (const decks::ImportedSection &s : report.sections)
            sections.push_back(&s.section);
        std::vector<learning::HistoryGrade> grades;
        grades.reserve(report.history.grades.size());
        for (const decks::ImportedGrade &g : report.history.grades)
            grades.push_back({ g.question, g.timeMs, fsrs::Rating(g.rating), g.intervalDays });
        const learning::HistoryKept kept = learning::keepHistory(*store,
            learning::bankIdentity(report.bank, report.bankIdentity), sections, std::move(grades), scheduler);
        for (const QString &line : kept.lines())
            say(stdout, line);
        const QString folder = learning::progressFolder();
        const bool own = QFileInfo(path).absoluteFilePath()
            == QFileInfo(learning::ProgressStore::defaultPath()).absoluteFilePath();
        if (own && !folder.isEmpty() && kept.grades > 0) {
            learning::JournalSync sync(*store, folder, learning::deviceIdentity(), scheduler);
            const learning::MergeReport merged = sync.merge();
            say(stdout,
                QStringLiteral("Journal: %1 grades written to %2")
                    .arg(merged.exported)
                    .arg(QDir::toNativeSeparators(sync.journalPath())));
            for (const QString &problem : merged.problems)
                complain(problem);
        }
        return 0;
    } catch (const AppError &e) {
        complain(e.description());
        complain(QStringLiteral("the bank was written; its review history was not kept"));
        return 1;
    }
}

} // namespace

int runImport(const QString &bank, const QStringList &sources, const decks::ImportOptions &options,
    const QString &password, const QString &history)
{
    try {
        const decks::ImportReport report = decks::importToBank(bank, password, sources, options);
        say(stdout, QStringLiteral("imported into %1:").arg(QDir::toNativeSeparators(bank)));
        for (const QString &line : report.lines())
            say(stdout, line);
        return history.isEmpty() ? 0 : keepImportedHistory(report, history);
    } catch (const decks::ImportError &e) {
        complain(e.message());
    } catch (const AppError &e) {
        complain(e.description());
    }
    complain(QStringLiteral("nothing written: %1 is unchanged").arg(QDir::toNativeSeparators(bank)));
    return 1;
}

} // namespace parlova
