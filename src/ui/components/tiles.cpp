/*
 * Keeps a tree of tiles, panes and containers (tabs, horizontal, vertical, grid), and draws it
 * with ImGui. `TilesBase` owns the slots keyed by `TileId`, the hidden set and each pane's child
 * window, and `TreeCore` holds the root and the per-frame records. Each `draw_in` call first
 * simplifies the tree and collects unreachable slots. It then lays the tree out recursively,
 * recording every drawn tile rectangle and tab bar, and only after the whole tree is drawn
 * resolves a running drag against those records. A released drag is applied by moving the dragged
 * tile into a tab group, wrapping a pane in new tabs, or splitting a tile. Layout uses per-child
 * shares turned into whole-point spans, and splitters rewrite those shares while they are dragged.
 */
#include "ui/components/tiles.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "ui/shell/util_ui.hpp"
#include "ui/shell/window_memory.hpp"

namespace corvane::tiles {

namespace {

using util::im;

// Trees are built by code, but a cycle or a runaway nesting must not overflow the stack.
constexpr int kMaxDepth = 64;
// Every share is clamped into this range by `sane_share`. Shares therefore stay positive and
// finite, and the proportional sums in `split_span` and `splitter` never divide by zero.
constexpr float kMinShare = 1e-4f;
constexpr float kMaxShare = 1e6f;
// Points of room on each side of a tab's title. The title box that follows the pointer during a
// drag uses the same padding.
constexpr float kTabPadding = 8.0f;
// Within this fraction of a tile's width or height from an edge, a dropped tab splits it.
constexpr float kEdgeZone = 0.25f;

// Needs finite corners and at least one point of extent on each axis. `draw_in` skips the whole
// tree and `draw_pane` skips the child window for an area that fails this test.
bool valid_area(const util::Area& a) {
    return std::isfinite(a.min.x) && std::isfinite(a.min.y) && std::isfinite(a.max.x) && std::isfinite(a.max.y) &&
           a.max.x - a.min.x >= 1.0f && a.max.y - a.min.y >= 1.0f;
}

// The rectangle is half-open, so a point on the shared edge of two touching rectangles falls only
// in the right or lower one.
bool contains(const util::Area& a, ImVec2 p) {
    return p.x >= a.min.x && p.x < a.max.x && p.y >= a.min.y && p.y < a.max.y;
}

// NaN and both infinities map to the minimum, not the maximum. For example, 0 becomes 1e-4, 2e6
// becomes 1e6 and +inf becomes 1e-4.
float sane_share(float s) {
    if (!std::isfinite(s) || s < kMinShare) return kMinShare;
    return std::min(s, kMaxShare);
}

// An id under the current ImGui id scope for one of the tree's own items.
ImGuiID item_id(const char* what, TileId a, TileId b = {}) {
    // The seed is the id of `what` in the current scope, and both tile values are hashed into it.
    // A hash of 0 is turned into 1 because `interact` treats id 0 as no item and returns an inert
    // response.
    ImGuiID h = ImGui::GetID(what);
    h = ImHashData(&a.value, sizeof a.value, h);
    h = ImHashData(&b.value, sizeof b.value, h);
    return h == 0 ? 1 : h;
}

// sRGB <-> linear light, as the toolkit's colour maths does it (8-bit gamma channels).
float linear_from_gamma(uint8_t s) {
    // Values up to 10 take the straight segment and the rest take the power curve. An input of 0
    // gives 0, and 255 gives exactly 1 because (255 + 14.025) / 269.025 = 1.
    const float f = float(s);
    return f <= 10.0f ? f / 3294.6f : std::pow((f + 14.025f) / 269.025f, 2.4f);
}

uint8_t gamma_from_linear(float l) {
    // The negated test sends NaN, zero and negative input to 0, and anything above 1 is capped at
    // 255. Adding 0.5 before `floor` rounds to the nearest step.
    if (!(l > 0.0f)) return 0;
    if (l <= 0.0031308f) return uint8_t(std::floor(3294.6f * l + 0.5f));
    if (l <= 1.0f) return uint8_t(std::floor(269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f + 0.5f));
    return 255;
}

// Alpha is kept as it is. With factor 0.8, a channel of 255 becomes 1.0 in linear light, then 0.8,
// and comes back as 231.
Color32 multiply_linear_rgb(Color32 c, float factor) {
    return {gamma_from_linear(linear_from_gamma(c.r) * factor), gamma_from_linear(linear_from_gamma(c.g) * factor),
            gamma_from_linear(linear_from_gamma(c.b) * factor), c.a};
}

// One child's extent along the split axis, in whole points after `split_span` rounds it, with
// `end` exclusive.
struct Span {
    float begin = 0.0f;
    float end = 0.0f;
};

// Lays `shares` out along [start, start + length) with `gap` between neighbours, in whole
// points. Every child gets at least `min_size` while the room allows it; otherwise the
// room is shared out in proportion and the gaps shrink first.
std::vector<Span> split_span(float start, float length, const std::vector<float>& shares, float gap, float min_size) {
    const size_t n = shares.size();
    std::vector<Span> out(n);
    if (n == 0) return out;
    length = std::max(length, 0.0f);
    gap = std::max(gap, 0.0f);
    // Gaps are dropped entirely when together they would take more than half the length. For
    // example, with 3 children, gap 8 and length 30, the gaps need 16, which is over 15, so the
    // gap becomes 0.
    if (gap * float(n - 1) > length / 2.0f) gap = 0.0f;
    const float avail = length - gap * float(n - 1);
    std::vector<float> s(n);
    // Sanitising the shares guarantees a positive `free_share` whenever at least one child is not
    // yet fixed at the minimum.
    for (size_t i = 0; i < n; ++i) s[i] = sane_share(shares[i]);
    std::vector<float> size(n, 0.0f);
    std::vector<bool> fixed(n, false);
    min_size = std::max(min_size, 0.0f);
    // When the minimums cannot all fit, the minimum is dropped for everyone and sizes become
    // purely proportional.
    if (min_size * float(n) > avail) min_size = 0.0f;
    // Children below the minimum are fixed at it, the others share what is left; repeat
    // until nobody falls below (at most n rounds).
    for (size_t round = 0; round <= n; ++round) {
        // As an example, take avail 300, shares {1, 1, 8} and min 50. The first round gives 30, 30
        // and 240, so the first two children are fixed. The second round shares the remaining 200
        // among share 8, so the third child gets 200. Each round either fixes another child or
        // ends the loop.
        float free_room = avail, free_share = 0.0f;
        for (size_t i = 0; i < n; ++i) {
            if (fixed[i]) free_room -= min_size;
            else free_share += s[i];
        }
        bool again = false;
        for (size_t i = 0; i < n; ++i) {
            if (fixed[i]) {
                size[i] = min_size;
                continue;
            }
            size[i] = free_share > 0.0f ? free_room * s[i] / free_share : 0.0f;
            if (size[i] < min_size) {
                fixed[i] = true;
                again = true;
            }
        }
        if (!again) break;
    }
    float pos = start;
    for (size_t i = 0; i < n; ++i) {
        // Positions are rounded rather than sizes, so neighbours stay exactly one gap apart with
        // no drift from accumulated rounding.
        out[i].begin = std::round(pos);
        pos += size[i];
        // The last child ends exactly at the rounded end of the length, so no sliver is left over
        // from float sums. The clamp on the next line keeps `end` from falling before `begin`.
        out[i].end = i + 1 == n ? std::round(start + length) : std::round(pos);
        out[i].end = std::max(out[i].end, out[i].begin);
        pos += gap;
    }
    return out;
}

// A splitter in the gap `gap_rect` between two neighbours spanning [pair_begin, pair_end)
// along the axis. Dragging it moves the room between the two and rewrites their shares
// (their sum stays). True when the shares changed.
bool splitter(ImGuiID id, const util::Area& gap_rect, bool horizontal, float pair_begin, float pair_end, float gap,
              float min_size, float& share_a, float& share_b) {
    // An empty gap gets no splitter. Pressing registers at once (`click_on_press`), so the drag
    // starts on the first frame.
    if (!(gap_rect.max.x > gap_rect.min.x) || !(gap_rect.max.y > gap_rect.min.y)) return false;
    const Response r = interact(gap_rect, id, {.click_on_press = true});
    if (r.hovered || r.held) ImGui::SetMouseCursor(horizontal ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 col = ImGui::GetColorU32(r.held      ? ImGuiCol_SeparatorActive
                                         : r.hovered ? ImGuiCol_SeparatorHovered
                                                     : ImGuiCol_Separator);
    const float thick = r.held || r.hovered ? 2.0f : 1.0f;
    if (horizontal) {
        const float x = std::floor((gap_rect.min.x + gap_rect.max.x) / 2.0f);
        dl->AddRectFilled(ImVec2(x - thick / 2.0f, gap_rect.min.y), ImVec2(x + thick / 2.0f, gap_rect.max.y), col);
    } else {
        const float y = std::floor((gap_rect.min.y + gap_rect.max.y) / 2.0f);
        dl->AddRectFilled(ImVec2(gap_rect.min.x, y - thick / 2.0f), ImVec2(gap_rect.max.x, y + thick / 2.0f), col);
    }
    // The shares change only while the splitter is held. Hovering just draws the thicker line and
    // sets the resize cursor.
    if (!r.held) return false;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // `ActiveIdClickOffset` is where inside the gap the press landed. Subtracting it gives the
    // gap's new start, so the split does not jump by that offset when the drag begins.
    const ImVec2 offset = GImGui->ActiveIdClickOffset;
    const float gap_start = horizontal ? mouse.x - offset.x : mouse.y - offset.y;
    // The room the two children share, without the gap between them.
    const float pair = pair_end - pair_begin - gap;
    if (!(pair > 0.0f) || !std::isfinite(gap_start)) return false;
    // Each side keeps at least `min_size`, or half the pair when the pair is smaller than twice
    // that, so the clamp below always has `lo` <= `pair - lo`.
    const float lo = std::min(min_size, pair / 2.0f);
    const float first = std::clamp(gap_start - pair_begin, lo, pair - lo);
    const float total = sane_share(share_a) + sane_share(share_b);
    // The pair's total share is kept and split in the ratio of the first child's new size. For
    // example, with total 2, pair 200 and first 50, a becomes 0.5 and b becomes 1.5.
    const float a = sane_share(total * first / pair), b = sane_share(total - a);
    // Differences below a millionth of the total count as no change, so a splitter held still does
    // not report a change every frame.
    if (std::abs(a - share_a) < 1e-6f * total && std::abs(b - share_b) < 1e-6f * total) return false;
    share_a = a;
    share_b = b;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- ids and containers

std::string TileId::to_string() const { return fmt::format("#{}", value); }

std::string_view kind_name(ContainerKind kind) {
    switch (kind) {
        case ContainerKind::Tabs: return "Tabs";
        case ContainerKind::Horizontal: return "Horizontal";
        case ContainerKind::Vertical: return "Vertical";
        case ContainerKind::Grid: return "Grid";
    }
    // Reached only for a value outside the enumerators listed in the switch.
    return "Container";
}

float Shares::get(TileId id) const {
    auto it = shares_.find(id);
    // An id with no stored share gets `kDefault`, so a child added without a share takes the
    // default weight.
    return it == shares_.end() ? kDefault : it->second;
}

// Stored shares always pass through `sane_share`, so lookups never return NaN, zero or an
// infinity.
void Shares::set(TileId id, float share) { shares_[id] = sane_share(share); }

ContainerKind Container::kind() const {
    // A `Linear` container reports Horizontal or Vertical from its direction. Anything neither
    // linear nor grid is reported as Tabs.
    if (const Linear* l = linear()) return l->dir == LinearDir::Horizontal ? ContainerKind::Horizontal : ContainerKind::Vertical;
    if (grid()) return ContainerKind::Grid;
    return ContainerKind::Tabs;
}

const std::vector<TileId>& Container::children() const {
    // Every alternative of the variant has a `children` vector, so one generic lambda serves all
    // of them.
    return std::visit([](const auto& c) -> const std::vector<TileId>& { return c.children; }, v_);
}

std::vector<TileId>& Container::children() {
    return std::visit([](auto& c) -> std::vector<TileId>& { return c.children; }, v_);
}

bool Container::has_child(TileId id) const {
    const auto& c = children();
    return std::find(c.begin(), c.end(), id) != c.end();
}

void Container::add_child(TileId id) {
    // Duplicates are not checked here. A tab added this way becomes the active tab at once.
    children().push_back(id);
    if (Tabs* t = tabs()) t->active = id;
}

void Container::insert_child(size_t index, TileId id, std::optional<float> share) {
    auto& c = children();
    // An index past the end appends the child. The share is stored only for a Linear container,
    // and a tab group takes the new child as active only when it has none.
    c.insert(c.begin() + std::ptrdiff_t(std::min(index, c.size())), id);
    if (Linear* l = linear(); l && share) l->shares.set(id, *share);
    if (Tabs* t = tabs(); t && !t->active) t->active = id;
}

void Container::remove_child(TileId id) {
    auto& c = children();
    auto it = std::find(c.begin(), c.end(), id);
    if (it == c.end()) return;
    const size_t index = size_t(it - c.begin());
    // `std::erase` removes every occurrence of the id. The active tab then moves to whichever tab
    // now sits at the removed index, or to the last one. For example, in [A, B, C], removing
    // active B activates C, while removing active C activates B.
    std::erase(c, id);
    if (Linear* l = linear()) l->shares.erase(id);
    if (Tabs* t = tabs(); t && t->active == id) {
        if (c.empty()) t->active.reset();
        else t->active = c[std::min(index, c.size() - 1)];
    }
}

void Container::replace_child(TileId child, TileId with) {
    for (TileId& c : children())
        if (c == child) c = with;
    if (Linear* l = linear()) {
        // The share moves from the old id to the new one, so the replacement keeps the same room
        // in the split.
        const float s = l->shares.get(child);
        l->shares.erase(child);
        l->shares.set(with, s);
    }
    if (Tabs* t = tabs(); t && t->active == child) t->active = with;
}

// ---------------------------------------------------------------- the tile collection

bool TilesBase::is_pane(TileId id) const {
    auto it = slots_.find(id);
    // A pane is a slot without a container. An unknown id is neither a pane nor a container.
    return it != slots_.end() && !it->second.container;
}

bool TilesBase::is_container(TileId id) const {
    auto it = slots_.find(id);
    return it != slots_.end() && it->second.container;
}

Container* TilesBase::get_container(TileId id) {
    auto it = slots_.find(id);
    return it == slots_.end() || !it->second.container ? nullptr : &*it->second.container;
}

const Container* TilesBase::get_container(TileId id) const {
    auto it = slots_.find(id);
    return it == slots_.end() || !it->second.container ? nullptr : &*it->second.container;
}

std::optional<ContainerKind> TilesBase::container_kind(TileId id) const {
    const Container* c = get_container(id);
    return c ? std::optional(c->kind()) : std::nullopt;
}

std::vector<TileId> TilesBase::ids() const {
    // The ids are returned as a copy, so callers such as `gc_in` can erase slots while looping
    // over the result.
    std::vector<TileId> out;
    out.reserve(slots_.size());
    for (const auto& [id, slot] : slots_) out.push_back(id);
    return out;
}

// Ids come from a counter that only grows, so an id is never handed out twice by this object.
TileId TilesBase::next_id() { return TileId{++last_id_}; }

TileId TilesBase::allocate_pane_slot() {
    const TileId id = next_id();
    slots_.emplace(id, Slot{});
    return id;
}

TileId TilesBase::insert_container(Container c) {
    const TileId id = next_id();
    // A stale active tab that is not among the children is cleared first, and then the first
    // child, if any, becomes active.
    if (Tabs* t = c.tabs(); t && t->active && !c.has_child(*t->active)) t->active.reset();
    if (Tabs* t = c.tabs(); t && !t->active && !t->children.empty()) t->active = t->children.front();
    slots_.emplace(id, Slot{std::move(c)});
    return id;
}

TileId TilesBase::insert_tab_tile(std::vector<TileId> children) {
    Tabs t;
    t.children = std::move(children);
    return insert_container(std::move(t));
}

TileId TilesBase::insert_horizontal_tile(std::vector<TileId> children) {
    return insert_container(Linear{LinearDir::Horizontal, std::move(children), {}});
}

TileId TilesBase::insert_vertical_tile(std::vector<TileId> children) {
    return insert_container(Linear{LinearDir::Vertical, std::move(children), {}});
}

TileId TilesBase::insert_grid_tile(std::vector<TileId> children) {
    Grid g;
    g.children = std::move(children);
    return insert_container(std::move(g));
}

bool TilesBase::add_child(TileId container, TileId child) {
    Container* c = get_container(container);
    // Refuses an unknown container, an unknown child and a container added to itself.
    if (c == nullptr || !contains(child) || container == child) return false;
    c->add_child(child);
    return true;
}

std::optional<TileId> TilesBase::parent_of(TileId id) const {
    // Scans every slot and returns the first container listing the id. The cost grows with the
    // number of slots.
    for (const auto& [pid, slot] : slots_)
        if (slot.container && slot.container->has_child(id)) return pid;
    return std::nullopt;
}

void TilesBase::set_visible(TileId id, bool visible) {
    // Showing a tile always clears its hidden mark, while hiding is recorded only for a tile that
    // exists.
    if (visible) hidden_.erase(id);
    else if (contains(id)) hidden_.insert(id);
}

void TilesBase::erase_slot(TileId id) {
    slots_.erase(id);
    hidden_.erase(id);
    // A pane's remembered ImGui child window is handed to `window_memory::forget` along with its
    // slot.
    if (auto it = pane_windows_.find(id); it != pane_windows_.end()) {
        window_memory::forget(it->second.first, it->second.second);
        pane_windows_.erase(it);
    }
}

std::vector<TileId> TilesBase::remove_subtree(TileId id) {
    if (!contains(id)) return {};
    // The root of the subtree is first detached from every container that lists it.
    for (auto& [pid, slot] : slots_)
        if (slot.container) slot.container->remove_child(id);
    std::vector<TileId> order, panes, stack{id};
    std::set<TileId> seen;
    while (!stack.empty()) {
        const TileId t = stack.back();
        stack.pop_back();
        // The `seen` set stops a cycle or a child shared by two containers from being visited
        // twice. Children are pushed in reverse, so `order` and `panes` come out in pre-order.
        if (!contains(t) || !seen.insert(t).second) continue;
        order.push_back(t);
        if (const Container* c = get_container(t)) {
            const auto& ch = c->children();
            for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(*it);
        } else {
            panes.push_back(t);
        }
    }
    // Slots are erased only after the walk, so `get_container` stays usable during it.
    for (TileId t : order) erase_slot(t);
    return panes;
}

// ---------------------------------------------------------------- interaction

Response interact(const util::Area& rect, ImGuiID id, InteractOptions options) {
    Response r;
    r.rect = rect;
    r.id = id;
    // Id 0 or an empty rectangle gives a response with everything false, and no ImGui item is
    // added.
    if (id == 0 || !(rect.max.x > rect.min.x) || !(rect.max.y > rect.min.y)) return r;
    const ImRect bb(rect.min, rect.max);
    // A held item stays active while the pointer is away from it (a splitter or tab being dragged).
    ImGui::KeepAliveID(id);
    // `ItemAdd` returns false for an item that is clipped away, and that item then gets no
    // interaction.
    if (!ImGui::ItemAdd(bb, id)) return r;
    ImGuiButtonFlags flags = ImGuiButtonFlags_MouseButtonLeft;
    if (options.click_on_press) flags |= ImGuiButtonFlags_PressedOnClick;
    if (options.allow_overlap) flags |= ImGuiButtonFlags_AllowItemOverlap;
    bool hovered = false, held = false;
    r.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, flags);
    // Lets a later overlapping item, such as a tab's close button, take the hover from this one.
    if (options.allow_overlap) ImGui::SetItemAllowOverlap();
    r.hovered = hovered;
    r.held = held;
    // Dragging means held with the pointer moved past ImGui's drag threshold, so a plain click on
    // a tab does not start a tile drag.
    r.dragged = held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    r.secondary_clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    return r;
}

util::Area shrink(const util::Area& area, float margin) {
    util::Area a{ImVec2(area.min.x + margin, area.min.y + margin), ImVec2(area.max.x - margin, area.max.y - margin)};
    // A margin larger than half the extent collapses that axis to its centre instead of giving an
    // inverted rectangle.
    if (!(a.max.x >= a.min.x)) a.min.x = a.max.x = (area.min.x + area.max.x) / 2.0f;
    if (!(a.max.y >= a.min.y)) a.min.y = a.max.y = (area.min.y + area.max.y) / 2.0f;
    return a;
}

// ---------------------------------------------------------------- behaviour defaults

Color32 BehaviorBase::tab_bar_color() const {
    const auto& v = style::current().visuals;
    // Dark styles use the extreme background colour. Light styles darken the panel fill to 0.8 in
    // linear light, so a 255 channel becomes 231.
    return style::is_dark() ? v.extreme_bg_color : multiply_linear_rgb(v.panel_fill, 0.8f);
}

Color32 BehaviorBase::tab_bg_color(TileId, const TabState& state) const {
    return state.active ? style::current().visuals.panel_fill : Color32{};
}

style::Stroke BehaviorBase::tab_outline_stroke(TileId, const TabState& state) const {
    if (!state.active) return {};
    return {1.0f, style::current().visuals.widgets.active.bg_fill};
}

Color32 BehaviorBase::drag_preview_color() const {
    Color32 c = style::current().visuals.selection.bg_fill;
    // The selection colour at half its alpha, so the tile under the preview stays visible.
    c.a = uint8_t(c.a / 2);
    return c;
}

float BehaviorBase::tab_bar_height() const { return ImGui::GetFrameHeight() + 6.0f; }

Response BehaviorBase::default_tab_ui(const TabContext& tab, std::string_view title, bool* close_clicked) {
    const char* b = title.data();
    const char* e = b + title.size();
    const ImVec2 ts = ImGui::CalcTextSize(b, e, true);
    const float side = ImGui::GetFontSize();
    const float close_w = tab.state.closable ? side + 4.0f : 0.0f;
    // The tab is as wide as its title plus padding on both sides, plus the close button's room
    // when the tab can close.
    const float w = ts.x + 2.0f * kTabPadding + close_w;
    const util::Area rect{tab.area.min, ImVec2(tab.area.min.x + w, tab.area.max.y)};
    Response r = interact(rect, tab.id, {.allow_overlap = tab.state.closable});
    // A tab being dragged still registers its item, so its width is kept in the bar, but it draws
    // nothing. Its title follows the pointer instead, drawn by `finish_drag`.
    if (tab.state.is_being_dragged) return r;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (const Color32 bg = tab_bg_color(tab.tile, tab.state); bg.a > 0) dl->AddRectFilled(rect.min, rect.max, im(bg));
    if (const style::Stroke s = tab_outline_stroke(tab.tile, tab.state); s.width > 0.0f && s.color.a > 0) {
        // The outline is inset by half a point so a 1-point stroke lands inside the tab's
        // rectangle.
        const util::Area o = shrink(rect, 0.5f);
        dl->AddRect(o.min, o.max, im(s.color), 0.0f, 0, s.width);
    }
    const auto& widgets = style::current().visuals.widgets;
    const Color32 text = tab.state.active ? widgets.active.fg_stroke.color
                         : r.hovered      ? widgets.hovered.fg_stroke.color
                                          : widgets.inactive.fg_stroke.color;
    const float h = rect.max.y - rect.min.y;
    // The title is centred vertically and floored to a whole point.
    dl->AddText(ImVec2(rect.min.x + kTabPadding, rect.min.y + std::floor((h - ts.y) / 2.0f)), im(text), b, e);

    if (tab.state.closable) {
        const float x0 = rect.max.x - kTabPadding - side;
        const float y0 = rect.min.y + std::floor((h - side) / 2.0f);
        const util::Area slot{ImVec2(x0, y0), ImVec2(x0 + side, y0 + side)};
        // The close button's id is hashed from the tab's id, so each tab has its own button.
        const Response close = interact(slot, ImHashStr("close_button", 0, tab.id));
        if (close.hovered) dl->AddRectFilled(slot.min, slot.max, im(widgets.hovered.weak_bg_fill), 3.0f);
        const util::Area x = shrink(slot, side * 0.3f);
        dl->AddLine(x.min, x.max, im(text), 1.0f);
        dl->AddLine(ImVec2(x.min.x, x.max.y), ImVec2(x.max.x, x.min.y), im(text), 1.0f);
        // The flag is only ever set here, never cleared, so the caller must start it as false.
        if (close.clicked && close_clicked != nullptr) *close_clicked = true;
    }
    return r;
}

// ---------------------------------------------------------------- simplification

namespace {

// What a parent must do with a child after simplification: keep it, drop it, or put `with` in its
// place.
enum class Outcome { Keep, Remove, Replace };
struct Simplified {
    Outcome outcome = Outcome::Keep;
    TileId with{};
};

}  // namespace

void TreeCore::simplify_in(TilesBase& tiles, const SimplificationOptions& o) {
    std::set<TileId> seen;
    // Returns what the parent (of kind `parent`, none for the root) does with `id`.
    auto simplify = [&](auto& self, TileId id, std::optional<ContainerKind> parent, int depth) -> Simplified {
        // A missing tile, one nested deeper than `kMaxDepth`, or one already visited (a cycle or a
        // second parent) is removed from the listing parent.
        if (!tiles.contains(id) || depth > kMaxDepth || !seen.insert(id).second) return {Outcome::Remove};
        if (tiles.is_pane(id)) {
            if (o.all_panes_must_have_tabs && parent != ContainerKind::Tabs) {
                // A pane outside a tab group is wrapped in a new one-tab group that replaces it in
                // the parent. The group inherits the pane's hidden state.
                const TileId tabs = tiles.insert_tab_tile({id});
                seen.insert(tabs);
                if (!tiles.is_visible(id)) tiles.set_visible(tabs, false);
                return {Outcome::Replace, tabs};
            }
            return {};
        }
        const ContainerKind kind = tiles.get_container(id)->kind();
        {
            // A child listed twice in one container is kept once.
            std::set<TileId> once;
            // A child listed twice in one container is kept only at its first position.
            std::erase_if(tiles.get_container(id)->children(), [&](TileId t) { return !once.insert(t).second; });
        }
        // The loop iterates over a copy of the children, because replacing and removing children
        // mutates the list.
        const std::vector<TileId> before = tiles.get_container(id)->children();
        for (TileId child : before) {
            const Simplified s = self(self, child, kind, depth + 1);
            // The container is fetched again after each recursive call, since that call may insert
            // or erase slots.
            Container& c = *tiles.get_container(id);
            if (s.outcome == Outcome::Remove) c.remove_child(child);
            else if (s.outcome == Outcome::Replace) c.replace_child(child, s.with);
        }
        Container& c = *tiles.get_container(id);
        // A linear child with the same direction is spliced into this one. Each grandchild takes
        // the outer share times its inner share over the inner sum. For example, outer share 2
        // with inner shares 1 and 3 gives 0.5 and 1.5.
        if (Linear* l = c.linear(); l && o.join_nested_linear_containers) {
            std::vector<TileId> merged;
            for (TileId child : std::vector<TileId>(l->children)) {
                const Container* cc = tiles.get_container(child);
                const Linear* inner = cc ? cc->linear() : nullptr;
                if (inner == nullptr || inner->dir != l->dir || inner->children.empty()) {
                    merged.push_back(child);
                    continue;
                }
                const float outer_share = l->shares.get(child);
                float sum = 0.0f;
                for (TileId g : inner->children) sum += inner->shares.get(g);
                for (TileId g : inner->children) {
                    merged.push_back(g);
                    l->shares.set(g, sum > 0.0f ? outer_share * inner->shares.get(g) / sum : outer_share);
                }
                l->shares.erase(child);
                // Only the inner container's slot goes, while its children carry on under this
                // container.
                tiles.erase_slot(child);
            }
            l->children = std::move(merged);
        }
        if (Tabs* t = c.tabs(); t && (!t->active || !c.has_child(*t->active)))
            t->active = t->children.empty() ? std::nullopt : std::optional(t->children.front());

        const bool is_tabs = kind == ContainerKind::Tabs;
        const auto& children = c.children();
        // Empty tab groups and empty other containers are pruned under separate options. The
        // erased container is reported as Remove to its parent.
        if (children.empty() && (is_tabs ? o.prune_empty_tabs : o.prune_empty_containers)) {
            tiles.erase_slot(id);
            return {Outcome::Remove};
        }
        if (children.size() == 1 && (is_tabs ? o.prune_single_child_tabs : o.prune_single_child_containers)) {
            const TileId only = children.front();
            // A tab group holding a single pane is kept when all panes must have tabs, since
            // collapsing it would only be undone by the wrap above on the next pass.
            if (!(is_tabs && o.all_panes_must_have_tabs && tiles.is_pane(only))) {
                // A hidden container passes its hidden state on to the child that replaces it.
                if (!tiles.is_visible(id)) tiles.set_visible(only, false);
                tiles.erase_slot(id);
                return {Outcome::Replace, only};
            }
        }
        return {};
    };
    if (!root) return;
    const Simplified s = simplify(simplify, *root, std::nullopt, 0);
    // The root itself may be removed or replaced, like any child.
    if (s.outcome == Outcome::Remove) root.reset();
    else if (s.outcome == Outcome::Replace) root = s.with;
}

void TreeCore::gc_in(TilesBase& tiles) {
    std::set<TileId> reachable;
    std::vector<TileId> stack;
    // Reachability is found by walking from the root, and the `reachable` set doubles as the
    // visited set against cycles.
    if (root) stack.push_back(*root);
    while (!stack.empty()) {
        const TileId t = stack.back();
        stack.pop_back();
        if (!tiles.contains(t) || !reachable.insert(t).second) continue;
        if (const Container* c = tiles.get_container(t))
            for (TileId ch : c->children()) stack.push_back(ch);
    }
    for (TileId t : tiles.ids()) {
        if (reachable.contains(t)) continue;
        // An unreachable pane goes to `discard_pane` before its slot is erased.
        if (tiles.is_pane(t)) tiles.discard_pane(t);
        tiles.erase_slot(t);
    }
    // Scroll state kept for tab bars whose containers no longer exist is dropped.
    std::erase_if(bars_, [&](const auto& e) { return !tiles.contains(e.first); });
    if (root && !tiles.contains(*root)) root.reset();
}

std::vector<TileId> TreeCore::active_tiles_in(const TilesBase& tiles) const {
    std::vector<TileId> out;
    std::set<TileId> seen;
    auto walk = [&](auto& self, TileId id, int depth) -> void {
        // Produces a pre-order list of the tiles on screen. Through a tab group only the active
        // child is followed, and every child of other containers is followed.
        if (depth > kMaxDepth || !tiles.contains(id) || !seen.insert(id).second) return;
        out.push_back(id);
        const Container* c = tiles.get_container(id);
        if (c == nullptr) return;
        if (const Tabs* t = c->tabs()) {
            if (t->active && c->has_child(*t->active)) self(self, *t->active, depth + 1);
            return;
        }
        for (TileId ch : c->children()) self(self, ch, depth + 1);
    };
    if (root) walk(walk, *root, 0);
    return out;
}

bool TreeCore::make_active_in(TilesBase& tiles, TileId target) const {
    std::set<TileId> seen;
    auto find = [&](auto& self, TileId id, int depth) -> bool {
        // On the way back up, each tab group on the path selects the child that leads to `target`.
        // The result is false when the root cannot reach `target`.
        if (depth > kMaxDepth || !tiles.contains(id) || !seen.insert(id).second) return false;
        if (id == target) return true;
        Container* c = tiles.get_container(id);
        if (c == nullptr) return false;
        // The children are copied, and the container is looked up again before its tabs change, so
        // the recursion cannot invalidate the loop or the reference.
        for (TileId ch : std::vector<TileId>(c->children())) {
            if (!self(self, ch, depth + 1)) continue;
            if (Tabs* t = tiles.get_container(id)->tabs()) t->active = ch;
            return true;
        }
        return false;
    };
    return root && find(find, *root, 0);
}

// ---------------------------------------------------------------- drawing

std::optional<util::Area> TreeCore::tile_rect(TileId id) const {
    // Records from the last `draw_in`. The first recorded rectangle for the id is returned.
    for (const DrawnTile& d : drawn_)
        if (d.id == id) return d.rect;
    return std::nullopt;
}

std::optional<util::Area> TreeCore::tab_rect(TileId id) const {
    for (const DrawnTabBar& bar : bars_drawn_)
        for (const auto& [tid, rect] : bar.tabs)
            if (tid == id) return rect;
    return std::nullopt;
}

std::optional<util::Area> TreeCore::tab_list_button_rect(TileId id) const {
    for (const DrawnTabBar& bar : bars_drawn_)
        if (bar.container == id) return bar.list_button;
    return std::nullopt;
}

std::optional<util::Area> TreeCore::tab_list_item_rect(TileId id) const {
    if (auto it = tab_list_items_.find(id); it != tab_list_items_.end()) return it->second;
    return std::nullopt;
}

void TreeCore::draw_in(TilesBase& tiles, BehaviorBase& b, const util::Area& area) {
    // ImGui windows of panes that were removed earlier are released before anything is drawn this
    // frame.
    window_memory::release();  // the windows of panes removed in an earlier frame
    ImGui::PushID(id_.data(), id_.data() + id_.size());
    drawn_.clear();
    bars_drawn_.clear();
    tab_list_items_.clear();
    // Simplification and collection run before layout, so drawing always sees a tree without
    // duplicates, cycles or orphans. A drag whose tile was removed is dropped.
    simplify_in(tiles, b.simplification_options());
    gc_in(tiles);
    if (drag_ && !tiles.contains(drag_->tile)) drag_.reset();

    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    if (valid_area(area) && root && tiles.is_visible(*root)) {
        ImGui::PushClipRect(area.min, area.max, true);
        draw_tile(tiles, b, *root, area, 0);
        ImGui::PopClipRect();
        // The tree takes its area in the host window's layout, as one item.
        ImGui::SetCursorScreenPos(area.min);
        ImGui::ItemSize(ImVec2(area.max.x - area.min.x, area.max.y - area.min.y));
    } else {
        // When nothing is drawn, the cursor goes back to where it was, so the host's layout is
        // unchanged.
        ImGui::SetCursorScreenPos(cursor);
    }
    // The drag is resolved last because `drop_target` needs this frame's full `drawn_` and
    // `bars_drawn_` records.
    if (drag_) finish_drag(tiles, b);
    ImGui::PopID();
}

void TreeCore::draw_tile(TilesBase& tiles, BehaviorBase& b, TileId id, const util::Area& rect, int depth) {
    // Hidden tiles and their subtrees take no room here. Linear and grid containers leave hidden
    // children out of their layout.
    if (depth > kMaxDepth || !tiles.contains(id) || !tiles.is_visible(id)) return;
    const Container* c = tiles.get_container(id);
    if (c == nullptr) return draw_pane(tiles, b, id, rect, depth);
    switch (c->kind()) {
        case ContainerKind::Tabs: return draw_tabs(tiles, b, id, rect, depth);
        case ContainerKind::Horizontal:
        case ContainerKind::Vertical: return draw_linear(tiles, b, id, rect, depth);
        case ContainerKind::Grid: return draw_grid(tiles, b, id, rect, depth);
    }
}

void TreeCore::draw_pane(TilesBase& tiles, BehaviorBase& b, TileId id, const util::Area& rect, int depth) {
    // The pane is recorded even when too small to draw, so `tile_rect` and drop targets still find
    // it.
    drawn_.push_back({id, rect, depth});
    // A child window of no size would fill the rest of the host; one that small shows nothing anyway.
    if (!valid_area(rect)) return;
    ImGui::SetCursorScreenPos(rect.min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    const bool open = ImGui::BeginChild(item_id("pane", id), ImVec2(rect.max.x - rect.min.x, rect.max.y - rect.min.y),
                                        false, ImGuiWindowFlags_None);
    // The child window is remembered so `erase_slot` can have `window_memory` forget it.
    tiles.pane_windows_.insert_or_assign(id, std::pair(ImGui::GetCurrentContext(), ImGui::GetCurrentWindow()->ID));
    ImGui::PopStyleVar();
    PaneAction action = PaneAction::None;
    // Pane content is drawn only when `BeginChild` returned true, while `EndChild` is called in
    // every case.
    if (open) action = b.erased_pane_ui(tiles, rect, id);
    ImGui::EndChild();
    // A drag starts only when none is running, and never for the root pane or for a pane the UI
    // just removed.
    if (action == PaneAction::DragStarted && !drag_ && tiles.contains(id) && root != id) start_drag(tiles, b, id);
}

void TreeCore::draw_tabs(TilesBase& tiles, BehaviorBase& b, TileId id, const util::Area& rect, int depth) {
    drawn_.push_back({id, rect, depth});
    // The tab bar height is clamped to the tile's height, and the content takes the rest below it.
    const float bar_h = std::clamp(b.tab_bar_height(), 0.0f, rect.max.y - rect.min.y);
    const util::Area bar{rect.min, ImVec2(rect.max.x, rect.min.y + bar_h)};
    const util::Area content{ImVec2(rect.min.x, bar.max.y), rect.max};

    std::vector<TileId> tabs;
    {
        Container& c = *tiles.get_container(id);
        for (TileId ch : c.children())
            if (tiles.contains(ch) && tiles.is_visible(ch)) tabs.push_back(ch);
        Tabs& t = *c.tabs();
        // Hidden or missing tabs are skipped, and the first visible tab becomes active when the
        // active one is not among them.
        if (!tabs.empty() && (!t.active || std::find(tabs.begin(), tabs.end(), *t.active) == tabs.end()))
            t.active = tabs.front();
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Per-group state kept between frames: scroll offset, the tabs' total width, the last active
    // tab and the strip width.
    BarState& bs = bars_[id];
    const float bar_w = bar.max.x - bar.min.x;
    // Tabs that did not all fit in the last frame: a button at the bar's right end lists them all,
    // so that each is a click away however far the bar would have to scroll.
    const float list_w = bs.content_width > bar_w + 0.5f ? std::min(bar_h, bar_w / 2.0f) : 0.0f;
    const util::Area strip{bar.min, ImVec2(bar.max.x - list_w, bar.max.y)};
    const float strip_w = strip.max.x - strip.min.x;
    util::Area list_button{ImVec2(strip.max.x, bar.min.y), bar.max};
    if (bar_h >= 1.0f) {
        dl->AddRectFilled(bar.min, bar.max, im(b.tab_bar_color()));
        // Tabs wider than the bar scroll with the wheel.
        if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(bar.min, bar.max)) {
            const ImGuiIO& io = ImGui::GetIO();
            // Each wheel notch scrolls 30 points. The horizontal wheel is preferred when it moved,
            // and a vertical wheel is used otherwise.
            bs.scroll -= 30.0f * (io.MouseWheelH != 0.0f ? io.MouseWheelH : io.MouseWheel);
        }
        // The scroll is kept between 0 and the amount by which the tabs overflow the strip.
        bs.scroll = std::clamp(bs.scroll, 0.0f, std::max(0.0f, bs.content_width - strip_w));

        DrawnTabBar record{id, bar, {}, std::nullopt};
        ImGui::PushClipRect(strip.min, strip.max, true);
        float x = bar.min.x - bs.scroll;
        for (TileId child : tabs) {
            // The group is looked up again for every tab, because a tab's UI may change or remove
            // it.
            Container* c = tiles.get_container(id);
            if (c == nullptr) break;  // the behaviour removed the whole group
            if (!tiles.contains(child) || !c->has_child(child)) continue;
            TabContext tab;
            // A tab is offered the room from its start to the strip's end. Its actual width is
            // read from the rectangle its UI returns.
            tab.area = {ImVec2(x, bar.min.y), ImVec2(std::max(x, strip.max.x), bar.max.y)};
            tab.bar = bar;
            tab.id = item_id("tab", child);
            tab.tile = child;
            tab.state.active = c->tabs()->active == child;
            tab.state.is_being_dragged = drag_ && drag_->tile == child;
            const Response r = b.erased_tab_ui(tiles, tab);
            // A non-finite or backward rectangle counts as zero width, so the tabs that follow do
            // not move.
            const float w = std::isfinite(r.rect.max.x) ? std::max(0.0f, r.rect.max.x - x) : 0.0f;
            record.tabs.emplace_back(child, util::Area{ImVec2(x, bar.min.y), ImVec2(x + w, bar.max.y)});
            x += w;
            c = tiles.get_container(id);
            if (c == nullptr) break;
            // A click or drag is applied only if the tab still belongs to the group after its UI
            // ran.
            if (!tiles.contains(child) || !c->has_child(child)) continue;
            if (r.clicked) c->tabs()->active = child;
            if (r.dragged && !drag_) start_drag(tiles, b, child);
        }
        ImGui::PopClipRect();
        // The tabs' total width, independent of scroll, feeds next frame's scroll clamp and
        // list-button decision.
        bs.content_width = x + bs.scroll - bar.min.x;
        if (list_w > 0.0f) {
            if (std::optional<TileId> chosen = tab_list(tiles, b, id, tabs, list_button)) {
                if (Container* c = tiles.get_container(id); c != nullptr && c->has_child(*chosen))
                    c->tabs()->active = *chosen;
            }
            record.list_button = list_button;
        }
        bars_drawn_.push_back(std::move(record));
    }

    const Container* c = tiles.get_container(id);
    if (c == nullptr) return;
    const std::optional<TileId> active = c->tabs()->active;
    // A newly selected tab that lies outside the bar is scrolled into view by the next frame, and so
    // is the selected tab when the room for the tabs changed (the list's button came).
    const bool moved = active != bs.last_active || strip_w != bs.strip_width;
    if (moved && active && !bars_drawn_.empty() && bars_drawn_.back().container == id) {
        for (const auto& [tid, r] : bars_drawn_.back().tabs) {
            if (tid != *active) continue;
            if (r.max.x > strip.max.x) bs.scroll += r.max.x - strip.max.x;
            if (r.min.x < strip.min.x) bs.scroll -= strip.min.x - r.min.x;
            bs.scroll = std::max(0.0f, bs.scroll);
        }
    }
    bs.last_active = active;
    bs.strip_width = strip_w;
    // Only the active tab's content is drawn, below the bar.
    if (active && c->has_child(*active)) draw_tile(tiles, b, *active, content, depth + 1);
}

std::optional<TileId> TreeCore::tab_list(TilesBase& tiles, BehaviorBase& b, TileId id, const std::vector<TileId>& tabs,
                                         const util::Area& button) {
    const ImGuiID button_id = item_id("tab_list", id);
    const Response r = interact(button, button_id);
    const auto& widgets = style::current().visuals.widgets;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (r.hovered || r.held) dl->AddRectFilled(button.min, button.max, im(widgets.hovered.weak_bg_fill));
    // A small triangle pointing down, as a list to open.
    const ImVec2 c((button.min.x + button.max.x) / 2.0f, (button.min.y + button.max.y) / 2.0f);
    // The triangle's half size is a fifth of the button's smaller side, but never under 2 points.
    const float half = std::max(2.0f, std::min(button.max.x - button.min.x, button.max.y - button.min.y) * 0.2f);
    dl->AddTriangleFilled(ImVec2(c.x - half, c.y - half * 0.5f), ImVec2(c.x + half, c.y - half * 0.5f),
                          ImVec2(c.x, c.y + half * 0.6f), im(widgets.inactive.fg_stroke.color));
    // The popup name comes from the button's id, so each tab group has its own list.
    const std::string popup = "##tab_list_" + std::to_string(button_id);
    if (r.clicked) {
        ImGui::OpenPopup(popup.c_str());
        // Pivot (1, 0) puts the popup's top-right corner at the button's lower-right corner, so it
        // opens below and leftwards.
        ImGui::SetNextWindowPos(ImVec2(button.max.x, button.max.y), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    }
    std::optional<TileId> chosen;
    // Long lists scroll, long titles are cut.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The list is capped at 60% of the display's width and 50% of its height, and a longer list
    // scrolls.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(display.x * 0.6f, display.y * 0.5f));
    if (ImGui::BeginPopup(popup.c_str())) {
        const Container* c_now = tiles.get_container(id);
        // The active tab is read again, because the group may have changed during this frame's tab
        // UIs.
        const std::optional<TileId> active = c_now ? c_now->tabs()->active : std::nullopt;
        for (TileId t : tabs) {
            if (!tiles.contains(t)) continue;
            // The title as it is: a title holding "##" is not taken for an id.
            const std::string key = t.to_string();
            const std::string title = b.erased_tab_title(tiles, t);
            ImGui::PushID(key.data(), key.data() + key.size());
            const float x = ImGui::GetCursorPosX();
            // The Selectable has an empty label and the title is drawn over it as plain text, so
            // `##` in a title is never parsed by ImGui.
            if (ImGui::Selectable("##tab", active == t)) chosen = t;
            // When the list opens, it scrolls to the selected tab.
            if (active == t && ImGui::IsWindowAppearing()) ImGui::SetScrollHereY();
            // Rectangles of the list's items, readable through `tab_list_item_rect`.
            tab_list_items_.insert_or_assign(t, util::Area{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
            ImGui::SameLine(x);
            ImGui::TextUnformatted(title.data(), title.data() + title.size());
            ImGui::PopID();
        }
        ImGui::EndPopup();
    }
    return chosen;
}

void TreeCore::draw_linear(TilesBase& tiles, BehaviorBase& b, TileId id, const util::Area& rect, int depth) {
    drawn_.push_back({id, rect, depth});
    std::vector<TileId> kids;
    std::vector<float> shares;
    bool horizontal = true;
    {
        const Linear& l = *tiles.get_container(id)->linear();
        horizontal = l.dir == LinearDir::Horizontal;
        for (TileId ch : l.children) {
            // Hidden or missing children take no room, and their shares are not counted.
            if (!tiles.contains(ch) || !tiles.is_visible(ch)) continue;
            kids.push_back(ch);
            shares.push_back(l.shares.get(ch));
        }
    }
    if (kids.empty()) return;
    const float gap = std::max(0.0f, b.gap_width()), min_size = b.min_size();
    const float start = horizontal ? rect.min.x : rect.min.y;
    const float length = horizontal ? rect.max.x - rect.min.x : rect.max.y - rect.min.y;
    std::vector<Span> spans = split_span(start, length, shares, gap, min_size);

    // The splitters come first, so a drag shows in this very frame.
    bool changed = false;
    // Gap i sits after `kids[i]`, and its id is derived from that child, so a splitter keeps its
    // identity when siblings before it change.
    for (size_t i = 0; i + 1 < kids.size(); ++i) {
        const float g0 = spans[i].end, g1 = spans[i + 1].begin;
        if (!(g1 > g0)) continue;
        const util::Area gr = horizontal ? util::Area{ImVec2(g0, rect.min.y), ImVec2(g1, rect.max.y)}
                                         : util::Area{ImVec2(rect.min.x, g0), ImVec2(rect.max.x, g1)};
        if (splitter(item_id("split", id, kids[i]), gr, horizontal, spans[i].begin, spans[i + 1].end, g1 - g0, min_size,
                     shares[i], shares[i + 1])) {
            Linear& l = *tiles.get_container(id)->linear();
            l.shares.set(kids[i], shares[i]);
            l.shares.set(kids[i + 1], shares[i + 1]);
            changed = true;
        }
    }
    // When a splitter moved, the spans are recomputed from the new shares before the children are
    // drawn, so the drag shows in this frame.
    if (changed) spans = split_span(start, length, shares, gap, min_size);

    for (size_t i = 0; i < kids.size(); ++i) {
        const util::Area r = horizontal ? util::Area{ImVec2(spans[i].begin, rect.min.y), ImVec2(spans[i].end, rect.max.y)}
                                        : util::Area{ImVec2(rect.min.x, spans[i].begin), ImVec2(rect.max.x, spans[i].end)};
        draw_tile(tiles, b, kids[i], r, depth + 1);
    }
}

void TreeCore::draw_grid(TilesBase& tiles, BehaviorBase& b, TileId id, const util::Area& rect, int depth) {
    drawn_.push_back({id, rect, depth});
    std::vector<TileId> kids;
    std::vector<float> cols, rows;
    {
        Grid& g = *tiles.get_container(id)->grid();
        for (TileId ch : g.children)
            if (tiles.contains(ch) && tiles.is_visible(ch)) kids.push_back(ch);
        if (kids.empty()) return;
        // The grid has ceil(sqrt(n)) columns and just enough rows. For example, 5 tiles give 3
        // columns and 2 rows, and the second row has one empty cell.
        const size_t ncols = size_t(std::ceil(std::sqrt(double(kids.size()))));
        const size_t nrows = (kids.size() + ncols - 1) / ncols;
        // A different number of columns or rows starts from even shares again.
        if (g.col_shares.size() != ncols) g.col_shares.assign(ncols, 1.0f);
        if (g.row_shares.size() != nrows) g.row_shares.assign(nrows, 1.0f);
        cols = g.col_shares;
        rows = g.row_shares;
    }
    const float gap = std::max(0.0f, b.gap_width()), min_size = b.min_size();
    std::vector<Span> xs = split_span(rect.min.x, rect.max.x - rect.min.x, cols, gap, min_size);
    std::vector<Span> ys = split_span(rect.min.y, rect.max.y - rect.min.y, rows, gap, min_size);

    bool changed = false;
    for (size_t j = 0; j + 1 < xs.size(); ++j) {
        const float g0 = xs[j].end, g1 = xs[j + 1].begin;
        if (!(g1 > g0)) continue;
        // Column and row splitters take their ids from the gap's index, since no single child owns
        // a grid line.
        changed |= splitter(item_id("col", id, TileId{j}), {ImVec2(g0, rect.min.y), ImVec2(g1, rect.max.y)}, true,
                            xs[j].begin, xs[j + 1].end, g1 - g0, min_size, cols[j], cols[j + 1]);
    }
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
        const float g0 = ys[j].end, g1 = ys[j + 1].begin;
        if (!(g1 > g0)) continue;
        changed |= splitter(item_id("row", id, TileId{j}), {ImVec2(rect.min.x, g0), ImVec2(rect.max.x, g1)}, false,
                            ys[j].begin, ys[j + 1].end, g1 - g0, min_size, rows[j], rows[j + 1]);
    }
    if (changed) {
        Grid& g = *tiles.get_container(id)->grid();
        g.col_shares = cols;
        g.row_shares = rows;
        xs = split_span(rect.min.x, rect.max.x - rect.min.x, cols, gap, min_size);
        ys = split_span(rect.min.y, rect.max.y - rect.min.y, rows, gap, min_size);
    }
    for (size_t k = 0; k < kids.size(); ++k) {
        // Tiles fill the grid row by row, left to right.
        const Span& x = xs[k % xs.size()];
        const Span& y = ys[k / xs.size()];
        draw_tile(tiles, b, kids[k], {ImVec2(x.begin, y.begin), ImVec2(x.end, y.end)}, depth + 1);
    }
}

// ---------------------------------------------------------------- dragging

void TreeCore::start_drag(TilesBase& tiles, BehaviorBase& b, TileId id) {
    // The title is taken at the start of the drag and shown next to the pointer until the drag
    // ends.
    drag_ = Drag{id, b.erased_tab_title(tiles, id)};
}

std::optional<TreeCore::DropTarget> TreeCore::drop_target(const TilesBase& tiles, ImVec2 p) const {
    // There is no target without a drag or with the pointer off screen.
    if (!drag_ || !ImGui::IsMousePosValid(&p)) return std::nullopt;
    const TileId dragged = drag_->tile;
    // A tile cannot go into itself or below itself.
    auto under_dragged = [&](TileId t) {
        // Walks up at most `kMaxDepth + 1` parents. A chain that is still going at that limit
        // counts as under the dragged tile, which refuses the target.
        for (int i = 0; i <= kMaxDepth; ++i) {
            if (t == dragged) return true;
            auto parent = tiles.parent_of(t);
            if (!parent) return false;
            t = *parent;
        }
        return true;
    };

    // Over a tab bar: between two tabs of that group. Bars drawn later are nested deeper.
    for (auto bar = bars_drawn_.rbegin(); bar != bars_drawn_.rend(); ++bar) {
        if (!contains(bar->rect, p) || !tiles.is_container(bar->container) || under_dragged(bar->container)) continue;
        DropTarget t;
        t.kind = DropTarget::Kind::IntoTabs;
        t.target = bar->container;
        float x = bar->rect.min.x;
        for (const auto& [tid, r] : bar->tabs) {
            if (tid == dragged) continue;
            // The insertion point is before the first tab whose centre lies right of the pointer,
            // with the dragged tab itself skipped. With no such tab, the drop goes after the last
            // tab.
            if ((r.min.x + r.max.x) / 2.0f > p.x) {
                t.before = tid;
                x = r.min.x;
                break;
            }
            x = r.max.x;
        }
        // The preview is a 3-point wide line, kept inside the bar.
        x = std::clamp(x, bar->rect.min.x + 1.5f, bar->rect.max.x - 1.5f);
        t.preview = {ImVec2(x - 1.5f, bar->rect.min.y), ImVec2(x + 1.5f, bar->rect.max.y)};
        return t;
    }

    // Over a tile: the innermost one drawn there.
    const DrawnTile* best = nullptr;
    for (const DrawnTile& d : drawn_)
        if (contains(d.rect, p) && tiles.contains(d.id) && (best == nullptr || d.depth >= best->depth)) best = &d;
    if (best == nullptr) return std::nullopt;
    TileId over = best->id;
    // A pointer over the dragged tile or its subtree is moved up to the nearest ancestor outside
    // it.
    for (int i = 0; i <= kMaxDepth && under_dragged(over); ++i) {
        auto parent = tiles.parent_of(over);
        if (!parent) return std::nullopt;
        over = *parent;
    }
    if (under_dragged(over)) return std::nullopt;
    const util::Area& r = best->rect;
    const float w = r.max.x - r.min.x, h = r.max.y - r.min.y;
    if (!(w > 0.0f) || !(h > 0.0f)) return std::nullopt;
    const float fx = (p.x - r.min.x) / w, fy = (p.y - r.min.y) / h;
    // The pointer's fractional distances to the left, right, top and bottom edges. The index of
    // the smallest is cast to `Side`, so this order matches the sides handled below.
    const float edges[4] = {fx, 1.0f - fx, fy, 1.0f - fy};
    const int nearest = int(std::min_element(edges, edges + 4) - edges);
    // The centre is anywhere at least 25% from every edge. For example, a pointer 10% from the
    // left edge splits the tile on its left side.
    const bool centre = edges[nearest] >= kEdgeZone;

    // The group to split or to join: a tab group rather than the tab shown in it.
    TileId group = over;
    const std::optional<TileId> parent = tiles.parent_of(over);
    const bool over_is_tabs = tiles.container_kind(over) == ContainerKind::Tabs;
    // A tile shown inside a tab group is replaced by that group, so a drop splits or joins the
    // group rather than the single tab.
    if (!over_is_tabs && parent && tiles.container_kind(*parent) == ContainerKind::Tabs) group = *parent;
    const bool group_is_tabs = tiles.container_kind(group) == ContainerKind::Tabs;

    DropTarget t;
    t.target = group;
    if (centre) {
        if (group_is_tabs) {
            t.kind = DropTarget::Kind::IntoTabs;
        } else if (tiles.is_pane(group)) {
            t.kind = DropTarget::Kind::Wrap;
        } else {
            // The centre of a linear or grid container is a gap between children, which is no
            // target.
            return std::nullopt;  // the gaps of a linear or grid container
        }
        t.preview = r;
        return t;
    }
    t.kind = DropTarget::Kind::Split;
    t.side = Side(nearest);
    // The preview covers the half of the group's drawn rectangle on the chosen side. When the
    // group was not recorded, the tile's own rectangle is used instead.
    const util::Area g = tile_rect(group).value_or(r);
    const ImVec2 mid((g.min.x + g.max.x) / 2.0f, (g.min.y + g.max.y) / 2.0f);
    switch (t.side) {
        case Side::Left: t.preview = {g.min, ImVec2(mid.x, g.max.y)}; break;
        case Side::Right: t.preview = {ImVec2(mid.x, g.min.y), g.max}; break;
        case Side::Top: t.preview = {g.min, ImVec2(g.max.x, mid.y)}; break;
        case Side::Bottom: t.preview = {ImVec2(g.min.x, mid.y), g.max}; break;
    }
    return t;
}

void TreeCore::finish_drag(TilesBase& tiles, BehaviorBase& b) {
    const ImVec2 p = ImGui::GetIO().MousePos;
    const std::optional<DropTarget> target = drop_target(tiles, p);
    // A drag is resolved once the button is up. `drag_` is cleared before the drop is applied,
    // whether or not a target exists.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        const TileId dragged = drag_->tile;
        drag_.reset();
        if (target) apply_drop(tiles, dragged, *target);
        return;
    }
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    // The preview and the title box go on the foreground draw list, so they show above every
    // window.
    if (target) fg->AddRectFilled(target->preview.min, target->preview.max, im(b.drag_preview_color()));
    if (ImGui::IsMousePosValid(&p) && !drag_->title.empty()) {
        const char* s = drag_->title.data();
        const char* e = s + drag_->title.size();
        const ImVec2 ts = ImGui::CalcTextSize(s, e, true);
        // The title box sits 12 points right of and below the pointer.
        const ImVec2 at(p.x + 12.0f, p.y + 12.0f);
        fg->AddRectFilled(at, ImVec2(at.x + ts.x + 2 * kTabPadding, at.y + ts.y + 8.0f),
                          ImGui::GetColorU32(ImGuiCol_PopupBg), 3.0f);
        fg->AddText(ImVec2(at.x + kTabPadding, at.y + 4.0f), ImGui::GetColorU32(ImGuiCol_Text), s, e);
    }
}

void TreeCore::replace_in_parent(TilesBase& tiles, std::optional<TileId> parent, TileId old_id, TileId new_id) {
    if (parent) {
        if (Container* c = tiles.get_container(*parent)) c->replace_child(old_id, new_id);
    } else if (root == old_id) {
        root = new_id;
    }
}

bool TreeCore::apply_drop(TilesBase& tiles, TileId dragged, const DropTarget& target) {
    // Dropping is refused for a missing tile or target, for the root, for a target at or below the
    // dragged tile, and for IntoTabs onto something other than a tab group.
    if (!tiles.contains(dragged) || !tiles.contains(target.target) || root == dragged) return false;
    for (std::optional<TileId> t = target.target; t; t = tiles.parent_of(*t))
        if (*t == dragged) return false;
    if (target.kind == DropTarget::Kind::IntoTabs && tiles.container_kind(target.target) != ContainerKind::Tabs)
        return false;

    // The dragged tile is detached first, so indices and parents below are computed without it.
    // Containers left empty are cleaned up by the next simplification.
    if (auto p = tiles.parent_of(dragged)) tiles.get_container(*p)->remove_child(dragged);
    switch (target.kind) {
        case DropTarget::Kind::IntoTabs: {
            Container& c = *tiles.get_container(target.target);
            const auto& ch = c.children();
            size_t index = ch.size();
            if (target.before) {
                auto it = std::find(ch.begin(), ch.end(), *target.before);
                if (it != ch.end()) index = size_t(it - ch.begin());
            }
            // The tile is inserted before `before` when that tab is still present, and appended
            // otherwise. Either way it becomes the active tab.
            c.insert_child(index, dragged);
            c.tabs()->active = dragged;
            break;
        }
        case DropTarget::Kind::Wrap: {
            const std::optional<TileId> parent = tiles.parent_of(target.target);
            // The target and the dragged tile become a new tab group, with the dragged tile
            // active, which takes the target's place.
            const TileId tabs = tiles.insert_tab_tile({target.target, dragged});
            tiles.get_container(tabs)->tabs()->active = dragged;
            replace_in_parent(tiles, parent, target.target, tabs);
            break;
        }
        case DropTarget::Kind::Split: {
            const bool horizontal = target.side == Side::Left || target.side == Side::Right;
            const bool after = target.side == Side::Right || target.side == Side::Bottom;
            const LinearDir dir = horizontal ? LinearDir::Horizontal : LinearDir::Vertical;
            const std::optional<TileId> parent = tiles.parent_of(target.target);
            Container* pc = parent ? tiles.get_container(*parent) : nullptr;
            // A parent already split in the same direction takes the dragged tile beside the
            // target, and the two split the target's share. For example, a share of 2 becomes 1
            // and 1.
            if (pc != nullptr && pc->linear() && pc->linear()->dir == dir) {
                Linear& l = *pc->linear();
                const auto it = std::find(l.children.begin(), l.children.end(), target.target);
                const size_t index = size_t(it - l.children.begin()) + (after ? 1 : 0);
                const float half = l.shares.get(target.target) / 2.0f;
                l.shares.set(target.target, half);
                pc->insert_child(index, dragged, half);
            } else {
                // Otherwise a new two-child linear container, with default shares, takes the
                // target's place.
                std::vector<TileId> pair = after ? std::vector{target.target, dragged} : std::vector{dragged, target.target};
                const TileId lin = tiles.insert_container(Linear{dir, std::move(pair), {}});
                replace_in_parent(tiles, parent, target.target, lin);
            }
            break;
        }
    }
    return true;
}

}  // namespace corvane::tiles
