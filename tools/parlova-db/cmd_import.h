#pragma once
// parlova-db's commands for named sections and imports: the import command,
// its options, and the sections file that export writes and build reads.

#include "bank/bank_sections.h"
#include "decks/deck_import.h"

#include <QString>
#include <optional>

namespace parlova {

// Reads one of --language TAG, --question COL, --answer COL (or the "=" forms)
// at argv[i]: returns 0 when argv[i] is none of them, 1 when it was read
// (i moved past its value), -1 after a usage error was printed.
// --history PROGRESS: the progress file an import keeps the review history
// in (see runImport); empty for none.
int parseImportOption(int argc, char **argv, int &i, decks::ImportOptions &options, QString &history);

// What a build reads from DIR: the sections that DIR/sections.txt lists
// (described), or, without it, every <table>.csv by name (not described).
// nullopt with the problem when sections.txt is unsound.
std::optional<BankInfo> buildPlan(const QString &dir, QString &problem);

// Writes DIR/sections.txt; false with the problem.
bool writeSidecarFile(const QString &dir, const BankInfo &info, QString &problem);

// import BANK SOURCE...: reads, writes and reports. When BANK is an earlier
// import of the same notes it is updated in place. With `history` (a
// progress file), the packages' review history is kept there; when that is
// the learner's own file and a synced folder is chosen, the grades go to
// this device's journal too. Returns the exit status.
int runImport(const QString &bank, const QStringList &sources, const decks::ImportOptions &options,
    const QString &password, const QString &history = {});

} // namespace parlova
