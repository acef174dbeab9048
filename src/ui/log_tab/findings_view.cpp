#include "ui/log_tab/findings_view.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "ui/shell/item_probe.hpp"
#include "ui/shell/keys.hpp"
#include "core/model/line_store.hpp"
#include "core/base/logging.hpp"
#include "core/text/regex.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/style_paint.hpp"
#include "core/text/utf8.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

namespace {

using util::im;

constexpr char32_t kRemoveSearch = U'\uE4F8';
constexpr char32_t kAddToSaved = U'\uE310';
// Between a chip's icon and its text.
constexpr float kChipIconGap = 2.0f;

bool enter_pressed() { return keys::pressed(keys::Key::Enter) || keys::pressed(keys::Key::KeypadEnter); }

void item_tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// A label and a one-line text field after it on the same row; true when the field was left with
// Enter, which applies what it holds. A `refused` field is outlined as such; with `focus` it takes
// the keys.
bool labelled_field(const char* label, const char* id, float width, std::string& text, const char* probe,
                    const char* tooltip, bool refused = false, bool focus = false) {
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(width);
    if (focus) ImGui::SetKeyboardFocusHere();
    {
        const util::RefusedFrame frame(refused);
        ImGui::InputText(id, &text);
    }
    style_paint::text_cursor();
    item_probe::note(probe);
    item_tooltip(tooltip);
    return ImGui::IsItemDeactivated() && enter_pressed();
}

struct Chip {
    SearchPtr search;
    size_t count = 0;
    std::string icon;
    std::string text;
    Color32 color{};
    float icon_w = 0.0f;
    float width = 0.0f;
};

// A line's place in the store, read once: sorting then compares neighbouring memory rather than
// chasing every line's header again.
struct Placed {
    StoreOrder order;
    LogData* line;  // holds the reference of the entry it came from
    friend bool operator<(const Placed& a, const Placed& b) { return a.order < b.order; }
};

bool before(const LogDataPtr& a, const LogDataPtr& b) { return before_in_store(*a, *b); }

// Sorts lines into store order from their keys, whatever their order.
void sort_placed(std::vector<LogDataPtr>& lines) {
    std::vector<Placed> placed;
    placed.reserve(lines.size());
    for (LogDataPtr& l : lines) {
        const StoreOrder order = store_order(*l);
        placed.push_back({order, l.detach()});
    }
    std::sort(placed.begin(), placed.end());
    for (size_t i = 0; i < placed.size(); ++i) lines[i] = LogDataPtr::adopt(placed[i].line);
}

// Puts lines in store order. A search's list is in booking order: ascending runs (a batch of one
// stream), each overlapping only the few runs before it when streams interleave. Run after run is
// merged into the sorted lines before it from where its first line goes, which moves little;
// when runs reach far back (streams far apart in time), the lines are sorted instead.
void sort_in_store_order(std::vector<LogDataPtr>& lines) {
    const auto begin = lines.begin();
    const size_t n = lines.size();
    size_t sorted = size_t(std::is_sorted_until(begin, lines.end(), before) - begin);
    if (sorted == n) return;
    size_t budget = 8 * n + 65536;  // lines moved before sorting is cheaper
    while (sorted < n) {
        const size_t run_end = size_t(std::is_sorted_until(begin + std::ptrdiff_t(sorted), lines.end(), before) - begin);
        const size_t from =
            size_t(std::upper_bound(begin, begin + std::ptrdiff_t(sorted), lines[sorted], before) - begin);
        if (run_end - from > budget) {
            sort_placed(lines);
            return;
        }
        budget -= run_end - from;
        std::inplace_merge(begin + std::ptrdiff_t(from), begin + std::ptrdiff_t(sorted), begin + std::ptrdiff_t(run_end),
                           before);
        sorted = run_end;
    }
}

}  // namespace

