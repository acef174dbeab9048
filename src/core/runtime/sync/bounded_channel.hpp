#pragma once
// A bounded channel: many senders, one receiver, a fixed capacity. Every line of a log tab passes
// through one, from the reading threads to the processing thread, so its fast paths take no lock:
// a sender claims a ring slot with one atomic add on the tail (a run of slots with one
// compare-and-swap in send_batch), writes and publishes it; the receiver takes every ready slot of
// a batch and publishes its new head once per batch. The mutex and the two condition variables are used only
// to sleep: the receiver when nothing is ready, a sender when there is no room.
//
// The ring's memory follows what is queued, not the capacity: it is cut into segments that a
// sender allocates when it writes the first message of one, and that the receiver lets go of once
// it has taken the last, keeping it for the senders' next lap. A tab that receives a line now and
// then holds a segment or two; one that is loading holds as many as fill the queue, allocating
// them once, and gives them back when its receiver, having taken everything, goes to sleep.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/runtime/sync/channel.hpp"
#include "core/runtime/sync/cpu_relax.hpp"
#include "core/runtime/sync/spare_queue.hpp"

namespace corvane {

namespace detail {

// Shared state of a bounded channel.
//
// Tickets count messages from 0. Ticket t lives in slot t & seg_mask_ of segment
// (t >> seg_shift_) & table_mask_ of the table; the slot's `seq` equals t + 1 once the message is
// written. Senders only claim tickets below head + capacity, so a claimed slot was emptied by the
// receiver before the head it published, and the receiver never writes `seq`.
//
// Segments: a sender that writes into a table entry that holds none takes a spare segment (else a
// new one) and installs it with a compare-and-swap; the receiver, having taken a segment's last
// ticket, empties the entry and keeps the segment as a spare, and only then publishes the head
// past it. The table holds at least capacity / segment + 1 entries, so no ticket that
// has room at a head before that publication maps to the same entry: a sender never meets the
// segment of a lap before or after its own ticket's. Spare segments keep old `seq` values, all
// below the head, so none reads as written for a later ticket.
// Each sender keeps the last head it read and rereads the shared one only when that looks full, so
// the head's cache line is not pulled to every sender at every batch.
//
// A plain send claims its ticket at once and, when the channel is full, waits until the receiver
// frees that ticket's slot; senders that may give up (try_send, a send with a stop token) and
// send_batch claim only into room, since a ticket cannot be given back.
//
// Waking pairs sequentially consistent operations, so no wake-up is lost: a sender claims with a
// seq_cst read-modify-write of the tail and afterwards reads `rx_sleeping_`; the receiver sets
// `rx_sleeping_` and then reads the tail. If it sees a claimed ticket it waits for the write to
// land instead of sleeping; otherwise the sender sees the flag and wakes it. The same holds for
// `tx_waiting_` against `head_` when senders wait for room.
template <class T>
class BoundedState {
public:
    static_assert(std::is_nothrow_move_constructible_v<T>,
                  "a claimed slot must always be filled: messages need a noexcept move");

    explicit BoundedState(size_t capacity)
        : cap_(std::max<size_t>(capacity, 1)),
          seg_slots_(segment_slots(cap_)),
          seg_shift_(size_t(std::countr_zero(seg_slots_))),
          seg_mask_(seg_slots_ - 1),
          table_mask_(std::bit_ceil((cap_ + seg_slots_ - 1) / seg_slots_ + 1) - 1),
          table_(std::make_unique<std::atomic<Slot*>[]>(table_mask_ + 1)),
          spares_(table_mask_ + 1) {}

    ~BoundedState() {
        for (size_t i = 0; i <= table_mask_; ++i) delete[] table_[i].load(std::memory_order_relaxed);
        while (Slot* s = spares_.pop()) delete[] s;
    }

    BoundedState(const BoundedState&) = delete;
    BoundedState& operator=(const BoundedState&) = delete;

    size_t capacity() const { return cap_; }
    size_t segment_capacity() const { return seg_slots_; }
    // Segments allocated now: in the table, and spare (exact while nobody sends or receives).
    size_t segments() const {
        size_t n = 0;
        for (size_t i = 0; i <= table_mask_; ++i) n += table_[i].load(std::memory_order_relaxed) != nullptr;
        return n + spares_.size();
    }

