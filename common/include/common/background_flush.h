// Flushes of a file that is being written, made on a thread of their own while the writing
// goes on. A flush that the disk has to do for the whole file at the end (its own cache
// included) then finds only the last part left. These flushes only make the data durable
// earlier; the file is durable when its final flush says so.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace common {

class BackgroundFlush {
public:
    // flush makes what was written so far durable and returns 0, or an errno value.
    using Flush = std::function<int()>;
    explicit BackgroundFlush(Flush flush);
    ~BackgroundFlush();  // finish, its result dropped
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;

    // Asks for a flush of all that was written before. The thread starts with the first
    // request; the requests made while a flush runs are served by one flush after it.
    // After a failed flush, or once finished, requests are ignored.
    void request();
    // Waits for the flush under way (a flush asked for and not yet begun is dropped: the
    // final flush covers it), stops the thread and returns the errno of the first flush
    // that failed, 0 when none did.
    int finish();

private:
    void loop();

    Flush flush_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool wanted_ = false;
    bool quit_ = false;
    int error_ = 0;
    std::thread thread_;
};

}  // namespace common
