#pragma once
// The questions the editor's table shows: the open section's, or, while the
// search box holds text, every question of the bank whose folded text holds
// the folded search. Each row stands for a (section, position) pair of the
// bank; the table never holds text of its own.

#include "editor/bank_edits.h"

#include <QAbstractTableModel>
#include <vector>

namespace parlova::editor {

class QuestionTable : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { SectionColumn, NumberColumn, QuestionColumn, AnswerColumn, KnownColumn, ColumnCount };

    explicit QuestionTable(BankEdits *edits, QObject *parent = nullptr);

    // The section shown while the search is empty.
    void showSection(int section);
    int section() const { return section_; }
    // Narrows the table to the questions that hold `text` (folded); empty
    // shows the section again.
    void search(const QString &text);
    bool searching() const { return !needle_.isEmpty(); }

    // Where a row of the table is in the bank, and back (-1: not shown).
    std::pair<int, int> questionAt(int row) const;
    int rowOf(int section, int question) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString knowledgeText(Knowledge knowledge);

private:
    void refresh();
    void matchAll();

    BankEdits *edits_;
    int section_ { 0 };
    QString needle_;
    // While searching: the matching questions in bank order.
    std::vector<std::pair<int, int>> matches_;
};

} // namespace parlova::editor
