#include "bank/question_cursor.h"

#include "bank/bank_prefetch.h"
#include "bank/question_bank.h"
#include "platform/errors.h"

namespace parlova {

namespace {

[[noreturn]] void noCurrentRecord()
{
    throw AppError(err::NoCurrentRecord, QStringLiteral("No current record."));
}

} // namespace

QuestionCursor::~QuestionCursor() = default;

void QuestionCursor::open()
{
    rows_.clear();
    open_ = false;
    position_ = -1;
    try {
        openBank();
        // The section is read whole, so moves never touch the file.
        rows_ = bank_->readSection(sectionTable);
    } catch (const AppError &) {
        bank_.reset();
        rows_.clear();
        notify(); // no current record: the boxes go blank
        throw;
    }
    open_ = true;
    position_ = rows_.empty() ? -1 : 0;
    notify();
}

void QuestionCursor::openBank()
{
    if (!bank_ || bank_->file() != bankFile || bankConnect_ != connectString || bank_->changedOnDisk()) {
        bank_.reset();
        const QString password = connectPassword(connectString).value_or(QString());
        bank_ = bankPrefetch::take(bankFile, password);
        if (!bank_)
            bank_ = QuestionBank::open(bankFile, password);
        bankConnect_ = connectString;
    }
}

BankInfo QuestionCursor::bankInfo()
{
    openBank();
    return bank_->info();
}

bool QuestionCursor::isOpen() const
{
    return open_;
}

// Like the record sets the window was designed against, moveFirst and moveLast
// on a table without records fail with "No current record."; so does every move
// while the control is closed.
void QuestionCursor::moveFirst()
{
    if (rows_.empty())
        noCurrentRecord();
    position_ = 0;
    notify();
}

void QuestionCursor::moveLast()
{
    if (rows_.empty())
        noCurrentRecord();
    position_ = long(rows_.size()) - 1;
    notify();
}

void QuestionCursor::moveNext()
{
    if (afterLast())
        noCurrentRecord();
    ++position_; // from before the first, this is the first record
    notify();
}

void QuestionCursor::movePrevious()
{
    if (beforeFirst())
        noCurrentRecord();
    --position_; // from past the last, this is the last record
    notify();
}

void QuestionCursor::moveBy(int rows)
{
    if (position() < 0)
        noCurrentRecord();
    const long long target = static_cast<long long>(position_) + rows;
    const long long size = static_cast<long long>(rows_.size());
    position_ = target >= size ? long(size) : target < 0 ? -1 : long(target);
    notify();
}

bool QuestionCursor::beforeFirst() const
{
    return rows_.empty() || position_ < 0;
}

bool QuestionCursor::afterLast() const
{
    return rows_.empty() || position_ >= long(rows_.size());
}

int QuestionCursor::position() const
{
    return (beforeFirst() || afterLast()) ? -1 : int(position_);
}

int QuestionCursor::count() const
{
    return int(rows_.size());
}

QuestionRecord QuestionCursor::current() const
{
    const int at = position();
    return at < 0 ? QuestionRecord {} : rows_[std::size_t(at)];
}

void QuestionCursor::bind(std::function<void(const QuestionRecord &)> boxes)
{
    boxes_ = std::move(boxes);
    notify();
}

void QuestionCursor::notify() const
{
    if (boxes_)
        boxes_(current());
}

} // namespace parlova
