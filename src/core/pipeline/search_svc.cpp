/*
 * Carries a tab's messages from its view to the processing task, and keeps the search service's
 * result bookkeeping. A TabSender never blocks: a message that finds the bounded queue full goes
 * to a side queue in the TabQueue it shares with the TabReceiver. The message is tagged with how
 * many bounded messages were claimed before it, and the receiver hands it out only once it has
 * taken that many, so arrival order is kept. The service holds the searches, one result list per
 * search id, per-minute counts and facet counts, and gives a list a new stamp each time it is
 * reset.
 */
#include "core/pipeline/search_svc.hpp"

#include <atomic>
#include <deque>
#include <mutex>
#include <random>

#include "core/base/logging.hpp"
#include "core/model/util.hpp"

namespace corvane {

namespace {

// A per-thread generator, seeded once from the system's random device; each channel is drawn on
// its own from 0 to 255.
Color32 random_color() {
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> byte(0, 255);
    const auto r = uint8_t(byte(rng));
    const auto g = uint8_t(byte(rng));
    const auto b = uint8_t(byte(rng));
    return Color32::rgb(r, g, b);
}

}  // namespace

// Column and value are looked up by view without building strings; a string is allocated only for
// a column or value seen for the first time, which enters at 0 and so ends at 1.
void FacetData::inc_facet(std::string_view column, std::string_view value) {
    auto col = facets.find(column);
    if (col == facets.end())
        col = facets.emplace(std::string(column), std::map<std::string, uint32_t, std::less<>>{}).first;
    auto v = col->second.find(value);
    if (v == col->second.end()) v = col->second.emplace(std::string(value), 0u).first;
    ++v->second;
}

// ------------------------------------------------------------------------------------- sending

struct TabQueue {
    explicit TabQueue(Sender<WorkerMsg> t) : tx(std::move(t)) {}
    Sender<WorkerMsg> tx;
    std::mutex mu;
    // Messages that found the queue full, each with the count of messages claimed before it.
    std::deque<std::pair<uint64_t, WorkerMsg>> side;
    // Lets the receiver skip the mutex on every take while the side queue is empty; it is set and
    // cleared only under `mu`.
    std::atomic<bool> has_side{false};
    // The tab is gone (TabSender::abandon).
    std::atomic<bool> abandoned{false};
};

TabChannel tab_channel(size_t capacity) {
    auto [tx, rx] = bounded_channel<WorkerMsg>(capacity);
    auto q = std::make_shared<TabQueue>(tx);
    // The bare bounded sender is returned beside the TabSender; both feed one queue, but only
    // messages sent through the TabSender can overflow to the side.
    return TabChannel{TabSender(q), std::move(tx), TabReceiver(std::move(rx), q)};
}

// A sender without a queue counts as closed.
bool TabSender::is_closed() const { return !q_ || q_->tx.is_closed(); }

Result<void> TabSender::send(WorkerMsg msg) {
    if (!q_) return fail(std::string(kSendClosedText));
    std::lock_guard l(q_->mu);
    if (q_->tx.is_closed()) return fail(std::string(kSendClosedText));
    // Once anything waits on the side, every later message goes there too, even when the bounded
    // queue has room, or it would overtake the one waiting.
    if (q_->side.empty()) {
        switch (q_->tx.try_send(std::move(msg))) {
            case TrySend::Sent: return {};
            case TrySend::Closed: return fail(std::string(kSendClosedText));
            case TrySend::Full: break;
        }
    }
    // The tag is the number of bounded messages claimed so far, e.g. 10: the receiver hands this
    // message out only after it has taken those 10.
    q_->side.emplace_back(q_->tx.claimed_count(), std::move(msg));
    q_->has_side.store(true, std::memory_order_release);
    return {};
}

size_t TabReceiver::try_recv_batch(std::vector<WorkerMsg>& out, size_t max) {
    size_t got = 0;
    while (got < max) {
        uint64_t limit = UINT64_MAX;
        if (q_ && q_->has_side.load(std::memory_order_acquire)) {
            std::lock_guard l(q_->mu);
            // Due once every bounded message claimed before it has been taken.
            if (!q_->side.empty() && q_->side.front().first <= taken_) {
                out.push_back(std::move(q_->side.front().second));
                q_->side.pop_front();
                if (q_->side.empty()) q_->has_side.store(false, std::memory_order_release);
                ++got;
                continue;
            }
            // E.g. a front tag of 10 with taken_ at 7: at most 3 more come from the bounded queue,
            // and the side message is handed out on the next pass.
            if (!q_->side.empty()) limit = q_->side.front().first - taken_;
        }
        // A take that began before a message went to the side queue cannot pass it: that message
        // found the queue full, so everything beyond it still waits for room this take frees.
        auto r = rx_.try_recv_batch(out, size_t(std::min<uint64_t>(max - got, limit)));
        // Stops when the bounded queue is empty or closed; side messages not yet due stay for a
        // later call.
        if (!r || *r == 0) break;
        taken_ += *r;
        got += *r;
    }
    return got;
}

std::expected<size_t, RecvError> TabReceiver::recv_batch(std::vector<WorkerMsg>& out, size_t max, RecvTimeout timeout,
                                                         const std::stop_token* stop) {
    if (max == 0) return size_t{0};
    // Anything already due is returned at once, without waiting.
    if (size_t n = try_recv_batch(out, max)) return n;
    // Nothing is due. A side message that is not due yet has bounded messages before it, which
    // are claimed and arrive soon; so waiting on the bounded queue is right either way.
    uint64_t limit = UINT64_MAX;
    if (q_ && q_->has_side.load(std::memory_order_acquire)) {
        std::lock_guard l(q_->mu);
        if (!q_->side.empty()) limit = q_->side.front().first - taken_;
    }
    // A side message became due after the first try (a send came in between), so it is taken
    // without waiting.
    if (limit == 0) return try_recv_batch(out, max);
    const size_t want = size_t(std::min<uint64_t>(max, limit));
    auto r = stop != nullptr ? rx_.recv_batch(out, want, timeout, *stop) : rx_.recv_batch(out, want, timeout);
    if (!r) return std::unexpected(r.error());
    taken_ += *r;
    // After the wait, side messages that became due and further bounded ones fill the batch up to
    // `max`.
    return *r + try_recv_batch(out, max - *r);
}

size_t TabReceiver::len() const {
    size_t n = rx_.len();
    if (q_ && q_->has_side.load(std::memory_order_acquire)) {
        std::lock_guard l(q_->mu);
        // Overflow counts as well, so the fill reported includes what the bounded queue could not
        // hold.
        n += q_->side.size();
    }
    return n;
}

Result<void> TabSender::add_search(SearchPtr search) { return send(WorkerMsg::add_search(std::move(search))); }

Result<void> TabSender::remove_search(const SearchPtr& search) { return send(WorkerMsg::remove_search(search)); }

void TabSender::apply_facet_filters(FacetFilters filters) {
    if (auto r = send(WorkerMsg::apply_facet_filters(std::move(filters))); !r) {
        LOG_WARN("Failed to apply facet filters: {}", r.error().message);
    }
}

Result<void> TabSender::update_column_config(ExtractionConfig extraction, std::set<std::string> facet_columns) {
    return send(WorkerMsg::update_column_config(std::move(extraction), std::move(facet_columns)));
}

Result<void> TabSender::close() { return send(WorkerMsg::close()); }

// Only sets the flag; the queue stays open, so the close message can still be sent and handled.
void TabSender::abandon() {
    if (q_) q_->abandoned.store(true, std::memory_order_release);
}

bool TabReceiver::abandoned() const { return q_ && q_->abandoned.load(std::memory_order_acquire); }

Result<void> TabSender::search(std::optional<Uuid> id, std::string name, std::string_view pattern,
                               std::optional<Color32> color) {
    auto regex = Regex::compile(pattern);
    if (!regex) return fail(regex.error());
    Color32 c;
    // The given color, else the one remembered for this exact pattern, else a random one, which is
    // then remembered so that the same pattern gets it next time.
    if (color) {
        c = *color;
    } else if (auto known = util::COLORS.get(pattern)) {
        c = *known;
    } else {
        c = random_color();
        util::COLORS.insert(std::string(pattern), c);
    }
    auto s = std::make_shared<Search>(std::move(*regex), id ? *id : Uuid::new_v4(), std::move(name), kSearchIcon, c);
    return add_search(std::move(s));
}

// ------------------------------------------------------------------------------------- service

SearchSvc::SearchSvc(TabSender sender, std::vector<SearchPtr> initial)
    : searches(std::move(initial)), sender_(std::move(sender)) {
    // An empty result list for each initial search, keyed by its id, so that results_for finds one
    // for each.
    for (const auto& s : searches) results.try_emplace(s->id());
}

const ResultList* SearchSvc::results_for(const Search& search) const {
    auto it = results.find(search.id());
    return it == results.end() ? nullptr : &it->second;
}

void SearchSvc::clear_results() {
    // Lists are emptied but kept, so each search still has its list, and each gets a new stamp.
    for (auto& [id, lines] : results) lines.clear();
    mark_all_results_reset();
    timeline_counts.clear();
    mark_timeline_changed();
    facet_data.write()->clear();
}

void SearchSvc::drop_all_searches() {
    searches.clear();
    mark_all_results_reset();  // while the lists are still there to be marked
    results.clear();
    timeline_counts.clear();
    mark_timeline_changed();
}

uint64_t SearchSvc::results_stamp(const Uuid& id) const {
    const auto it = result_stamps_.find(id);
    // 0 for an id that was never marked.
    return it == result_stamps_.end() ? 0 : it->second;
}

// Stamps are never reused, also not for a search dropped and added again under its id (a pattern
// edit): a view cannot mistake the new list for the old one grown.
void SearchSvc::mark_results_reset(const Uuid& id) { result_stamps_[id] = ++last_stamp_; }

void SearchSvc::mark_all_results_reset() {
    for (const auto& [id, lines] : results) mark_results_reset(id);
}

}  // namespace corvane
