#include "common/background_flush.h"

#include <system_error>
#include <utility>

namespace common {

BackgroundFlush::BackgroundFlush(Flush flush) : flush_(std::move(flush)) {}

BackgroundFlush::~BackgroundFlush() { finish(); }

void BackgroundFlush::request() {
    {
        std::lock_guard lock(mutex_);
        if (quit_ || error_ != 0) return;
        wanted_ = true;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { loop(); });
            } catch (const std::system_error&) {
                // No thread to spare: the final flush does all of it, as without this class.
                quit_ = true;
                return;
            }
        }
    }
    changed_.notify_one();
}

int BackgroundFlush::finish() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return error_;
}

void BackgroundFlush::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return quit_ || wanted_; });
        if (quit_) return;
        wanted_ = false;
        lock.unlock();
        const int error = flush_();
        lock.lock();
        if (error != 0) {
            error_ = error;
            return;
        }
    }
}

}  // namespace common
