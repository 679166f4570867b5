#include "quiz/store/data_control.h"

#include "platform/errors.h"
#include "quiz/store/bank_prefetch.h"
#include "quiz/store/question_bank.h"

namespace parlova {

namespace {

[[noreturn]] void noCurrentRecord()
{
    throw AppError(err::NoCurrentRecord, QStringLiteral("No current record."));
}

} // namespace

DataControl::~DataControl() = default;

void DataControl::Refresh()
{
    rows_.clear();
    open_ = false;
    position_ = -1;
    try {
        openBank();
        // The section is read whole, so moves never touch the file.
        rows_ = bank_->readSection(RecordSource);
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

void DataControl::openBank()
{
    if (!bank_ || bank_->file() != DatabaseName || bankConnect_ != Connect || bank_->changedOnDisk()) {
        bank_.reset();
        const QString password = connectPassword(Connect).value_or(QString());
        bank_ = bankPrefetch::take(DatabaseName, password);
        if (!bank_)
            bank_ = QuestionBank::open(DatabaseName, password);
        bankConnect_ = Connect;
    }
}

BankInfo DataControl::BankDescription()
{
    openBank();
    return bank_->info();
}

bool DataControl::isOpen() const
{
    return open_;
}

// Like the record sets the window was designed against, MoveFirst and MoveLast
// on a table without records fail with "No current record."; so does every move
// while the control is closed.
void DataControl::MoveFirst()
{
    if (rows_.empty())
        noCurrentRecord();
    position_ = 0;
    notify();
}

void DataControl::MoveLast()
{
    if (rows_.empty())
        noCurrentRecord();
    position_ = long(rows_.size()) - 1;
    notify();
}

void DataControl::MoveNext()
{
    if (EOF())
        noCurrentRecord();
    ++position_; // from BOF this is the first record
    notify();
}

void DataControl::MovePrevious()
{
    if (BOF())
        noCurrentRecord();
    --position_; // from EOF this is the last record
    notify();
}

void DataControl::Move(int rows)
{
    if (AbsolutePosition() < 0)
        noCurrentRecord();
    const long long target = static_cast<long long>(position_) + rows;
    const long long size = static_cast<long long>(rows_.size());
    position_ = target >= size ? long(size) : target < 0 ? -1 : long(target);
    notify();
}

bool DataControl::BOF() const
{
    return rows_.empty() || position_ < 0;
}

bool DataControl::EOF() const
{
    return rows_.empty() || position_ >= long(rows_.size());
}

int DataControl::AbsolutePosition() const
{
    return (BOF() || EOF()) ? -1 : int(position_);
}

int DataControl::RecordCount() const
{
    return int(rows_.size());
}

QuestionRecord DataControl::current() const
{
    const int at = AbsolutePosition();
    return at < 0 ? QuestionRecord {} : rows_[std::size_t(at)];
}

void DataControl::bind(std::function<void(const QuestionRecord &)> boxes)
{
    boxes_ = std::move(boxes);
    notify();
}

void DataControl::notify() const
{
    if (boxes_)
        boxes_(current());
}

} // namespace parlova
