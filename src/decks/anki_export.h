#pragma once
// A bank as an Anki package (.apkg): a zip holding "collection.anki2", a
// plain SQLite database in the collection layout of schema 11 (the one every
// Anki since 2.0 and AnkiDroid read: tables col, notes, cards, revlog and
// graves; note types, decks and deck options as JSON in col), and "media",
// an empty JSON object.
//
// One note type, "Talking Parlova", with the fields Question and Answer and
// one card template; one deck per section, named "<bank title>::<section
// title>", its description naming the section's languages ("Languages:
// ru/en", as languagePairText writes them) and its table. Each question is
// one note whose GUID is the question's identity, so a package exported
// again updates the notes imported before. Field texts are plain text made
// HTML (&, <, > escaped, line breaks as <br>, spaces Anki would collapse as
// &nbsp;); sfld and csum are what Anki computes from the first field.
//
// With progress, a graded question's card is a review card due when the
// program has it due (in days from the collection's creation day), with its
// interval, repetitions, lapses and the FSRS memory (stability and
// difficulty in the card's data, as Anki keeps it), and every grade is a
// revlog row (id: its time in ms, ease: the grade 1-4).
//
// The package is built in the run's private temporary folder, copied to a
// temporary file beside the target, flushed and renamed into place, then
// the folder flushed: a failure or Cancel leaves any existing file whole.

#include "decks/bank_export.h"

#include <QString>

namespace parlova::decks {

// The note type's id, the same in every package, so that Anki sees one
// note type however often a bank is exported.
inline constexpr qint64 kAnkiNoteTypeId = 1'734'000'000'001;

// A question's text as an Anki field (HTML).
QString ankiFieldHtml(const QString &text);
// What Anki makes of a field for sorting and duplicate checks: tags and
// HTML comments, <style> and <script> removed, entities decoded (&nbsp; as
// a space).
QString ankiStrippedText(const QString &html);
// Anki's checksum of a first field: the first 8 hex digits of the SHA-1 of
// its stripped UTF-8 text, as a number.
qint64 ankiFieldChecksum(const QString &html);

// Writes `bank` to `file` as above, `nowMs` standing for the present (the
// collection's creation day, notes' and cards' times). Throws ExportError
// naming the file and the cause, or ExportCancelled.
void writeAnkiPackage(const ExportedBank &bank, const QString &file, qint64 nowMs, ExportControl *control = nullptr);

} // namespace parlova::decks