    size_t len() const {
        // Head first: the tail is never behind any head read before it.
        uint64_t h = head_.load(std::memory_order_acquire);
        uint64_t t = tail_.load(std::memory_order_acquire);
        return static_cast<size_t>(std::min<uint64_t>(t - h, cap_));
    }

    // Tickets claimed so far: every message sent, being sent, or waiting for room to be written.
    uint64_t claimed() const { return tail_.load(std::memory_order_seq_cst); }

    bool rx_closed() const { return rx_closed_.load(std::memory_order_acquire); }
    bool tx_closed() const { return senders_.load(std::memory_order_acquire) == 0; }

    void add_sender() { senders_.fetch_add(1, std::memory_order_relaxed); }
    void drop_sender() {
        if (senders_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            { std::lock_guard l(mu_); }
            rx_cv_.notify_all();
        }
    }

    // ---------------------------------------------------------------- sending side

    // Claims up to `want` consecutive tickets without waiting; returns how many (0: no room).
    // `head_hint` is the caller's last head; it is refreshed when it shows no room.
    size_t try_claim(size_t want, uint64_t& first, std::atomic<uint64_t>& head_hint) {
        uint64_t t = tail_.load(std::memory_order_relaxed);
        uint64_t h = head_hint.load(std::memory_order_acquire);
        bool fresh = false;
        for (;;) {
            // A stale `t` can lie behind `h`; the compare-and-swap below then fails and reloads it.
            uint64_t used = t >= h ? t - h : 0;
            if (used >= cap_) {
                if (fresh) return 0;
                h = head_.load(std::memory_order_acquire);
                head_hint.store(h, std::memory_order_release);
                fresh = true;
                continue;
            }
            size_t k = static_cast<size_t>(std::min<uint64_t>(want, cap_ - used));
            if (tail_.compare_exchange_weak(t, t + k, std::memory_order_seq_cst, std::memory_order_relaxed)) {
                first = t;
                return k;
            }
        }
    }

    // Only for a ticket with room (see the class comment). Running out of memory for a segment
    // ends the process: a claimed ticket must be filled, or the receiver would wait for it forever.
    void write(uint64_t ticket, T&& value) noexcept {
        segment_for_write(ticket)[ticket & seg_mask_].value.emplace(std::move(value));
    }
    // write() for tickets [first, first + k), moving from values[0, k): a segment looked up once.
    void write_run(uint64_t first, size_t k, T* values) noexcept {
        for (size_t j = 0; j < k;) {
            const uint64_t t = first + j;
            Slot* seg = segment_for_write(t);
            const size_t in_seg = std::min<size_t>(k - j, seg_slots_ - size_t(t & seg_mask_));
            for (size_t m = 0; m < in_seg; ++m) seg[(t + m) & seg_mask_].value.emplace(std::move(values[j + m]));
            j += in_seg;
        }
    }

    // Makes tickets [first, first + k) visible. The first one goes last: the receiver reads in
    // order, so it then finds the whole run at once.
    void publish(uint64_t first, size_t k) {
        Slot* seg = nullptr;
        for (size_t j = k; j-- > 0;) {
            const uint64_t t = first + j;
            // This thread wrote the slot: the entry holds its segment until the receiver takes it.
            if (seg == nullptr || (t & seg_mask_) == seg_mask_)
                seg = table_[(t >> seg_shift_) & table_mask_].load(std::memory_order_relaxed);
            seg[t & seg_mask_].seq.store(t + 1, std::memory_order_release);
        }
        if (rx_sleeping_.load(std::memory_order_seq_cst) && rx_sleeping_.exchange(false, std::memory_order_seq_cst)) {
            { std::lock_guard l(mu_); }
            rx_cv_.notify_one();
        }
    }

    // Claims the next ticket whether or not there is room: one atomic add, which unlike a
    // compare-and-swap loop never fails and retries under contention. The caller must fill the
    // ticket once room_for() holds, unless the receiver is gone.
    uint64_t claim_next() { return tail_.fetch_add(1, std::memory_order_seq_cst); }

