#pragma once
// What reading one question bank may cost. A bank is a file users replace
// and make from decks found online, so it is read as hostile input: each
// limit below is refused with a message that names the file, the cause and
// the limit, never met with a crash, a hang or memory without end.

#include <QtGlobal>

namespace parlova::bank_limits {

// Bytes (UTF-8) of one ID, question or answer. A card's box shows about
// 3 KB and speaking 64 KB takes over an hour, so no real card comes near;
// a 50 MB question kept the window busy for minutes at gigabytes.
inline constexpr qsizetype kFieldBytes = 64 * 1024;

// SQLite's own length limit on the connection (sqlite3_limit LENGTH): no
// value or row the engine reads or builds may be longer. A sound row of
// three full fields fits with room to spare; a longer stored value stops
// the read inside SQLite before it is ever copied out.
inline constexpr int kEngineValueBytes = 4 * int(kFieldBytes);

// Questions in one section. The quiz window steps through 40; imported
// decks run to some thousands of cards. The whole section is kept in memory.
inline constexpr qsizetype kSectionRows = 100000;

// Bytes of all the fields of one section together: a section of full-size
// fields stops here rather than at kSectionRows x 3 x kFieldBytes (20 GB).
// Held as UTF-16 this is at most 64 MB.
inline constexpr qint64 kSectionBytes = 32 * 1024 * 1024;

// SQLite virtual-machine instructions one query may run (a progress handler
// counts them, so the limit does not depend on the machine's speed). A full
// section of kSectionRows rows takes 0.6 million read in the table's own
// order and 1.4 million sorted by a text ID; 20 million leaves room for
// wider rows while a read stays well under a second, and a table of
// millions of rows stops before it is sorted whole.
inline constexpr qint64 kQuerySteps = 20'000'000;

// Memory SQLite may take for one read of a bank (untrusted::MemoryCeiling):
// its page cache (2 MB), the schema, one row, and the sort of a section whose
// IDs are not the table's own order, which for a full section of 32 MB is
// about as much again. A view or a sort that would grow without end fails
// here with "out of memory".
inline constexpr qint64 kReadMemoryBytes = 64 * 1024 * 1024;

// Statement and schema limits set on every connection that reads a bank
// (sqlite3_limit): a bank's schema is a handful of short CREATE TABLE
// statements, so anything far larger is refused while the schema is read.
inline constexpr int kSqlLength = 100 * 1024;
inline constexpr int kColumns = 100;
inline constexpr int kExprDepth = 100;
inline constexpr int kCompoundSelect = 10;
inline constexpr int kVdbeOps = 25000;
inline constexpr int kFunctionArgs = 8;
inline constexpr int kLikePatternLength = 100;
inline constexpr int kVariables = 10;
inline constexpr int kTriggerDepth = 1;

} // namespace parlova::bank_limits
