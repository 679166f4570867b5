#pragma once
// What an import reads at most, with the reason for each value. Every file
// given to an import is hostile until read: past a limit the import stops
// with a message naming the file, the cause and the limit.

#include <cstdint>

namespace parlova::decks::limits {

// A CSV or TSV file is read whole; the largest shared spreadsheets of cards
// are a few megabytes.
inline constexpr std::int64_t kMaxTextFileBytes = 64 * 1024 * 1024;
// Files taken from one folder; a folder of section files is a handful.
inline constexpr int kMaxFolderFiles = 1000;
// A collection once unpacked. The largest decks shared online hold under a
// million notes, a few hundred megabytes with their history; more is a
// zip or zstd bomb.
inline constexpr std::int64_t kMaxCollectionBytes = std::int64_t(1) << 30;
// The media list of a package (it is only counted).
inline constexpr std::int64_t kMaxMediaListBytes = 64 * 1024 * 1024;
// Questions in one bank: ten times the largest decks in common use.
inline constexpr std::int64_t kMaxQuestions = 2'000'000;
// Cards in one collection: a note has one card per template or cloze
// number, rarely more than three; each is kept in memory while reading.
inline constexpr std::int64_t kMaxCards = 5'000'000;
// One field of a note or cell of a file: a page of text is a few kilobytes;
// a longer one is not a flash card and is skipped (counted in the report).
inline constexpr int kMaxFieldChars = 100'000;
// The collection's JSON of note types and decks (schema 11): a deck with
// many note types has a few megabytes of templates.
inline constexpr int kMaxJsonBytes = 64 * 1024 * 1024;
// Reading a collection: SQLite's own limit on one value, and a clock past
// which the query is interrupted (a 10,000-note deck takes well under a second).
inline constexpr int kMaxSqliteValueBytes = 64 * 1024 * 1024;
inline constexpr int kMaxReadSeconds = 120;
// Nesting of cloze deletions inside one another.
inline constexpr int kMaxClozeDepth = 16;

} // namespace parlova::decks::limits
