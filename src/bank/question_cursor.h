#pragma once
// The question cursor: a read-only cursor over one section table of the
// question bank, an encrypted SQLCipher file. The quiz window reads its
// questions through one.
//
// Set bankFile, connectString (";pwd=<password>") and sectionTable, then
// open(): the table's rows are read in ID order and the cursor stands on
// the first one. Every move tells the bound boxes (see bind())
// before it returns. Failures raise AppError with their own description; an
// open failure names the file and the cause, never the password.

#include "bank/bank_sections.h"
#include "bank/question_record.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace parlova {

class QuestionBank;

class QuestionCursor {
public:
    QuestionCursor() = default;
    ~QuestionCursor();
    QuestionCursor(const QuestionCursor &) = delete;
    QuestionCursor &operator=(const QuestionCursor &) = delete;

    QString bankFile;
    QString connectString;
    QString sectionTable { QStringLiteral("ParlovaA") };

    // Closes and reopens on the current settings; the cursor stands on the
    // first record (beforeFirst() and afterLast() both true for an empty
    // table). Throws on failure and leaves the cursor closed.
    void open();
    bool isOpen() const;
    // The identity and sections of the bank the settings name, opening it
    // when it is not open on them. Throws like open(); the cursor stays.
    BankInfo bankInfo();

    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrevious();
    void moveBy(int rows);

    bool beforeFirst() const;
    bool afterLast() const;
    // 0-based position of the current record; -1 when there is none.
    int position() const;
    int count() const;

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
    // Cursor position: -1 before the first record, rows_.size() past the
    // last, otherwise the current record.
    long position_ { -1 };
    std::function<void(const QuestionRecord &)> boxes_;

    // The open bank file, kept between refreshes on the same settings so the
    // password's key derivation runs once; reopened when the settings or the
    // file change, closed with the control.
    std::unique_ptr<QuestionBank> bank_;
    QString bankConnect_;
};

} // namespace parlova
