/*
 * A table model over the edited bank that maps each row to a (section, position) pair and reads
 * the texts from BankEdits at every data() call. With an empty search the rows are section_'s
 * questions in order. With a search they are matches_, the matching pairs in bank order, rebuilt
 * by matchAll() after any change of sections or of a section's questions, and narrowed in place
 * when the new search extends the old one. Any change to what the rows stand for resets the whole
 * model, while typing into a question only repaints that row's question and answer cells.
 */
#include "editor/question_table.h"

#include <algorithm>

namespace parlova::editor {

QuestionTable::QuestionTable(BankEdits *edits, QObject *parent)
    : QAbstractTableModel(parent)
    , edits_(edits)
{
    connect(edits_, &BankEdits::sectionsChanged, this, &QuestionTable::refresh);
    // Outside a search, only a change to the shown section alters rows. While searching, a change
    // in any section can add, remove or shift matches, so every change resets.
    connect(edits_, &BankEdits::questionsChanged, this, [this](int section) {
        if (searching() || section == section_)
            refresh();
    });
    connect(edits_, &BankEdits::questionTextChanged, this, [this](int section, int question) {
        // A question being typed into stays in the table even when it no
        // longer holds the search: the search's next keystroke decides.
        const int row = rowOf(section, question);
        // rowOf() gives -1 for a question the table does not show, so typing into a question
        // outside the table repaints nothing.
        if (row >= 0)
            emit dataChanged(index(row, QuestionColumn), index(row, AnswerColumn));
    });
}

void QuestionTable::showSection(int section)
{
    // While searching, the rows come from matches_ and not from section_, so the section is only
    // remembered here. It takes effect, with a reset, when search("") empties the needle.
    if (section == section_ && !searching())
        return;
    section_ = section;
    if (!searching()) {
        beginResetModel();
        endResetModel();
    }
}

void QuestionTable::search(const QString &text)
{
    const QString needle = foldForSearch(text);
    // Equal folded text, as when typing changes nothing that folding keeps, leaves the rows as
    // they are, with no reset.
    if (needle == needle_)
        return;
    beginResetModel();
    // A longer search only narrows: look only among what matched before.
    if (!needle_.isEmpty() && needle.contains(needle_)) {
        const EditedBank &bank = edits_->bank();
        std::vector<std::pair<int, int>> narrowed;
        for (const std::pair<int, int> &m : matches_) {
            if (bank.sections[std::size_t(m.first)].questions[std::size_t(m.second)].folded.contains(needle))
                narrowed.push_back(m);
        }
        matches_ = std::move(narrowed);
        needle_ = needle;
    } else {
        needle_ = needle;
        matchAll();
    }
    endResetModel();
}

void QuestionTable::matchAll()
{
    matches_.clear();
    // An empty needle means no search: matches_ stays empty and rowCount() falls back to the
    // section.
    if (needle_.isEmpty())
        return;
    const EditedBank &bank = edits_->bank();
    // Sections are walked in ascending order and positions within each, so matches_ comes out
    // sorted by (section, position).
    for (int s = 0; s < int(bank.sections.size()); ++s) {
        const std::vector<EditedQuestion> &questions = bank.sections[std::size_t(s)].questions;
        for (int k = 0; k < int(questions.size()); ++k) {
            if (questions[std::size_t(k)].folded.contains(needle_))
                matches_.emplace_back(s, k);
        }
    }
}

void QuestionTable::refresh()
{
    beginResetModel();
    // After the last section is deleted, section_ can point past the end. It is clamped to the new
    // last section, for example 2 becomes 1 when three sections become two, or to 0 when none are
    // left; rowCount() then shows nothing.
    if (section_ >= int(edits_->bank().sections.size()))
        section_ = std::max(0, int(edits_->bank().sections.size()) - 1);
    // Positions shift on insert, move and delete, so the matches are found afresh rather than
    // adjusted.
    matchAll();
    endResetModel();
}

std::pair<int, int> QuestionTable::questionAt(int row) const
{
    // An out-of-range row maps to (-1, -1), which data() turns into an empty value.
    if (row < 0 || row >= rowCount())
        return { -1, -1 };
    if (searching())
        return matches_[std::size_t(row)];
    return { section_, row };
}

int QuestionTable::rowOf(int section, int question) const
{
    if (searching()) {
        // lower_bound is valid only because matches_ is sorted by (section, position).
        const auto it = std::lower_bound(matches_.begin(), matches_.end(), std::make_pair(section, question));
        return it != matches_.end() && *it == std::make_pair(section, question) ? int(it - matches_.begin())
                                                                                : -1;
    }
    if (section != section_ || question < 0 || question >= rowCount())
        return -1;
    return question;
}

int QuestionTable::rowCount(const QModelIndex &parent) const
{
    // A flat table: no index has children.
    if (parent.isValid())
        return 0;
    if (searching())
        return int(matches_.size());
    const EditedBank &bank = edits_->bank();
    if (section_ < 0 || section_ >= int(bank.sections.size()))
        return 0;
    return int(bank.sections[std::size_t(section_)].questions.size());
}

int QuestionTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString QuestionTable::knowledgeText(Knowledge knowledge)
{
    switch (knowledge) {
    case Knowledge::Unseen:
        return QStringLiteral("not yet");
    case Knowledge::New:
        return QStringLiteral("new");
    case Knowledge::Learning:
        return QStringLiteral("learning");
    case Knowledge::Known:
        return QStringLiteral("known");
    }
    // Reached only for a value outside the four named cases.
    return {};
}

QVariant QuestionTable::data(const QModelIndex &index, int role) const
{
    // The tooltip carries the same text as the cell.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const auto [s, k] = questionAt(index.row());
    if (s < 0)
        return {};
    const EditedSection &section = edits_->bank().sections[std::size_t(s)];
    const EditedQuestion &q = section.questions[std::size_t(k)];
    // One line per question in the table; the editors below show it whole.
    auto line = [](const QString &text) {
        // Caps a cell at 300 characters and turns newlines into spaces, so "a\nb" shows as "a b"
        // on one line.
        QString shown = text.left(300);
        shown.replace(u'\n', u' ');
        return shown;
    };
    switch (index.column()) {
    case SectionColumn:
        return section.info.title;
    case NumberColumn:
        // Positions count from 0 and are shown from 1. In a search, this is the position within
        // the question's own section.
        return k + 1;
    case QuestionColumn:
        return line(q.question);
    case AnswerColumn:
        return line(q.answer);
    case KnownColumn:
        return knowledgeText(q.knowledge);
    default:
        return {};
    }
}

QVariant QuestionTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case SectionColumn:
        return QStringLiteral("Section");
    case NumberColumn:
        return QStringLiteral("#");
    case QuestionColumn:
        return QStringLiteral("Question");
    case AnswerColumn:
        return QStringLiteral("Answer");
    case KnownColumn:
        return QStringLiteral("Known");
    default:
        return {};
    }
}

} // namespace parlova::editor
