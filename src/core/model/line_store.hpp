#pragma once
// A tab's line store: its lines in timestamp order, behind a reader-writer lock.
//
// Two of these exist per tab: every line (`all_lines`), and the lines that pass the facet filters
// (`filtered_lines`). The processing task is the only one that adds lines; the view reads a window
// of rows every frame under a read hold (`store.read()`), and its clear action empties them.
//
// Order: by the line's sort key (no key first), then by arrival; a line goes after every stored
// line whose key is smaller or equal. Since ids grow with arrival, that is the order of (key, id).
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/model/log_data.hpp"
#include "core/runtime/system/big_alloc.hpp"
#include "core/runtime/sync/rw_locked.hpp"

namespace corvane {

class LineList {
public:
    LineList() = default;
    LineList(const LineList&) = delete;
    LineList& operator=(const LineList&) = delete;
    ~LineList() { clear(); }

    size_t size() const { return v_.size(); }
    bool empty() const { return v_.empty(); }
    // Borrowed: valid while the hold on the store lasts.
    const LogData& operator[](size_t i) const { return *v_[i]; }
    LogData& line(size_t i) const { return *v_[i]; }
    // A reference of its own, to keep beyond the hold.
    LogDataPtr at(size_t i) const { return LogDataPtr(v_[i]); }
    // Rows [first, first + count), clamped to the store; borrowed like operator[].
    std::span<LogData* const> window(size_t first, size_t count) const;
    std::span<LogData* const> all() const { return {v_.data(), v_.size()}; }

    // Lets go of every line (the view's clear action).
    void clear();
    // How often the store was cleared: lines received before a clear are not inserted after it.
    uint64_t clear_count() const { return clears_; }

    // ---- the processing task's side
    void push_back(LogDataPtr line) { v_.push_back(line.detach()); }
    // Inserts lines that arrived after every stored line, given in (key, arrival) order, each
    // after every stored line with a smaller or equal key. Takes new references. Returns the first
    // position whose line changed (size() before the call when all went to the end); the indexes
    // of the moved lines are not touched (see renumber()).
    size_t merge_sorted(std::span<LogData* const> run);
    // The same with the run's keys at hand (keys[i] is run[i]'s key).
    size_t merge_sorted(std::span<LogData* const> run, std::span<const SortKey> keys);
    // The same, taking over a reference the caller holds on each line instead of a new one.
    struct Adopt {};
    static constexpr Adopt kAdopt{};
    size_t merge_sorted(std::span<LogData* const> run, std::span<const SortKey> keys, Adopt);
    // Appends lines that go after every stored line, in order: line_at(i) for i < n, taking over
    // a reference the caller holds on each.
    template <class LineAt>
    void append_adopted(size_t n, LineAt&& line_at) {
        const size_t old = v_.size();
        v_.resize(old + n);
        for (size_t i = 0; i < n; ++i) v_[old + i] = line_at(i);
    }
    // Takes the line at `pos` out of the store (a line that another one replaces), letting go of
    // the store's reference; the lines after it move up, their indexes untouched (see renumber()).
    void erase(size_t pos);
    // The position of `line` searched from the end, or none.
    std::optional<size_t> find_from_back(const LogData* line) const;
    // The line that took the place of `line` (the start of a file's last line, once the whole line
    // arrived): the one at `line`'s index with its id, when that is another record; else none.
    // The processing task points a replaced line at its replacement's position.
    LogDataPtr replacement_of(const LogData& line) const {
        const size_t at = line.index();
        if (at < v_.size() && v_[at] != &line && v_[at]->id() == line.id()) return LogDataPtr(v_[at]);
        return {};
    }
    // Where a new line with this key goes: after every stored line with a smaller or equal key.
    size_t insert_position(SortKey key) const;
    // Sets the index of every line from `first` on to its position.
    void renumber(size_t first) const;

private:
    size_t merge_refs_held(std::span<LogData* const> run, std::span<const SortKey> keys);

    std::vector<LogData*, BigAllocator<LogData*>> v_;  // each holds one reference
    uint64_t clears_ = 0;
};

// A line's place in the order of a store that holds it, from the line alone: lists of lines kept
// elsewhere (a search's matches) are put in the store's order without the store.
struct StoreOrder {
    SortKey key;
    uint64_t id = 0;
    friend bool operator<(const StoreOrder& a, const StoreOrder& b) {
        if (a.key < b.key) return true;
        if (b.key < a.key) return false;
        return a.id < b.id;
    }
};
inline StoreOrder store_order(const LogData& line) { return {line.sort_key(), line.id()}; }
// Whether `a` stands before `b` in a store that holds both.
inline bool before_in_store(const LogData& a, const LogData& b) { return store_order(a) < store_order(b); }

using LineStore = RwLocked<LineList>;
using SharedLineStore = std::shared_ptr<LineStore>;

}  // namespace corvane
