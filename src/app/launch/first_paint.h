#pragma once
// Runs an action after the terms window's first paint: the program's start
// and the in-process start used by the tools and tests both use it.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>

namespace parlova {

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
