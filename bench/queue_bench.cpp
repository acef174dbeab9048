// Messages per second through a tab's bounded queue: 4 reading threads, one processing thread
// taking batches of up to 5,000, capacity 52,000, as in the pipeline. Baseline in the same run: the
// plain locked deque (one lock per send, one per receive batch).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/sync/bounded_channel.hpp"

using namespace corvane;

namespace {

// Each of the 4 producers sends 1,000,000 messages, so one round moves 4,000,000, which is the
// count round_trip checks the consumer's total against.
constexpr int kProducers = 4;
constexpr size_t kCapacity = 52000;
constexpr size_t kRecvBatch = 5000;
constexpr size_t kPerProducer = 1'000'000;

// About the size of a line message; the text stays in the small-string buffer, so the figure is
// the queue's and not the allocator's.
struct Line {
    std::string text;
    uint64_t producer = 0;
    uint64_t seq = 0;
    uint64_t extra = 0;
};

struct Figure {
    uint64_t messages = 0;
    double seconds = 0;
    // Gives 0 rather than dividing by zero when no round was timed, for example when a benchmark
    // filter on the command line skipped that benchmark.
    double per_second() const { return seconds > 0 ? messages / seconds : 0; }
};

// These totals add up every iteration of a benchmark. With Iterations(5), 20,000,000 messages are
// divided by the sum of five round times.
Figure g_single;
Figure g_batch;
Figure g_baseline;

// Runs one round and returns its wall time; `produce(p, start)` is each producer's body.
template <class Produce, class Consume>
double round_trip(Produce produce, Consume consume) {
    // The latch counts the main thread as well as the producers, so the clock starts only once
    // every producer has been created and released together.
    std::latch start(kProducers + 1);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            start.arrive_and_wait();
            produce(p);
        });
    }
    start.arrive_and_wait();
    auto t0 = std::chrono::steady_clock::now();
    // The consumer returns only after the channel has closed and drained, so the time covers
    // delivery of the last message. Joining the producers stays outside the timed span.
    uint64_t got = consume();
    auto t1 = std::chrono::steady_clock::now();
    for (auto& t : producers) t.join();
    // A short count is reported, but the round's time is still returned and recorded.
    if (got != kProducers * kPerProducer) std::fprintf(stderr, "lost messages: %llu\n", (unsigned long long)got);
    return std::chrono::duration<double>(t1 - t0).count();
}

uint64_t drain(Receiver<Line>& rx) {
    std::vector<Line> out;
    out.reserve(kRecvBatch);
    uint64_t n = 0;
    uint64_t checksum = 0;
    for (;;) {
        // Emptied before each call, so out holds only the current batch and never grows past
        // kRecvBatch.
        out.clear();
        auto r = rx.recv_batch(out, kRecvBatch);
        if (!r) break;
        // Summing seq makes the received lines observable through DoNotOptimize, so the reads
        // cannot be removed.
        for (const Line& l : out) checksum += l.seq;
        n += *r;
    }
    benchmark::DoNotOptimize(checksum);
    return n;
}

// One sender per producer, so the channel closes when the last producer is done.
std::vector<Sender<Line>> split(Sender<Line> tx) {
    // The by-value tx is destroyed on return, so only these four copies keep the channel open.
    std::vector<Sender<Line>> v(kProducers, tx);
    return v;
}

void BM_QueueSend(benchmark::State& state) {
    for (auto _ : state) {
        auto [tx, rx] = bounded_channel<Line>(kCapacity);
        auto senders = split(std::move(tx));
        double s = round_trip(
            [&](int p) {
                // The sender is moved into the producer's body, so it is destroyed when the body
                // returns; that ends this producer's share of keeping the channel open.
                Sender<Line> mine = std::move(senders[p]);
                for (uint64_t i = 0; i < kPerProducer; ++i) {
                    // An early return leaves the round short, which round_trip then reports as
                    // lost messages.
                    if (!mine.send(Line{"a log line", uint64_t(p), i, 0})) return;
                }
            },
            [&] { return drain(rx); });
        state.SetIterationTime(s);
        g_single.messages += kProducers * kPerProducer;
        g_single.seconds += s;
    }
    state.SetItemsProcessed(state.iterations() * kProducers * kPerProducer);
}

