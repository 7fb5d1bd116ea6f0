// Helper threads that share the sector work of large requests: a request's sectors are
// cut into pieces, and the thread of the request and any idle helpers take pieces until
// none is left. Small requests never leave their thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tessarind {

class SectorWorkers {
public:
    // `helpers` threads besides the callers' own, started at the first shared run.
    explicit SectorWorkers(unsigned helpers);
    ~SectorWorkers();
    SectorWorkers(const SectorWorkers&) = delete;
    SectorWorkers& operator=(const SectorWorkers&) = delete;

    // The daemon's helpers: one fewer than the machine has cores (at most 15).
    static SectorWorkers& shared();

    using PieceFunction = void (*)(void* context, size_t first, size_t count);
    // Calls fn(context, first, count) for pieces of [0, total) of `piece` items each (the
    // last may be shorter) and returns when every piece is done. Pieces may run at the
    // same time on several threads, in any order; each item belongs to one piece.
    void run(size_t total, size_t piece, PieceFunction fn, void* context);

private:
    struct Batch;
    void serve();
    static void work(Batch& b);

    const unsigned helpers_;
    std::mutex m_;
    std::condition_variable wake_;  // helpers: a batch was offered, or stop
    std::condition_variable done_;  // callers: a helper left a batch
    std::deque<Batch*> offered_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

}  // namespace tessarind