    // Ticket `t` (claimed, not yet written) may be written: the receiver freed its slot.
    bool room_for(uint64_t t, std::atomic<uint64_t>& head_hint) {
        if (t - head_hint.load(std::memory_order_acquire) < cap_) return true;
        uint64_t h = head_.load(std::memory_order_acquire);
        head_hint.store(h, std::memory_order_release);
        return t - h < cap_;
    }

    // Sleeps until ticket `t` has room; false when the receiver is gone (the ticket is then left
    // unwritten, which nobody will ever look at).
    bool wait_room_for(uint64_t t) {
        std::unique_lock l(mu_);
        tx_waiting_.fetch_add(1, std::memory_order_seq_cst);
        bool ok;
        for (;;) {
            if (rx_closed_.load(std::memory_order_seq_cst)) {
                ok = false;
                break;
            }
            if (t - head_.load(std::memory_order_seq_cst) < cap_) {
                ok = true;
                break;
            }
            tx_cv_.wait(l);
        }
        tx_waiting_.fetch_sub(1, std::memory_order_relaxed);
        return ok;
    }

    enum class Room { Available, Closed, Stopped };

    // Sleeps until there is room, the receiver is gone or `stop` is requested.
    Room wait_room(const std::stop_token* stop) {
        auto wake = [this] {
            { std::lock_guard l(mu_); }
            tx_cv_.notify_all();
        };
        // Registered before the lock is taken: an already requested stop runs `wake` right here.
        std::optional<std::stop_callback<decltype(wake)>> on_stop;
        if (stop && stop->stop_possible()) on_stop.emplace(*stop, wake);

        std::unique_lock l(mu_);
        tx_waiting_.fetch_add(1, std::memory_order_seq_cst);
        Room r;
        for (;;) {
            if (rx_closed_.load(std::memory_order_seq_cst)) {
                r = Room::Closed;
                break;
            }
            if (stop && stop->stop_requested()) {
                r = Room::Stopped;
                break;
            }
            uint64_t h = head_.load(std::memory_order_seq_cst);
            uint64_t t = tail_.load(std::memory_order_seq_cst);
            if (t - h < cap_) {
                r = Room::Available;
                break;
            }
            tx_cv_.wait(l);
        }
        tx_waiting_.fetch_sub(1, std::memory_order_relaxed);
        return r;
    }

    // ---------------------------------------------------------------- receiving side (one thread)

    bool ready() const { return ready_slot(rx_head_) != nullptr; }

    // Moves up to `max` ready messages to `out`; frees their slots with one head update.
    size_t take(std::vector<T>& out, size_t max) {
        const uint64_t h = rx_head_;
        size_t n = 0;
        Slot* seg = nullptr;
        while (n < max) {
            const uint64_t t = h + n;
            if (seg == nullptr) {
                seg = table_[(t >> seg_shift_) & table_mask_].load(std::memory_order_acquire);
                if (seg == nullptr) break;
            }
            Slot& s = seg[t & seg_mask_];
            if (s.seq.load(std::memory_order_acquire) != t + 1) break;
            out.push_back(std::move(*s.value));
            s.value.reset();
            ++n;
            if (((t + 1) & seg_mask_) == 0) {
                retire(t);
                seg = nullptr;
            }
        }
        if (n > 0) {
            release(h + n);
            empty_since_.reset();
        }
        return n;
    }

    std::optional<T> take_one() {
        const uint64_t h = rx_head_;
        Slot* s = ready_slot(h);
        if (s == nullptr) return std::nullopt;
        std::optional<T> v(std::move(*s->value));
        s->value.reset();
        if (((h + 1) & seg_mask_) == 0) retire(h);
        release(h + 1);
        empty_since_.reset();
        return v;
    }