MatchRows::Taken MatchRows::take(const ResultList& list, uint64_t stamp) const {
    Taken t;
    t.stamp = stamp;
    t.list_size = list.size();
    t.whole = !made_ || stamp != stamp_ || list.size() < taken_;
    const size_t from = t.whole ? 0 : taken_;
    t.lines.assign(list.begin() + std::ptrdiff_t(from), list.end());
    return t;
}

void MatchRows::update(Taken taken) {
    std::vector<LogDataPtr>& add = taken.lines;
    sort_in_store_order(add);
    if (taken.whole) {
        lines_ = std::move(add);
    } else if (!add.empty()) {
        const size_t old = lines_.size();
        // Where the first new line goes: the rows before it stay where they are. New lines mostly
        // go at the end; those of a stream that lags behind go a little before it.
        const size_t from = size_t(std::upper_bound(lines_.begin(), lines_.end(), add.front(), before) - lines_.begin());
        lines_.insert(lines_.end(), std::make_move_iterator(add.begin()), std::make_move_iterator(add.end()));
        if (from < old)
            std::inplace_merge(lines_.begin() + std::ptrdiff_t(from), lines_.begin() + std::ptrdiff_t(old), lines_.end(),
                               before);
    }
    made_ = true;
    stamp_ = taken.stamp;
    taken_ = taken.list_size;
}

void MatchRows::release() {
    std::vector<LogDataPtr>().swap(lines_);
    made_ = false;
    stamp_ = 0;
    taken_ = 0;
}

WndState WndState::from(const Search& search) {
    WndState w;
    w.name = search.name();
    w.query = search.regex().as_str();
    w.applied_query = w.query;
    w.window_id = "findings_" + search.id().to_string();
    w.color = search.color();
    return w;
}

TabSender FindingsView::sender() const { return search_svc ? search_svc->read()->sender() : TabSender{}; }

void FindingsView::select(const Uuid& id) {
    selected_search = id;
    for (auto& [key, w] : windows) w.open = key == id;
}

void FindingsView::remove_search(const SearchPtr& search) const {
    if (!search_svc) return;
    if (Result<void> r = sender().remove_search(search); !r)
        LOG_WARN("Failed to remove active search: {}", r.error().message);
}

Result<void> FindingsView::replace_pattern(const SearchPtr& search, const std::string& pattern) const {
    if (!search_svc) return fail("the tab has no search service");
    // Checked before the old search goes: a mistyped pattern must not cost the search. The typo
    // is told in the window; the log only notes it.
    if (Result<Regex> re = Regex::compile(pattern); !re) {
        LOG_DEBUG("Failed to search: {}", re.error().message);
        return fail(re.error());
    }
    remove_search(search);
    if (Result<void> r = sender().search(search->id(), search->name(), pattern, search->color()); !r) {
        LOG_WARN("Failed to search: {}", r.error().message);
        return r;
    }
    return {};
}

