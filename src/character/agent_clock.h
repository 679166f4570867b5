#pragma once
// The clock that the character's animation, speech pacing and silent audio
// output run on. The program uses the steady clock; tests and the preview tool
// use a manual clock that moves only when told, so that timing is exact and
// nothing depends on how busy the machine is.

#include <QElapsedTimer>
#include <QObject>
#include <memory>

namespace parlova {

class AgentClock : public QObject {
    Q_OBJECT

public:
    // Milliseconds since an arbitrary start, never going back.
    virtual qint64 nowMs() const = 0;
    // A manual clock tells when it moved; a steady one never does (its users
    // poll it with timers).
    virtual bool isManual() const = 0;

signals:
    void advanced();
};

class SteadyClock final : public AgentClock {
public:
    SteadyClock() { timer_.start(); }
    qint64 nowMs() const override { return timer_.elapsed(); }
    bool isManual() const override { return false; }

private:
    QElapsedTimer timer_;
};

class ManualClock final : public AgentClock {
public:
    qint64 nowMs() const override { return now_; }
    bool isManual() const override { return true; }
    // Moves the clock on by ms and lets everything that runs on it catch up.
    void advance(qint64 ms)
    {
        now_ += ms;
        emit advanced();
    }

private:
    qint64 now_ { 0 };
};

// The clock shared by everything that has no clock of its own: steady unless a
// test or tool installed another.
std::shared_ptr<AgentClock> defaultAgentClock();
void setDefaultAgentClock(std::shared_ptr<AgentClock> clock); // nullptr: steady

} // namespace parlova
