// A timer that runs a function once after an interval. Windows that wait for time take
// one of these, so tests fire it themselves instead of sleeping (ManualTimer).
#pragma once

#include <QTimer>
#include <functional>
#include <utility>

namespace sablewarden::ui {

class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    virtual void start(int milliseconds, std::function<void()> onTimeout) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual int interval() const = 0;
};

// The event loop's timer.
class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTimeout_) onTimeout_();
        });
    }
    void start(int milliseconds, std::function<void()> onTimeout) override {
        onTimeout_ = std::move(onTimeout);
        timer_.start(milliseconds);
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    int interval() const override { return timer_.interval(); }

private:
    QTimer timer_;
    std::function<void()> onTimeout_;
};

// For tests: nothing happens until fire().
class ManualTimer final : public OneShotTimer {
public:
    void start(int milliseconds, std::function<void()> onTimeout) override {
        interval_ = milliseconds;
        onTimeout_ = std::move(onTimeout);
        active_ = true;
        ++starts_;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    int interval() const override { return interval_; }
    int starts() const { return starts_; }
    // Runs the timeout as the event loop would when the interval has passed.
    void fire() {
        if (!active_) return;
        active_ = false;
        if (onTimeout_) onTimeout_();
    }

private:
    bool active_ = false;
    int interval_ = 0;
    int starts_ = 0;
    std::function<void()> onTimeout_;
};

}  // namespace sablewarden::ui