void BM_QueueSendBatch(benchmark::State& state) {
    // Set by Arg(64) in the registration below.
    const size_t batch = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        auto [tx, rx] = bounded_channel<Line>(kCapacity);
        auto senders = split(std::move(tx));
        double s = round_trip(
            [&](int p) {
                Sender<Line> mine = std::move(senders[p]);
                std::vector<Line> buf;
                buf.reserve(batch);
                for (uint64_t i = 0; i < kPerProducer;) {
                    buf.clear();
                    // The bound on i can cut the final batch short. With 64 it never does:
                    // 1,000,000 / 64 is exactly 15,625 batches.
                    for (size_t k = 0; k < batch && i < kPerProducer; ++k) {
                        buf.push_back(Line{"a log line", uint64_t(p), i++, 0});
                    }
                    if (!mine.send_batch(buf)) return;
                }
            },
            [&] { return drain(rx); });
        state.SetIterationTime(s);
        g_batch.messages += kProducers * kPerProducer;
        g_batch.seconds += s;
    }
    state.SetItemsProcessed(state.iterations() * kProducers * kPerProducer);
}

// The obvious bounded queue, for comparison.
struct LockedQueue {
    std::mutex mu;
    std::condition_variable not_full, not_empty;
    std::deque<Line> q;
    // recv_batch returns 0 only once the deque is empty and every producer has called done(), and
    // that 0 ends the consumer's loop.
    int senders = kProducers;

    void send(Line l) {
        std::unique_lock lk(mu);
        not_full.wait(lk, [&] { return q.size() < kCapacity; });
        q.push_back(std::move(l));
        lk.unlock();
        // The notify comes after unlocking, so a woken consumer does not immediately block on the
        // mutex still held here.
        not_empty.notify_one();
    }
    void done() {
        std::lock_guard lk(mu);
        --senders;
        // Without this wake-up, a consumer waiting on an empty deque would never see senders reach
        // 0.
        not_empty.notify_one();
    }
    size_t recv_batch(std::vector<Line>& out) {
        std::unique_lock lk(mu);
        not_empty.wait(lk, [&] { return !q.empty() || senders == 0; });
        // At most kRecvBatch per call. With 12,000 queued, the calls take 5,000, then 5,000, then
        // 2,000.
        size_t n = std::min(q.size(), kRecvBatch);
        for (size_t i = 0; i < n; ++i) {
            out.push_back(std::move(q.front()));
            q.pop_front();
        }
        lk.unlock();
        // One receive can free up to 5,000 slots, so every blocked producer is woken, not just
        // one.
        not_full.notify_all();
        return n;
    }
};

void BM_LockedDequeBaseline(benchmark::State& state) {
    for (auto _ : state) {
        LockedQueue lq;
        double s = round_trip(
            [&](int p) {
                for (uint64_t i = 0; i < kPerProducer; ++i) lq.send(Line{"a log line", uint64_t(p), i, 0});
                lq.done();
            },
            [&] {
                std::vector<Line> out;
                uint64_t n = 0;
                for (;;) {
                    out.clear();
                    size_t k = lq.recv_batch(out);
                    if (k == 0) break;
                    n += k;
                }
                return n;
            });
        state.SetIterationTime(s);
        g_baseline.messages += kProducers * kPerProducer;
        g_baseline.seconds += s;
    }
    state.SetItemsProcessed(state.iterations() * kProducers * kPerProducer);
}

}  // namespace

// UseManualTime reports the time each iteration passes to SetIterationTime, so channel setup and
// thread joins stay outside the reported time.
BENCHMARK(BM_QueueSend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_QueueSendBatch)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LockedDequeBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The figures come from the global accumulators that the benchmark bodies fill, independent of
    // the library's own report.
    std::printf("figure queue_msgs_per_s %.0f\n", g_single.per_second());
    std::printf("figure queue_batch64_msgs_per_s %.0f\n", g_batch.per_second());
    std::printf("figure queue_locked_deque_baseline_msgs_per_s %.0f\n", g_baseline.per_second());
    return 0;
}
