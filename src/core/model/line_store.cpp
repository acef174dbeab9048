/*
 * Keeps a store's lines as a vector of raw pointers, each holding one reference, and puts new runs
 * of lines into place by sort key. A merge finds each new line's place by binary search and
 * galloping (in parallel parts for large runs), then moves the stored lines back from the end in
 * one pass. Merges and erases leave the moved lines' indexes stale, so the processing task calls
 * renumber from the returned position afterwards.
 */
#include "core/model/line_store.hpp"

#include <algorithm>
#include <cstring>

#include "core/runtime/system/worker_pool.hpp"

namespace corvane {

std::span<LogData* const> LineList::window(size_t first, size_t count) const {
    if (first >= v_.size()) return {};
    return {v_.data() + first, std::min(count, v_.size() - first)};
}

void LineList::clear() {
    // Counted before the lines go, so clear_count already tells of the clear while the old lines
    // are let go; the vector is swapped out first, so the store is empty before any reference is
    // dropped.
    ++clears_;
    decltype(v_) old;
    old.swap(v_);
    for (LogData* l : old) intrusive_release(l);
}

void LineList::erase(size_t pos) {
    LogData* gone = v_[pos];
    v_.erase(v_.begin() + std::ptrdiff_t(pos));
    intrusive_release(gone);
}

std::optional<size_t> LineList::find_from_back(const LogData* line) const {
    // Counts down with i-- > 0, so an empty store runs no step and the unsigned index never wraps.
    for (size_t i = v_.size(); i-- > 0;) {
        if (v_[i] == line) return i;
    }
    return std::nullopt;
}

size_t LineList::merge_sorted(std::span<LogData* const> run) {
    std::vector<SortKey> keys(run.size());
    for (size_t i = 0; i < run.size(); ++i) keys[i] = run[i]->sort_key();
    return merge_sorted(run, keys);
}

size_t LineList::merge_sorted(std::span<LogData* const> run, std::span<const SortKey> keys) {
    for (LogData* l : run) intrusive_add_ref(l);
    return merge_refs_held(run, keys);
}

size_t LineList::merge_sorted(std::span<LogData* const> run, std::span<const SortKey> keys, Adopt) {
    return merge_refs_held(run, keys);
}

size_t LineList::merge_refs_held(std::span<LogData* const> run, std::span<const SortKey> keys) {
    const size_t n = v_.size();
    const size_t m = run.size();
    if (m == 0) return n;
    // Fast path: when the run's first key is not below the last stored key, the whole run goes to
    // the end in order, since the run is sorted; the returned n is the old size.
    if (n == 0 || v_.back()->sort_key() <= keys.front()) {
        v_.insert(v_.end(), run.begin(), run.end());
        return n;
    }
    // Where each new line goes: after the stored lines whose key is smaller or equal. Each part of
    // the run finds its first place by a binary search and gallops forward from there: dense runs
    // look at a few stored lines per line. Large runs are searched in parallel parts.
    std::vector<size_t> pos(m);
    // For keys[b..e): an upper_bound finds the first line's place, then each next key gallops from
    // the previous place with doubling steps. Example: from lo 10, v_[10] <= k gives lo 11, hi 12;
    // v_[12] <= k gives lo 13, hi 15; v_[15] > k stops, and upper_bound over [13, 15) ends it.
    auto locate = [&](size_t b, size_t e) {
        size_t lo = insert_position(keys[b]);
        for (size_t j = b; j < e; ++j) {
            const SortKey k = keys[j];
            size_t step = 1;
            size_t hi = lo;
            while (hi < n && v_[hi]->sort_key() <= k) {
                lo = hi + 1;
                hi = lo + step;
                step *= 2;
            }
            hi = std::min(hi, n);
            auto it = std::upper_bound(v_.begin() + std::ptrdiff_t(lo), v_.begin() + std::ptrdiff_t(hi), k,
                                       [](SortKey key, const LogData* l) { return key < l->sort_key(); });
            lo = size_t(it - v_.begin());
            pos[j] = lo;
        }
    };
    auto& pool = WorkerPool::instance();
    // Below 8192 lines the search runs on this thread; above, parts of at least about 2048 lines
    // each go to the pool, each writing only its own pos entries.
    if (m >= 8192) {
        pool.parallel_for(m, pool.grain_for(m, 2048), locate);
    } else {
        locate(0, m);
    }
    // Move the stored lines back from the end, dropping each new line in front of its segment.
    v_.resize(n + m);
    LogData** d = v_.data();
    size_t src_end = n;
    size_t dst = n + m;
    for (size_t j = m; j-- > 0;) {
        const size_t seg = src_end - pos[j];
        dst -= seg;
        std::memmove(d + dst, d + pos[j], seg * sizeof(LogData*));
        d[--dst] = run[j];
        src_end = pos[j];
    }
    // pos is non-decreasing, so the first new line's place is the first position that changed.
    return pos[0];
}

size_t LineList::insert_position(SortKey key) const {
    if (v_.empty() || v_.back()->sort_key() <= key) return v_.size();
    auto it =
        std::upper_bound(v_.begin(), v_.end(), key, [](SortKey k, const LogData* l) { return k < l->sort_key(); });
    return size_t(it - v_.begin());
}

// Indexes are stored as 32 bits; the pool splits the lines from first on into parts of about
// 65536.
void LineList::renumber(size_t first) const {
    const size_t n = v_.size();
    if (first >= n) return;
    auto& pool = WorkerPool::instance();
    LogData* const* d = v_.data();
    pool.parallel_for(n - first, pool.grain_for(n - first, 65536), [&](size_t b, size_t e) {
        for (size_t i = first + b; i < first + e; ++i) d[i]->set_index(uint32_t(i));
    });
}

}  // namespace corvane
