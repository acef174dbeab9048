#pragma once
// A list whose rows the user reorders by dragging them by a handle. Immediate mode like the rest of
// ImGui: the caller lends the entries' identities for one call, draws each row in a callback, and
// gets back the move the user made in the frame the drag ends; the list itself never changes the
// caller's data.
//
// An entry may have no row (`shown` off): it keeps its place in the list and its position counts,
// but it can neither be seen nor dragged, and no gap is offered next to it unless a shown row
// borders that gap. While a row is dragged it floats under the pointer, and a copy of it stands at
// the place where it would drop; the other rows make room for it. Rows are taken to be of equal
// height (the dragged row's).
//
// UI thread only; the drag in progress is kept in the current window's state storage.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace corvane::dnd {

// The entry at `from` goes into the gap before the entry that stood at `to` in the list as it was
// (`to` = the list's length: after the last entry).
struct Move {
    size_t from = 0;
    size_t to = 0;
    bool operator==(const Move&) const = default;
};

// Applies a move: the entry ends at `to - 1` when `to > from`, else at `to`; the entries in between
// shift by one. A move outside the list changes nothing.
template <class T>
void apply_move(std::vector<T>& items, Move m) {
    if (m.from >= items.size() || m.to > items.size()) return;
    const auto first = items.begin();
    if (m.to > m.from) {
        std::rotate(first + std::ptrdiff_t(m.from), first + std::ptrdiff_t(m.from) + 1, first + std::ptrdiff_t(m.to));
    } else {
        std::rotate(first + std::ptrdiff_t(m.to), first + std::ptrdiff_t(m.from), first + std::ptrdiff_t(m.from) + 1);
    }
}

struct Entry {
    uint64_t id = 0;  // stays with the entry across frames and moves
    bool shown = true;
};

// What a row callback draws into.
class Row {
public:
    // A copy of the dragged row (under the pointer, or at the drop place): draw it, but bind no
    // control of it to the data.
    bool preview() const { return preview_; }
    // The drag handle: the glyph in the icon font. Pressing it and dragging moves the row.
    void handle(std::string_view glyph);

private:
    friend struct ListDraw;
    Row(bool preview, float row_top) : preview_(preview), row_top_(row_top) {}

    bool preview_ = false;
    float row_top_ = 0.0f;
    bool drag_started_ = false;
    float grab_dy_ = 0.0f;
};

// Draws the list `id` (unique within the current window). `draw(i, row)` draws the row of entry i;
// it is called for shown entries only, under an id of the entry's own.
std::optional<Move> list(std::string_view id, std::span<const Entry> entries,
                         const std::function<void(size_t, Row&)>& draw);

}  // namespace corvane::dnd