void FindingsView::show_search_chips(const util::Area& area) {
    (void)area;
    if (!search_svc) return;
    std::vector<Chip> chips;
    {
        const auto svc = search_svc->read();
        chips.reserve(svc->searches.size());
        for (const SearchPtr& s : svc->searches) {
            const auto it = svc->results.find(s->id());
            if (it == svc->results.end()) continue;
            Chip c;
            c.search = s;
            c.count = it->second.size();
            chips.push_back(std::move(c));
        }
    }
    // Drawn also without chips: the area closes the toolbar's row, which would otherwise leave the
    // next item (the separator under the row, the timeline) on the row itself.

    const float b = util::get_body_font_size();
    ImFont* font = style::font(style::TextStyle::Body);
    const ImGuiStyle& st = ImGui::GetStyle();
    float total = 0.0f;
    for (Chip& c : chips) {
        c.icon = utf8::encode(c.search->icon());
        c.text = c.search->name() + ": " + std::to_string(c.count);
        c.color = c.search->color();
        c.icon_w = font->CalcTextSizeA(b, FLT_MAX, 0.0f, c.icon.c_str()).x;
        c.width = c.icon_w + kChipIconGap + font->CalcTextSizeA(b, FLT_MAX, 0.0f, c.text.c_str()).x;
        total += c.width + 2.0f * st.FramePadding.x + st.ItemSpacing.x;
    }

    // One row; a scroll bar below it only when the chips do not fit.
    const float row_h = ImGui::GetFrameHeight();
    const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float height = row_h + (total > avail ? st.ScrollbarSize : 0.0f);
    SearchPtr remove;
    bool selection_changed = false;
    Uuid chosen{};
    if (ImGui::BeginChild("search_chips", ImVec2(avail, height), false,
                          ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground)) {
        const Color32 selected_text = Color32::rgb(255, 255, 255);
        const ImU32 text_color = ImGui::GetColorU32(ImGuiCol_Text);
        ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
        for (size_t i = 0; i < chips.size(); ++i) {
            const Chip& c = chips[i];
            if (i > 0) ImGui::SameLine();
            const bool selected = c.search->id() == selected_search;
            ImGui::PushID(static_cast<int>(i));
            const ImVec2 pos = ImGui::GetCursorScreenPos();
            const ImVec2 size(c.width + 2.0f * st.FramePadding.x, row_h);
            if (util::selectable("##chip", selected, ImGuiSelectableFlags_None, size) && !selected) {
                chosen = c.search->id();
                selection_changed = true;
            }
            if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Middle)) remove = c.search;
            if (item_probe::enabled()) item_probe::note("chip/" + c.search->name());
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const float y = pos.y + (row_h - b) * 0.5f;
            const float x = pos.x + st.FramePadding.x;
            dl->AddText(font, b, ImVec2(x, y), im(c.color), c.icon.c_str());
            dl->AddText(font, b, ImVec2(x + c.icon_w + kChipIconGap, y), selected ? im(selected_text) : text_color,
                        c.text.c_str());
            ImGui::PopID();
        }
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();

    if (selection_changed) {
        select(chosen);
        // A search whose window was never drawn gets its state now, open.
        for (const Chip& c : chips) {
            if (c.search->id() == chosen)
                windows.try_emplace(chosen, WndState::from(*c.search)).first->second.open = true;
        }
    }
    if (remove) remove_search(remove);
}