    // Waits until a message is ready. Closed once every sender is gone and nothing is left.
    // A requested `stop` ends the wait as the timeout would.
    std::expected<void, RecvError> wait_ready(const RecvTimeout& timeout, const std::stop_token* stop = nullptr) {
        // A short spin first: under load the next message is usually a few hundred ns away, and a
        // sleep costs two system calls. It is bounded, so an idle receiver does not burn a core.
        for (int i = 0; i < 64; ++i) {
            if (ready()) return {};
            cpu_relax();
        }
        auto deadline = deadline_after(timeout);
        auto wake = [this] {
            { std::lock_guard g(mu_); }
            rx_cv_.notify_all();
        };
        // Registered before the lock is taken: an already requested stop runs `wake` right here.
        std::optional<std::stop_callback<decltype(wake)>> on_stop;
        if (stop && stop->stop_possible()) on_stop.emplace(*stop, wake);
        std::unique_lock l(mu_);
        for (;;) {
            rx_sleeping_.store(true, std::memory_order_seq_cst);
            if (ready()) break;
            if (stop && stop->stop_requested()) {
                rx_sleeping_.store(false, std::memory_order_relaxed);
                return std::unexpected(RecvError::Timeout);
            }
            bool closing = senders_.load(std::memory_order_acquire) == 0;
            if (tail_.load(std::memory_order_seq_cst) != rx_head_) {
                // Claimed: it lands within a few stores, or as soon as its sender wakes for the room
                // this receiver just freed. Not worth a sleep, and a sleep here could miss it.
                rx_sleeping_.store(false, std::memory_order_relaxed);
                l.unlock();
                for (int i = 0; !ready(); ++i) {
                    if (i < 64) {
                        cpu_relax();
                    } else {
                        std::this_thread::yield();
                    }
                }
                return {};
            }
            // Read before the tail: a sender claims before it leaves, so nothing is coming.
            if (closing) {
                rx_sleeping_.store(false, std::memory_order_relaxed);
                return std::unexpected(RecvError::Closed);
            }
            const auto now = std::chrono::steady_clock::now();
            if (deadline && now >= *deadline) {
                rx_sleeping_.store(false, std::memory_order_relaxed);
                return std::unexpected(RecvError::Timeout);
            }
            // Nothing queued: once that has lasted a moment, the ring gives back what it grew to.
            std::optional<std::chrono::steady_clock::time_point> wake_at = deadline;
            if (spares_.size() > kIdleSpares) {
                if (!empty_since_) empty_since_ = now;
                const auto shrink_at = *empty_since_ + kShrinkAfter;
                if (now >= shrink_at) {
                    rx_sleeping_.store(false, std::memory_order_relaxed);
                    l.unlock();
                    drop_spares_when_empty(rx_head_);
                    l.lock();
                    continue;
                }
                if (!wake_at || shrink_at < *wake_at) wake_at = shrink_at;
            }
            if (wake_at) {
                rx_cv_.wait_until(l, *wake_at);
            } else {
                rx_cv_.wait(l);
            }
        }
        rx_sleeping_.store(false, std::memory_order_relaxed);
        return {};
    }

    // The receiver is gone: senders fail from now on and waiting ones wake. What is queued is
    // dropped now rather than when the last sender goes, which may be much later.
    void close_receiver() {
        rx_closed_.store(true, std::memory_order_seq_cst);
        {
            std::lock_guard l(mu_);
        }
        tx_cv_.notify_all();
        while (take_one()) {
        }
    }

private:
    struct Slot {
        std::atomic<uint64_t> seq{0};
        std::optional<T> value;
    };

    // Bytes of a segment, about: large enough that a segment's allocation is rare beside its
    // messages, small enough that a quiet tab's one or two are no burden.
    static constexpr size_t kSegmentBytes = size_t(64) << 10;
    // Spare segments kept once the queue has stayed empty for kShrinkAfter: a trickle of messages
    // laps the ring on them without allocating. Until then all are kept, so that a queue that
    // empties and fills again and again (a reader a little slower than the receiver) does not
    // allocate each time.
    static constexpr size_t kIdleSpares = 2;
    static constexpr auto kShrinkAfter = std::chrono::milliseconds(100);

    static size_t segment_slots(size_t cap) {
        const size_t fit = std::bit_floor(std::max<size_t>(kSegmentBytes / sizeof(Slot), 1));
        return std::min(fit, std::bit_ceil(cap));
    }

    // The slot of `t` when its message is there (the receiver's thread only).
    Slot* ready_slot(uint64_t t) const {
        Slot* seg = table_[(t >> seg_shift_) & table_mask_].load(std::memory_order_acquire);
        if (seg == nullptr) return nullptr;
        Slot* s = &seg[t & seg_mask_];
        return s->seq.load(std::memory_order_acquire) == t + 1 ? s : nullptr;
    }

