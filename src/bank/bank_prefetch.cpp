#include "bank/bank_prefetch.h"

#include "bank/question_bank.h"

#include <future>
#include <mutex>

namespace parlova::bankPrefetch {

namespace {

struct Pending {
    QString file;
    QString password;
    std::future<std::unique_ptr<QuestionBank>> bank;
};

std::mutex &lock()
{
    static std::mutex mutex;
    return mutex;
}

// Only the GUI thread starts and takes; the lock keeps tests and the
// program's end honest all the same.
Pending &pending()
{
    static Pending state;
    return state;
}

std::unique_ptr<QuestionBank> collect(Pending &p)
{
    if (!p.bank.valid())
        return nullptr;
    // The connection was made on the worker and is used from here on by
    // one thread at a time, which SQLite's multi-thread mode allows.
    std::unique_ptr<QuestionBank> bank = p.bank.get();
    p.file.clear();
    p.password.clear();
    return bank;
}

} // namespace

void start(const QString &file, const QString &password)
{
    std::lock_guard guard(lock());
    Pending &p = pending();
    collect(p); // an earlier bank not taken goes
    p.file = file;
    p.password = password;
    p.bank = std::async(std::launch::async, [file, password]() -> std::unique_ptr<QuestionBank> {
        try {
            return QuestionBank::open(file, password);
        } catch (...) {
            // The caller opens it again and reports the cause.
            return nullptr;
        }
    });
}

std::unique_ptr<QuestionBank> take(const QString &file, const QString &password)
{
    std::lock_guard guard(lock());
    Pending &p = pending();
    const bool same = p.file == file && p.password == password;
    std::unique_ptr<QuestionBank> bank = collect(p);
    if (!same || !bank || bank->changedOnDisk())
        return nullptr;
    return bank;
}

void discard()
{
    std::lock_guard guard(lock());
    collect(pending());
}

} // namespace parlova::bankPrefetch
