#pragma once
// Turning a card field (Anki's HTML) into the plain text a question shows,
// and splitting cloze notes into their questions.

#include <QString>
#include <vector>

namespace parlova::decks {

struct FieldText {
    QString text;
    int mediaDropped { 0 }; // [sound:...] references and <img>, <audio>, <video> tags
};

// The plain text of an HTML field:
// - tags are removed; <br>, <div>, <p>, <li> and <tr> become line breaks
//   (never more than one blank line in a row); <script> and <style> go with
//   their content;
// - entities are decoded (named ones in common use, and every &#N; and
//   &#xN;), &nbsp; as a plain space;
// - runs of spaces, tabs and source line breaks become one space, as a
//   browser shows them; lines are trimmed;
// - [sound:...] and pictures are dropped and counted;
// - LaTeX and MathJax ([latex]...[/latex], [$]...[/$], [$$]...[/$$],
//   \(...\), \[...\]) are kept as written, with entities decoded and the
//   HTML tags editors leave inside (<br>, a pasted <table>) turned into
//   text as everywhere else; a '<' of the formula's own ("x<y") stays;
// - every other character, combining marks included, is kept exactly.
FieldText htmlToPlainText(const QString &html);

struct ClozeCard {
    int number { 0 }; // the N of {{cN::...}}
    QString question; // the text with this number's deletions shown as "[...]"
    QString answer; // what fills the gaps, in order, separated by "; "
};

// The questions of a cloze text, one per cloze number in increasing order;
// empty when it has no cloze. "{{c1::Paris::city}}" is deletion 1 with the
// text "Paris" (the hint is not shown); deletions may nest. Text outside
// deletions and deletions of other numbers show as written.
std::vector<ClozeCard> clozeCards(const QString &text);

// The cloze numbers of a text in increasing order: one per question that
// clozeCards would make, found without making them (a note can hold
// thousands, each a question of the whole text).
std::vector<int> clozeNumbers(const QString &text);

} // namespace parlova::decks