    Slot* segment_for_write(uint64_t t) noexcept {
        std::atomic<Slot*>& entry = table_[(t >> seg_shift_) & table_mask_];
        Slot* seg = entry.load(std::memory_order_acquire);
        return seg != nullptr ? seg : install_segment(entry);
    }

    [[gnu::noinline]] Slot* install_segment(std::atomic<Slot*>& entry) noexcept {
        Slot* fresh = spares_.pop();
        if (fresh == nullptr) fresh = new Slot[seg_slots_];
        Slot* seg = nullptr;
        if (entry.compare_exchange_strong(seg, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) return fresh;
        keep_spare(fresh);  // another sender of this segment was first
        return seg;
    }

    void keep_spare(Slot* seg) noexcept {
        if (!spares_.push(seg)) delete[] seg;
    }

    // The receiver's head is `head`: when nothing more is queued, the segments the queue grew to
    // go, but a few. The receiver's thread only.
    void drop_spares_when_empty(uint64_t head) {
        if (spares_.size() <= kIdleSpares) return;
        if (tail_.load(std::memory_order_acquire) != head) return;
        while (spares_.size() > kIdleSpares) {
            Slot* s = spares_.pop();
            if (s == nullptr) break;
            delete[] s;
        }
    }

    // The receiver has taken ticket `t`, the last of its segment: the segment goes before the head
    // passes it (see the class comment).
    void retire(uint64_t t) {
        std::atomic<Slot*>& entry = table_[(t >> seg_shift_) & table_mask_];
        Slot* seg = entry.load(std::memory_order_relaxed);
        entry.store(nullptr, std::memory_order_relaxed);
        keep_spare(seg);
    }

    void release(uint64_t new_head) {
        rx_head_ = new_head;
        head_.store(new_head, std::memory_order_seq_cst);
        if (tx_waiting_.load(std::memory_order_seq_cst) > 0) {
            { std::lock_guard l(mu_); }
            tx_cv_.notify_all();
        }
    }

    // Read by every operation, written never (or on closing and sender copies).
    const size_t cap_;
    const size_t seg_slots_;
    const size_t seg_shift_;
    const size_t seg_mask_;
    const size_t table_mask_;
    std::unique_ptr<std::atomic<Slot*>[]> table_;
    std::atomic<bool> rx_closed_{false};
    std::atomic<size_t> senders_{1};
    // Written by every sender.
    alignas(64) std::atomic<uint64_t> tail_{0};
    // Written by the receiver once per batch, read by senders when their hint shows no room.
    alignas(64) std::atomic<uint64_t> head_{0};
    uint64_t rx_head_ = 0;  // the receiver's own copy
    // Since when the receiver, about to sleep, has found nothing queued (its own too).
    std::optional<std::chrono::steady_clock::time_point> empty_since_;
    // Written only around sleeping.
    alignas(64) std::atomic<bool> rx_sleeping_{false};
    std::atomic<uint32_t> tx_waiting_{0};
    std::mutex mu_;
    std::condition_variable rx_cv_;
    std::condition_variable tx_cv_;
    // Spare segments: taken by senders, given back by the receiver (and by a sender that lost an
    // install).
    SpareQueue<Slot> spares_;
};

}  // namespace detail

template <class T>
class Receiver;

// Sending end of a bounded channel. Copies are independent senders of the same channel; the
// receiver sees the channel closed when the last one is gone. Messages of one sender arrive in the
// order they were sent. A default-constructed or moved-from Sender behaves as closed.
template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& o) : st_(o.st_), head_hint_(o.head_hint_.load(std::memory_order_acquire)) {
        if (st_) st_->add_sender();
    }
    Sender(Sender&& o) noexcept
        : st_(std::move(o.st_)), head_hint_(o.head_hint_.load(std::memory_order_acquire)) {}
    Sender& operator=(const Sender& o) {
        if (this != &o) *this = Sender(o);
        return *this;
    }
    Sender& operator=(Sender&& o) noexcept {
        if (this != &o) {
            reset();
            st_ = std::move(o.st_);
            head_hint_.store(o.head_hint_.load(std::memory_order_acquire), std::memory_order_release);
        }
        return *this;
    }
    ~Sender() { reset(); }

