/*
 * Splits a run over [0, total) into fixed-size pieces that the calling thread and helper threads
 * claim from one atomic counter. run() queues one pointer to its stack-held Batch for each helper
 * it wants, then works itself; serve() takes an offer under m_, counts itself in helping and works
 * unlocked. The caller withdraws untaken offers and waits on done_ until helping is zero, so no
 * helper touches the Batch after run() returns.
 */
#include "workers.h"

#include <signal.h>

#include <algorithm>
#include <atomic>

namespace tessarind {

struct SectorWorkers::Batch {
    PieceFunction fn;
    void* context;
    size_t total;
    size_t piece;
    size_t pieces;
    std::atomic<size_t> next{0};
    unsigned helping = 0;  // helpers inside work(); guarded by the owner's lock
};

SectorWorkers::SectorWorkers(unsigned helpers) : helpers_(helpers) {}

SectorWorkers::~SectorWorkers() {
    {
        std::lock_guard g(m_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

SectorWorkers& SectorWorkers::shared() {
    // Never destroyed: requests may still be served while the process ends.
    static SectorWorkers* workers = [] {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // With one core this gives 0 helpers, so every run stays on its caller's thread.
        return new SectorWorkers(std::min(cores - 1, 15u));
    }();
    return *workers;
}

void SectorWorkers::work(Batch& b) {
    for (;;) {
        const size_t k = b.next.fetch_add(1, std::memory_order_relaxed);
        if (k >= b.pieces) return;
        const size_t first = k * b.piece;
        b.fn(b.context, first, std::min(b.piece, b.total - first));
    }
}

void SectorWorkers::serve() {
    // Signals are the business of the daemon's own threads.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock g(m_);
    for (;;) {
        wake_.wait(g, [this] { return stop_ || !offered_.empty(); });
        if (stop_) return;
        Batch* b = offered_.front();
        offered_.pop_front();
        // Counted while still under the lock, so the caller's wait on done_ cannot miss a helper
        // that has already taken the offer.
        ++b->helping;
        g.unlock();
        work(*b);
        g.lock();
        if (--b->helping == 0) done_.notify_all();
    }
}

void SectorWorkers::run(size_t total, size_t piece, PieceFunction fn, void* context) {
    if (total == 0) return;
    piece = std::max<size_t>(piece, 1);
    // Ceiling division: total 1000 with piece 7 gives 143 pieces, the last starting at 994 with 6
    // items.
    const size_t pieces = (total - 1) / piece + 1;
    if (pieces == 1 || helpers_ == 0) {
        fn(context, 0, total);
        return;
    }
    Batch b{fn, context, total, piece, pieces};
    const size_t offers = std::min<size_t>(pieces - 1, helpers_);
    {
        std::lock_guard g(m_);
        while (threads_.size() < helpers_) threads_.emplace_back([this] { serve(); });
        for (size_t i = 0; i < offers; ++i) offered_.push_back(&b);
    }
    for (size_t i = 0; i < offers; ++i) wake_.notify_one();
    work(b);
    // Offers no helper has taken are withdrawn; the helpers inside finish their pieces.
    std::unique_lock g(m_);
    offered_.erase(std::remove(offered_.begin(), offered_.end(), &b), offered_.end());
    done_.wait(g, [&b] { return b.helping == 0; });
}

}  // namespace tessarind
