// The export writers side by side on one bank of 100,000 questions (eight
// sections of 12,500): the CSV folder, the TSV folder and the Anki package
// (with the progress of every tenth question, five grades each), so their
// costs can be compared in one run.

#include "decks/anki_export.h"
#include "decks/bank_export.h"
#include "platform/temporary_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace parlova;
using namespace parlova::decks;

namespace {

// Builds the bank once, on the first call, and hands every benchmark the same instance by
// reference, so its building is never timed: 8 sections of 12,500 questions, 100,000 in all.
const ExportedBank &bigBank()
{
    static const ExportedBank bank = [] {
        ExportedBank b;
        b.title = QStringLiteral("Bench");
        b.info.identity = QStringLiteral("0b6e1c2a-3d4f-4a5b-8c6d-7e8f9a0b1c2d");
        b.info.described = true;
        for (int s = 1; s <= 8; ++s) {
            ExportedSection section { { QStringLiteral("Section%1").arg(s), QStringLiteral("Part %1").arg(s),
                                          QStringLiteral("ru"), QStringLiteral("en") },
                {} };
            for (int i = 1; i <= 12'500; ++i) {
                ExportedQuestion q { QString::number(i),
                    QStringLiteral("Вопрос номер %1 в разделе %2: что это такое?").arg(i).arg(s),
                    QStringLiteral("Answer %1 of section %2, with a few words & a <b>").arg(i).arg(s),
                    QStringLiteral("%1-%2").arg(s).arg(i) };
                // Every tenth question gets progress, so 1,250 per section and 10,000 over the
                // bank.
                if (i % 10 == 0) {
                    ExportedProgress p { 12.5, 5.0, 1'780'000'000'000, 12, 5, 1, {} };
                    for (int g = 0; g < 5; ++g)
                        p.grades.push_back({ 1'770'000'000'000 + qint64(g) * 86'400'000 + i, g == 2 ? 1 : 3, g == 0, g + 1 });
                    q.progress = p;
                }
                section.questions.push_back(std::move(q));
            }
            // Copied before the next line moves the section, whose info is not to be read after
            // the move.
            b.info.sections.push_back(section.info);
            b.sections.push_back(std::move(section));
        }
        return b;
    }();
    return bank;
}

void BM_ExportFolder(benchmark::State &state)
{
    // Arg(0) selects CSV and Arg(1) TSV, so one registration measures both folders.
    const ExportFormat format = state.range(0) == 0 ? ExportFormat::CsvFolder : ExportFormat::TsvFolder;
    const ExportedBank &bank = bigBank();
    QTemporaryDir dir;
    // Each iteration writes to the same "out" path inside one temporary folder.
    for (auto _ : state)
        writeQuestionFolder(bank, dir.filePath(QStringLiteral("out")), format);
    state.SetLabel(format == ExportFormat::CsvFolder ? "csv" : "tsv");
}
BENCHMARK(BM_ExportFolder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ExportAnkiPackage(benchmark::State &state)
{
    const ExportedBank &bank = bigBank();
    QTemporaryDir dir;
    for (auto _ : state)
        writeAnkiPackage(bank, dir.filePath(QStringLiteral("out.apkg")), 1'780'000'000'000);
    state.SetLabel("apkg with progress");
}
BENCHMARK(BM_ExportAnkiPackage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Runs after every benchmark has finished, so the run's temporary folder is removed only once
    // all writers are done.
    temporary::removeRunFolder();
    return 0;
}