    // Waits while the channel is full. Fails with kSendClosedText once the receiver is gone; the
    // message is then dropped. Never call it on the receiver's thread while the channel may be full.
    Result<void> send(T value) { return send_impl(std::move(value), nullptr); }

    // As send(), but gives up with kSendStoppedText when `stop` is requested while it waits.
    Result<void> send(T value, const std::stop_token& stop) { return send_impl(std::move(value), &stop); }

    // Never waits. `value` is moved from only when the result is Sent.
    TrySend try_send(T&& value) {
        if (!st_ || st_->rx_closed()) return TrySend::Closed;
        uint64_t ticket = 0;
        if (st_->try_claim(1, ticket, head_hint_) == 0) return TrySend::Full;
        st_->write(ticket, std::move(value));
        st_->publish(ticket, 1);
        return TrySend::Sent;
    }

    // Sends every element of `values` (moving from them) in order, as few claims as room allows;
    // waits for room like send(). Cheaper per message than send() for a sender with several at hand.
    // Returns how many were sent: all of them, or fewer when `stop` was requested while waiting.
    // Fails with kSendClosedText once the receiver is gone (some may have been sent before).
    Result<size_t> send_batch(std::span<T> values) { return send_batch_impl(values, nullptr); }
    Result<size_t> send_batch(std::span<T> values, const std::stop_token& stop) {
        return send_batch_impl(values, &stop);
    }

    // Messages queued now (claimed by senders and not yet taken by the receiver).
    size_t len() const { return st_ ? st_->len() : 0; }
    size_t capacity() const { return st_ ? st_->capacity() : 0; }
    bool is_closed() const { return !st_ || st_->rx_closed(); }
    explicit operator bool() const { return st_ != nullptr; }
    // Messages ever claimed on this channel by any sender, in queue order: the receiver will have
    // taken exactly this many before it reaches a message claimed after this call.
    uint64_t claimed_count() const { return st_ ? st_->claimed() : 0; }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded_channel(size_t capacity);
    explicit Sender(std::shared_ptr<detail::BoundedState<T>> st) : st_(std::move(st)) {}

    void reset() {
        if (st_) {
            st_->drop_sender();
            st_.reset();
        }
    }

    static std::unexpected<Error> closed() { return fail(std::string(kSendClosedText)); }
    static std::unexpected<Error> stopped() { return fail(std::string(kSendStoppedText)); }

    Result<void> send_impl(T&& value, const std::stop_token* stop) {
        if (!st_) return closed();
        if (st_->rx_closed()) return closed();
        if (!stop) {
            // A plain send waits for room anyway, so it may claim first and wait for its own slot.
            uint64_t ticket = st_->claim_next();
            if (!st_->room_for(ticket, head_hint_) && !st_->wait_room_for(ticket)) return closed();
            st_->write(ticket, std::move(value));
            st_->publish(ticket, 1);
            return {};
        }
        // A ticket cannot be given back, so a send that may give up claims only when there is room.
        for (;;) {
            uint64_t ticket = 0;
            if (st_->try_claim(1, ticket, head_hint_) == 1) {
                st_->write(ticket, std::move(value));
                st_->publish(ticket, 1);
                return {};
            }
            switch (st_->wait_room(stop)) {
                case detail::BoundedState<T>::Room::Available: break;
                case detail::BoundedState<T>::Room::Closed: return closed();
                case detail::BoundedState<T>::Room::Stopped: return stopped();
            }
            if (st_->rx_closed()) return closed();
        }
    }

    Result<size_t> send_batch_impl(std::span<T> values, const std::stop_token* stop) {
        // Bounded runs, so the receiver can start on the front of a long batch.
        constexpr size_t kMaxRun = 512;
        if (!st_) return closed();
        size_t sent = 0;
        while (sent < values.size()) {
            if (st_->rx_closed()) return closed();
            uint64_t first = 0;
            size_t k = st_->try_claim(std::min(values.size() - sent, kMaxRun), first, head_hint_);
            if (k == 0) {
                switch (st_->wait_room(stop)) {
                    case detail::BoundedState<T>::Room::Available: continue;
                    case detail::BoundedState<T>::Room::Closed: return closed();
                    case detail::BoundedState<T>::Room::Stopped: return sent;
                }
            }
            st_->write_run(first, k, values.data() + sent);
            st_->publish(first, k);
            sent += k;
        }
        return sent;
    }

