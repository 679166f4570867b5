#pragma once
// The quiz window's data control `datPrimaryRS`: a read-only cursor over one
// section table of the question bank, an encrypted SQLCipher file.
//
// Set DatabaseName, Connect (";pwd=<password>") and RecordSource, then
// Refresh() to open: the table's rows are read in ID order and the cursor
// stands on the first one. Every move tells the bound boxes (see bind())
// before it returns. Failures raise AppError with their own description; an
// open failure names the file and the cause, never the password.

#include "quiz/store/bank_sections.h"
#include "quiz/store/question_record.h"

#include <QString>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

// The cursor's flag is called EOF, which <cstdio> defines as a macro. The C
// header is taken in first (its guard keeps it from coming back) and the macro
// dropped; code that needs the end-of-file value uses std::char_traits::eof().
#undef EOF

namespace parlova {

class QuestionBank;

class DataControl {
public:
    DataControl() = default;
    ~DataControl();
    DataControl(const DataControl &) = delete;
    DataControl &operator=(const DataControl &) = delete;

    QString DatabaseName;
    QString Connect;
    QString RecordSource { QStringLiteral("ParlovaA") };

    // Closes and reopens on the current settings; the cursor stands on the
    // first record (BOF and EOF both true for an empty table). Throws on failure
    // and leaves the control closed.
    void Refresh();
    bool isOpen() const;
    // The identity and sections of the bank the settings name, opening it
    // when it is not open on them. Throws like Refresh; the cursor stays.
    BankInfo BankDescription();

    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    void Move(int rows);

    bool BOF() const;
    bool EOF() const;
    // 0-based position of the current record; -1 when there is none.
    int AbsolutePosition() const;
    int RecordCount() const;

    // The current record (empty values when there is none).
    QuestionRecord current() const;

    // The bound boxes: called with the current record (or empty values)
    // after every open and move, before the operation returns.
    void bind(std::function<void(const QuestionRecord &)> boxes);

private:
    void notify() const;
    void openBank();

    std::vector<QuestionRecord> rows_;
    bool open_ { false };
    // Cursor position: -1 before the first record (BOF), rows_.size() past the
    // last (EOF), otherwise the current record.
    long position_ { -1 };
    std::function<void(const QuestionRecord &)> boxes_;

    // The open bank file, kept between refreshes on the same settings so the
    // password's key derivation runs once; reopened when the settings or the
    // file change, closed with the control.
    std::unique_ptr<QuestionBank> bank_;
    QString bankConnect_;
};

} // namespace parlova