void FindingsView::show_windows(const util::Area& area, const std::vector<ColumnDef>& columns) {
    if (!search_svc) return;
    struct Entry {
        SearchPtr search;
        std::optional<MatchRows::Taken> taken;  // only for the open window
    };
    std::vector<Entry> entries;
    {
        const auto svc = search_svc->read();
        for (const SearchPtr& s : svc->searches) {
            const auto it = svc->results.find(s->id());
            if (it == svc->results.end()) continue;
            auto wit = windows.find(s->id());
            if (wit == windows.end()) wit = windows.emplace(s->id(), WndState::from(*s)).first;
            WndState& w = wit->second;
            Entry e{s, std::nullopt};
            if (w.open) e.taken = w.rows.take(it->second, svc->results_stamp(s->id()));
            entries.push_back(std::move(e));
        }
    }
    for (auto& [id, w] : windows) {
        const auto e = std::find_if(entries.begin(), entries.end(),
                                    [&id](const Entry& x) { return x.search->id() == id; });
        if (e != entries.end() && e->taken) {
            w.rows.update(std::move(*e->taken));
        } else {
            // Closed, or its search is gone: the rows and the table would only hold on to lines.
            w.rows.release();
            w.table.release_drawn();
        }
    }

    std::optional<std::pair<SearchPtr, Color32>> recolour;
    std::optional<std::pair<SearchPtr, std::string>> rename;
    SearchPtr removal;
    std::optional<std::pair<SearchPtr, std::string>> repattern;

    const util::WindowPlacement placement = util::get_wnd_bottom_right_pos(area);
    for (Entry& e : entries) {
        WndState& w = windows.at(e.search->id());
        if (!w.open) continue;
        ImGui::SetNextWindowPos(placement.pos, ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(placement.size, ImGuiCond_FirstUseEver);
        const std::string title = e.search->name() + "###" + w.window_id;
        bool open = true;
        if (util::begin_window(title.c_str(), &open, ImGuiWindowFlags_NoSavedSettings)) {
            ImGui::AlignTextToFramePadding();
            if (labelled_field("Name:", "##name", 160.0f, w.name, "findings/name_field",
                               "Update the name and press enter to apply"))
                rename.emplace(e.search, w.name);

            ImGui::SameLine();
            ImGui::TextUnformatted("Color:");
            ImGui::SameLine();
            float rgba[4] = {w.color.r / 255.0f, w.color.g / 255.0f, w.color.b / 255.0f, w.color.a / 255.0f};
            if (ImGui::ColorEdit4("##color", rgba,
                                  ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                      ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf)) {
                w.color = util::color_of(ImVec4(rgba[0], rgba[1], rgba[2], rgba[3]));
                recolour.emplace(e.search, w.color);
            }

            ImGui::SameLine();
            if (labelled_field("Search:", "##query", 260.0f, w.query, "findings/query_field",
                               "Update the search and press enter to apply",
                               w.query_refusal && w.query != w.applied_query, std::exchange(w.refocus_query, false)) &&
                w.query != w.applied_query)
                repattern.emplace(e.search, w.query);

            // The two buttons at the right end of the row.
            const std::string remove_glyph = utf8::encode(kRemoveSearch);
            const std::string save_glyph = utf8::encode(kAddToSaved);
            float buttons_w;
            {
                util::IconFont font;
                const ImGuiStyle& st = ImGui::GetStyle();
                buttons_w = ImGui::CalcTextSize(remove_glyph.c_str()).x + ImGui::CalcTextSize(save_glyph.c_str()).x +
                            4.0f * st.FramePadding.x + st.ItemSpacing.x;
            }
            const float right = ImGui::GetWindowContentRegionMax().x;
            ImGui::SameLine(std::max(right - buttons_w, ImGui::GetCursorPosX()));
            if (util::icon_button(save_glyph, "add_to_saved", "Add to saved searches")) add_to_saved = e.search;
            item_probe::note("findings/add_to_saved");
            ImGui::SameLine();
            if (util::icon_button(remove_glyph, "remove_search", "Remove search")) removal = e.search;
            item_probe::note("findings/remove");

            // The pattern in the field is not the one in force: say why, and which one is.
            if (w.query_refusal && w.query != w.applied_query) {
                util::refusal_text(fmt::format("Not applied: {}. In force: {}", *w.query_refusal, w.applied_query),
                                   ImGui::GetContentRegionAvail().x);
                item_probe::note("findings/query_refusal");
            }

            ImGui::Separator();
            const std::vector<LogDataPtr>& rows = w.rows.lines();
            if (rows.empty()) {
                const ImVec2 avail = ImGui::GetContentRegionAvail();
                const ImVec2 ts = ImGui::CalcTextSize("No data");
                const ImVec2 cur = ImGui::GetCursorPos();
                ImGui::SetCursorPos(ImVec2(cur.x + std::max((avail.x - ts.x) * 0.5f, 0.0f),
                                           cur.y + std::max((avail.y - ts.y) * 0.5f, 0.0f)));
                ImGui::TextUnformatted("No data");
            } else {
                LogDataTable& t = w.table;
                t.clear_results();
                t.show(LineView(std::span<const LogDataPtr>(rows)), columns, nullptr, nullptr);
                line_request = t.line_request;
            }
        }
        ImGui::End();
        if (!open) {
            w.open = false;
            selected_search = Uuid{};
        }
    }

    if (recolour) recolour->first->set_color(recolour->second);
    if (rename) rename->first->set_name(rename->second);
    if (removal) remove_search(removal);
    if (repattern) {
        WndState& w = windows.at(repattern->first->id());
        if (Result<void> r = replace_pattern(repattern->first, repattern->second); r) {
            w.applied_query = repattern->second;
            w.query_refusal.reset();
        } else {
            w.query_refusal = r.error().message;
            w.refocus_query = true;
        }
    }
}

}  // namespace corvane
