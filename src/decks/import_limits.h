#pragma once
// What an import reads and makes at most, with the reason for each value.
// Every file given to an import is hostile until read: past a limit the
// import stops with a message naming the file, the cause and the limit.
// Whatever the file, an import under 1 MB ends within 2 s and 512 MB.

#include <cstdint>

namespace parlova::decks::limits {

// A CSV or TSV file; the largest shared spreadsheets of cards are a few
// megabytes. It is read a block at a time, so its size costs no memory.
inline constexpr std::int64_t kMaxTextFileBytes = 64 * 1024 * 1024;
// Columns in the first row of a CSV or TSV file (or its #columns line): a
// deck's export has a handful; a row of millions of empty cells is not a
// header. Later rows keep only the two columns read.
inline constexpr int kMaxColumns = 1000;
// Files taken from one folder; a folder of section files is a handful.
inline constexpr int kMaxFolderFiles = 1000;
// A collection once unpacked. The largest decks shared online hold under a
// million notes, a few hundred megabytes with their history; more is a
// zip or zstd bomb.
inline constexpr std::int64_t kMaxCollectionBytes = std::int64_t(1) << 30;
// The media list of a package (it is only counted, as it streams out).
inline constexpr std::int64_t kMaxMediaListBytes = 64 * 1024 * 1024;
// Questions in one bank: ten times the largest decks in common use.
inline constexpr std::int64_t kMaxQuestions = 2'000'000;
// Memory the questions of one import hold until the bank is written: their
// text as the program keeps it (two bytes a character) and about
// kQuestionBytes each besides. A bank of 2 million short cards fits.
inline constexpr std::int64_t kMaxHeldBytes = 256 * 1024 * 1024;
inline constexpr std::int64_t kQuestionBytes = 112;
// Cards in one collection: a note has one card per template or cloze
// number, rarely more than three. Cards are read in note order beside the
// notes, so they cost no memory; the count bounds the time.
inline constexpr std::int64_t kMaxCards = 5'000'000;
// Entries of a collection's review history (revlog): ten years of daily
// study is about a million. Each grade is held until the import ends
// (about 40 bytes).
inline constexpr std::int64_t kMaxReviews = 4'000'000;
// An interval a review history gave, in days: a hundred years; anything
// longer is read as no interval (the scheduler works one out).
inline constexpr std::int64_t kMaxHistoryIntervalDays = 36500;
// One field of a note or cell of a file: a page of text is a few kilobytes;
// a longer one is not a flash card and is skipped (counted in the report).
inline constexpr int kMaxFieldChars = 100'000;
// The collection's JSON of note types and decks (schema 11): a collection
// with many note types has a few megabytes of templates.
inline constexpr int kMaxJsonBytes = 16 * 1024 * 1024;
// Reading a collection: SQLite's own limit on one value (a note's fields
// together, the JSON above); the memory SQLite may take for it (its page
// cache, one row, the schema; a view or a sort without end fails here); and
// the virtual-machine steps it may run, in proportion to the collection's
// size (a sound collection takes about one step per byte; a 10,000-note
// deck takes 4 million), so that a crafted one cannot keep the import busy.
inline constexpr int kMaxSqliteValueBytes = 16 * 1024 * 1024;
inline constexpr std::int64_t kReadMemoryBytes = 64 * 1024 * 1024;
inline constexpr std::int64_t kReadStepsPerByte = 20;
inline constexpr std::int64_t kMinReadSteps = 20'000'000;
// Nesting of cloze deletions inside one another.
inline constexpr int kMaxClozeDepth = 16;

} // namespace parlova::decks::limits
