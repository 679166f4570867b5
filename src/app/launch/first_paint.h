#pragma once
// Watchers of the terms window's first paint, shared by the program and the
// in-process start used by the tools and tests.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>

namespace parlova {

// For start-up measurements only: with PARLOVA_EXIT_AFTER_FIRST_PAINT set,
// the program ends as soon as the terms window has painted once.
class ExitAfterFirstPaint final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool done_ { false };
};

// Runs an action once, a moment after the watched window's first paint,
// when the events of its first showing are done.
class AfterFirstPaint final : public QObject {
public:
    AfterFirstPaint(QObject *parent, std::function<void()> action)
        : QObject(parent)
        , action_(std::move(action))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && action_) {
            constexpr int kSettleMs = 50;
            QTimer::singleShot(kSettleMs, qApp, std::exchange(action_, {}));
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

} // namespace parlova