    std::shared_ptr<detail::BoundedState<T>> st_;
    // The channel's head as this sender last read it; atomic only so that a Sender shared by
    // reference stays race-free (copies per thread are the intended use).
    std::atomic<uint64_t> head_hint_{0};
};

// Receiving end of a bounded channel: one owner, one thread at a time. Dropping it closes the
// channel for the senders and drops what is queued.
template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(Receiver&& o) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            reset();
            st_ = std::move(o.st_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { reset(); }

    // Appends up to `max` messages to `out`, in queue order, and returns how many (at least 1 when
    // max > 0). Waits until the first is there, then takes what is ready without waiting more.
    // Fails with Timeout when `timeout` passes first, with Closed when every sender is gone and
    // nothing is left.
    std::expected<size_t, RecvError> recv_batch(std::vector<T>& out, size_t max, RecvTimeout timeout = std::nullopt) {
        if (!st_) return std::unexpected(RecvError::Closed);
        if (max == 0) return size_t{0};
        if (size_t n = st_->take(out, max)) return n;
        if (auto w = st_->wait_ready(timeout); !w) return std::unexpected(w.error());
        return st_->take(out, max);
    }
    // As recv_batch(), and a requested `stop` ends the wait as the timeout would: a receiver with
    // nothing to do sleeps without waking to look at its stop.
    std::expected<size_t, RecvError> recv_batch(std::vector<T>& out, size_t max, RecvTimeout timeout,
                                                const std::stop_token& stop) {
        if (!st_) return std::unexpected(RecvError::Closed);
        if (max == 0) return size_t{0};
        if (size_t n = st_->take(out, max)) return n;
        if (auto w = st_->wait_ready(timeout, &stop); !w) return std::unexpected(w.error());
        return st_->take(out, max);
    }

    // As recv_batch() but never waits: Empty when nothing is ready.
    std::expected<size_t, RecvError> try_recv_batch(std::vector<T>& out, size_t max) {
        if (!st_) return std::unexpected(RecvError::Closed);
        if (max == 0) return size_t{0};
        if (size_t n = st_->take(out, max)) return n;
        return std::unexpected(empty_or_closed());
    }

    std::expected<T, RecvError> recv(RecvTimeout timeout = std::nullopt) {
        if (!st_) return std::unexpected(RecvError::Closed);
        if (auto v = st_->take_one()) return std::move(*v);
        if (auto w = st_->wait_ready(timeout); !w) return std::unexpected(w.error());
        return std::move(*st_->take_one());
    }

    std::expected<T, RecvError> try_recv() {
        if (!st_) return std::unexpected(RecvError::Closed);
        if (auto v = st_->take_one()) return std::move(*v);
        return std::unexpected(empty_or_closed());
    }

    size_t len() const { return st_ ? st_->len() : 0; }
    size_t capacity() const { return st_ ? st_->capacity() : 0; }
    // Message slots the ring holds memory for now: those of its segments, spares included.
    size_t allocated_slots() const { return st_ ? st_->segments() * st_->segment_capacity() : 0; }
    // Every sender is gone (messages may still be queued).
    bool senders_gone() const { return !st_ || st_->tx_closed(); }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded_channel(size_t capacity);
    explicit Receiver(std::shared_ptr<detail::BoundedState<T>> st) : st_(std::move(st)) {}

    RecvError empty_or_closed() {
        if (!st_->tx_closed()) return RecvError::Empty;
        // Closed only when the last sender's last message has been taken too.
        return st_->ready() ? RecvError::Empty : RecvError::Closed;
    }

    void reset() {
        if (st_) {
            st_->close_receiver();
            st_.reset();
        }
    }

    std::shared_ptr<detail::BoundedState<T>> st_;
};

// A bounded channel holding at most `capacity` messages (at least 1). Its memory grows with what
// is queued and shrinks back as the receiver takes it.
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(size_t capacity) {
    auto st = std::make_shared<detail::BoundedState<T>>(capacity);
    return {Sender<T>(st), Receiver<T>(st)};
}

}  // namespace corvane
