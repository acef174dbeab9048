/*
 * Draws the "Pods" pane each frame and holds the pure helpers it formats, parses and sorts with.
 * Each show() takes at most one bus message, reloading on NamespacesSelected, then draws
 * controls_row (refresh, since slider, load buttons), the select-all and filter row, and a body
 * that is an error, a spinner or pod_table. A tick change recomputes selected_pods, which the load
 * buttons publish as LoadSelectedPods before clearing every tick. load_pods records the context
 * and namespaces it loaded for in loaded_for_, and a failure becomes a shown error only when that
 * still matches the current selection.
 */
#include "ui/workspace/pod_list_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "core/base/logging.hpp"
#include "core/base/secrets.hpp"
#include "core/text/regex.hpp"
#include "core/text/text_case.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/style_paint.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

namespace {

using util::im;

constexpr const char* kRefreshIcon = "\uE094";
constexpr const char* kLoadPreviousIcon = "\uE4AA";
constexpr const char* kSortAscendingIcon = "\uE03E";
constexpr const char* kSortDescendingIcon = "\uE08E";
constexpr float kHeaderHeight = 20.0f;
const Color32 kSelectionColor = Color32::rgb(0, 71, 128);

// Compiled once on first use, as three optional named groups for days, hours and minutes; for "1d
// 2h 30m" they hold "1d", "2h" and "30m".
const Regex& since_regex() {
    static const Regex re = [] {
        auto r = Regex::compile(R"((?P<days>\d.*d)?\s?(?P<hours>\d.*h)?\s?(?P<min>\d.*m)?)");
        if (!r) std::abort();  // a fixed pattern
        return std::move(*r);
    }();
    return re;
}

// A signed 32-bit decimal number with an optional sign; none for anything else.
std::optional<int32_t> parse_i32(std::string_view s) {
    // std::from_chars takes a leading '-' but not '+', so one '+' is stripped here; "+-5" and
    // "++5" are then refused rather than read.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
    }
    int32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Empty text, out-of-range values such as "3000000000", and trailing characters as in "12x"
    // all give none.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Drops every occurrence of the unit letter and parses the rest: "30m" gives 30, while an absent
// group or unparsable digits give 0.
int64_t unit_part(const std::optional<std::string_view>& group, char unit) {
    if (!group) return 0;
    std::string digits;
    for (char c : *group)
        if (c != unit) digits.push_back(c);
    return parse_i32(digits).value_or(0);
}

}  // namespace

namespace pod_list_view {

std::string format_duration(std::chrono::nanoseconds duration) {
    // Parts below a second are dropped; negative totals give no positive part, so nothing is
    // printed.
    const int64_t s = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    const int64_t days = s / 86'400;
    // Hours and minutes are what remains after the larger units. For 95400 s: days 1, hours 26 -
    // 24 = 2, minutes 1590 - 1560 = 30, giving "1d 2h 30m".
    const int64_t hours = s / 3'600 - 24 * days;
    const int64_t minutes = s / 60 - 60 * (s / 3'600);
    std::string out;
    auto part = [&](int64_t v, char unit) {
        if (!out.empty()) out.push_back(' ');
        out += std::to_string(v);
        out.push_back(unit);
    };
    // Exactly one day gives "1d": hours and minutes of zero are skipped.
    if (s >= 86'400) part(days, 'd');
    if (hours > 0) part(hours, 'h');
    if (minutes > 0) part(minutes, 'm');
    return out;
}

std::string format_since(double seconds) {
    int64_t whole = 0;
    // Out-of-range doubles are saturated by hand, because casting them to int64_t is undefined.
    if (std::isnan(seconds)) whole = 0;
    else if (seconds >= 9.2e18) whole = std::numeric_limits<int64_t>::max();
    else if (seconds <= -9.2e18) whole = std::numeric_limits<int64_t>::min();
    else whole = static_cast<int64_t>(seconds);
    // Whole seconds as nanoseconds overflow past 292 years; any such window reads the same.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1'000'000'000;
    // format_duration takes nanoseconds, so the seconds are limited to about 9.2e9 before the
    // conversion.
    whole = std::clamp(whole, -kLimit, kLimit);
    return format_duration(std::chrono::seconds(whole));
}

int64_t parse_since(std::string_view text) {
    // Index 0 is the whole match; fewer than four groups means no match, read as 0.
    const std::vector<std::optional<std::string_view>> groups = since_regex().captures(text);
    if (groups.size() < 4) return 0;
    // "90m" gives 5400 and "2h30m" gives 9000; text without units gives 0, which snap_since then
    // raises to one minute.
    return unit_part(groups[1], 'd') * 86'400 + unit_part(groups[2], 'h') * 3'600 + unit_part(groups[3], 'm') * 60;
}

int64_t snap_since(int64_t seconds) {
    const int64_t clamped = std::clamp(seconds, kMinSinceSeconds, kMaxSinceSeconds);
    // Rounds to the nearest minute above the minimum, halves up: 89 s gives step 0 (60 s), 90 s
    // gives step 1 (120 s), 125 s gives 120 s.
    const int64_t steps = (clamped - kMinSinceSeconds + 30) / 60;
    // The min keeps the rounded value from passing the maximum.
    return std::min(kMinSinceSeconds + steps * 60, kMaxSinceSeconds);
}

std::string age_text(const PodData& pod, Timestamp now) {
    // A creation time after `now` would give a negative age, so it shows nothing.
    if (!pod.created_at || *pod.created_at > now) return "";
    // The creation time comes from the cluster: a far past one saturates instead of wrapping.
    int64_t ns = 0;
    // The compiler builtin reports signed overflow instead of wrapping to a negative duration.
    if (__builtin_sub_overflow(to_nanos(now), to_nanos(*pod.created_at), &ns)) ns = std::numeric_limits<int64_t>::max();
    return format_duration(std::chrono::nanoseconds(ns));
}

void sort_indices(std::vector<size_t>& indices, const std::vector<PodData>& pods, uint8_t column, bool ascending) {
    // Ascending order of each key; descending compares the other way round.
    auto less = [&](size_t a, size_t b) {
        const PodData& x = pods[a];
        const PodData& y = pods[b];
        switch (column) {
            case ByAge:
                // The youngest (latest creation) first; no creation time counts as the oldest.
                if (!x.created_at || !y.created_at) return x.created_at.has_value() && !y.created_at.has_value();
                return *x.created_at > *y.created_at;
            case ByNamespace: return x.namespace_ < y.namespace_;
            // ByName and any other column value sort by name.
            default: return x.name < y.name;
        }
    };
    // Stable sorts keep equal keys in the incoming index order, in either direction.
    if (ascending) std::stable_sort(indices.begin(), indices.end(), less);
    else std::stable_sort(indices.begin(), indices.end(), [&](size_t a, size_t b) { return less(b, a); });
}

PodStatus pod_status(PodState state) {
    switch (state) {
        case PodState::Pending: return {"\u23FA", Color32::rgb(223, 216, 86), "Pending"};
        case PodState::Running: return {"\u23FA", Color32::rgb(86, 159, 95), "Running"};
        case PodState::Terminated: return {"\u23FA", Color32::rgb(233, 64, 64), "Terminating"};
        case PodState::Succeeded: return {"\u2714", Color32::rgb(160, 160, 160), "Succeeded"};
        // Undefined breaks out so that it, and any value outside the listed cases, gets the
        // fallback below.
        case PodState::Undefined: break;
    }
    return {"?", Color32::rgb(160, 160, 160), "Undefined"};
}

}  // namespace pod_list_view

PodListView::PodListView(AppCtx& ctx)
    : now([] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }),
      subscription_(ctx.subscribe_updates()) {}

void PodListView::on_close(AppCtx& ctx) { ctx.unsubscribe(subscription_.id); }

std::vector<PodData>* PodListView::pods_mut() {
    if (!pods_promise) return nullptr;
    // Yields a pointer only once the promise has finished; a failed result also gives null.
    Result<std::vector<PodData>>* r = pods_promise->poll();
    return r != nullptr && r->has_value() ? &**r : nullptr;
}

PodListView::Selection PodListView::selection_of(const AppCtx& ctx) {
    // Copies the context and the namespace names, so the result can be compared with later frames.
    Selection s{ctx.kube_ctx, {}};
    if (ctx.namespaces)
        for (const NamespaceData& n : *ctx.namespaces) s.namespaces.push_back(n.namespace_);
    return s;
}

void PodListView::load_pods(AppCtx& ctx) {
    // Without a context, a namespace selection or a service, the previous promise and loaded_for_
    // stay as they are.
    if (!ctx.kube_ctx || !ctx.namespaces || !ctx.kube_svc) return;
    // Assigning replaces any earlier promise, whether or not it had finished.
    pods_promise = ctx.kube_svc->get_pods(*ctx.namespaces, *ctx.kube_ctx, ctx.proxy_config_ref());
    loaded_for_ = selection_of(ctx);
}

void PodListView::show(const util::Area&, AppCtx& ctx) {
    drawn.clear();

    // 1. One bus message. A new selection replaces a shown error, as does another context: an
    // error names the user and namespaces it came from, and would mislead once they changed.
    if (std::optional<AppMsg> msg = subscription_.poll(); msg && msg->is<AppMsg::NamespacesSelected>()) {
        error.reset();
        load_pods(ctx);
    }
    // An error belongs to error_for_, so once the context or the namespaces differ it is dropped
    // and the body shows the current state.
    if (error && error_for_ != selection_of(ctx)) error.reset();

    // 2. Controls.
    controls_row(ctx);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));

    // 4. Selection row.
    bool changed = false;
    if (ImGui::Checkbox("##select_all", &select_all)) {
        changed = true;
        // Touching select-all gives its value back control over every visible pod's tick.
        manual_selection = false;
    }
    drawn.note("select_all");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select all pods");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::InputTextWithHint("##pod_filter", "Filter pods", &filter)) changed = true;
    style_paint::text_cursor();
    drawn.note("filter");
    ImGui::Separator();

    // 6. Body. The selection is not recomputed while an error or "No namespace selected" shows,
    // so pods ticked before stay loadable.
    if (error) {
        nav_widgets::centred_label(*error);
        return;
    }
    if (!ctx.namespaces) {
        nav_widgets::centred_label("No namespace selected");
        return;
    }
    if (pods_promise) {
        if (pods_promise->state() == PromiseState::Pending) {
            nav_widgets::spinner();
        } else if (std::vector<PodData>* pods = pods_mut()) {
            // The table runs first so that the OR still evaluates it once `changed` is already
            // true.
            changed = pod_table(*pods) || changed;
        } else {
            // Kept as it is: the error stands for this failed load until it is replaced.
            // The reason tells a refusal from a certificate or network fault; it carries no secret.
            const Result<std::vector<PodData>>* r = pods_promise->poll();
            // A null poll result on a promise that is no longer pending means no result came back.
            const std::string why = r != nullptr ? secrets::redact(r->error().message) : "the request was dropped";
            LOG_ERROR("Failed to load pods: {}", why);
            // A load of a context or namespaces no longer chosen is not reported in the pane.
            if (loaded_for_ == selection_of(ctx)) {
                error = "Failed to load pods: " + why;
                error_for_ = loaded_for_;
            } else {
                // Dropping the stale promise stops the same failure from being logged again on the
                // next frame.
                pods_promise.reset();
            }
        }
    }

    // 7. The selection, after a change.
    if (changed) {
        // Reset first, so that no pod list or no ticked pod leaves the load buttons disabled.
        selected_pods.reset();
        if (std::vector<PodData>* pods = pods_mut()) {
            std::vector<PodData> ticked;
            for (const PodData& p : *pods)
                if (p.selected) ticked.push_back(p);
            if (!ticked.empty()) selected_pods = std::move(ticked);
        }
    }
}

void PodListView::controls_row(AppCtx& ctx) {
    // Refresh clears the error before loading, since otherwise the early return in show would keep
    // hiding the new result.
    if (util::icon_button(kRefreshIcon, "refresh_pods", "Refresh")) {
        error.reset();
        load_pods(ctx);
    }
    drawn.note("refresh");
    ImGui::SameLine();

    // Four colours are pushed here and matched by the PopStyleColor(4) below.
    ImGui::PushStyleColor(ImGuiCol_SliderGrab, im(kSelectionColor));
    ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, im(kSelectionColor));
    // Text selected in the typed duration must stay readable.
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, im(util::text_selection_fill(kSelectionColor)));
    ImGui::PushStyleColor(ImGuiCol_CheckMark, im(kSelectionColor));

    // The slider takes what the two load buttons leave.
    const ImGuiStyle& st = ImGui::GetStyle();
    float icon_w = 0.0f;
    {
        util::IconFont font;
        icon_w = ImGui::CalcTextSize(kLoadPreviousIcon).x + 2.0f * st.FramePadding.x;
    }
    const float load_w = ImGui::CalcTextSize("Load logs").x + 2.0f * st.FramePadding.x;
    // Example: 300 px available, 70 for "Load logs", 24 for the icon and 8 spacing each leave 300
    // - 70 - 24 - 16 = 190 px; the slider never goes below 60.
    const float slider_w = ImGui::GetContentRegionAvail().x - load_w - icon_w - 2.0f * st.ItemSpacing.x;
    since_slider(std::max(slider_w, 60.0f));
    ImGui::SameLine();

    bool load = false, previous = false;
    // The buttons are usable only while at least one pod is ticked.
    ImGui::BeginDisabled(!selected_pods);
    load = ImGui::Button("Load logs");
    drawn.note("load");
    ImGui::SameLine();
    previous = util::icon_button(kLoadPreviousIcon, "load_previous", "Load previous logs");
    drawn.note("load_previous");
    ImGui::EndDisabled();
    ImGui::PopStyleColor(4);

    if (load || previous) {
        // Exchange empties selected_pods, so the buttons are disabled until something is ticked
        // again.
        std::optional<std::vector<PodData>> pods = std::exchange(selected_pods, std::nullopt);
        // Without a context in use nothing is published, but the ticks below are still cleared.
        if (pods && ctx.kube_ctx) {
            ctx.publish(AppMsg::LoadSelectedPods{LoadPodsData{
                .pods = std::move(*pods),
                .since_seconds = since_seconds,
                .kube_context = *ctx.kube_ctx,
                .load_previous_logs = previous,
            }});
        }
        select_all = false;
        // Clearing select_all alone would not untick pods under manual selection, so every pod in
        // the list is unticked too.
        if (std::vector<PodData>* list = pods_mut())
            for (PodData& p : *list) p.selected = false;
    }
}

void PodListView::since_slider(float width) {
    ImGui::SetNextItemWidth(width);
    if (since_text_) {
        // Typed input: read back when the field is left or Enter is pressed.
        if (since_text_focus_) {
            // Focus is requested only on the first frame of typing, or the field could never lose
            // focus.
            ImGui::SetKeyboardFocusHere();
            since_text_focus_ = false;
        }
        const bool entered = ImGui::InputText("##since_text", &*since_text_,
                                              ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
        style_paint::text_cursor();
        drawn.note("since");
        if (entered || ImGui::IsItemDeactivated()) {
            // Unreadable text reads as 0 seconds and so becomes the one-minute minimum.
            since_seconds = pod_list_view::snap_since(pod_list_view::parse_since(*since_text_));
            since_text_.reset();
        }
        return;
    }

    // The slider works on a copy, and the result is snapped before it is stored back.
    int64_t value = since_seconds;
    const int64_t lo = pod_list_view::kMinSinceSeconds, hi = pod_list_view::kMaxSinceSeconds;
    // The value is shown as a duration, over the rail filled up to the handle.
    const std::string text = pod_list_view::format_since(static_cast<double>(since_seconds));
    // NoInput keeps the slider from taking its own typed input; Ctrl+click and double click open
    // the text field below instead.
    style_paint::filled_slider("##since", ImGuiDataType_S64, &value, &lo, &hi, text,
                               ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput,
                               kSelectionColor);
    drawn.note("since");
    // Snapped every frame, so a logarithmic drag lands on whole minutes inside the range.
    since_seconds = pod_list_view::snap_since(value);
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("The duration since logs should be loaded");
        const bool ctrl_click = ImGui::GetIO().KeyCtrl && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
        if (ctrl_click || ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            // The field starts with the shown text, e.g. "30m" for the default 1800 s, selected as
            // a whole.
            since_text_ = text;
            since_text_focus_ = true;
        }
    }
}

void PodListView::column_header(uint8_t sorted_at_start, uint8_t column, const char* title) {
    ImGui::TableNextColumn();
    const float cell_w = ImGui::GetContentRegionAvail().x;
    const float cell_x = ImGui::GetCursorScreenPos().x;
    ImGui::PushID(column);
    if (ImGui::Button(title, ImVec2(std::max(cell_w - 16.0f, 1.0f), 0.0f))) {
        // Clicking the sorted column flips the direction; another column starts ascending.
        if (sort_column == column) {
            sort_ascending = !sort_ascending;
        } else {
            sort_column = column;
            sort_ascending = true;
        }
    }
    drawn.note(std::string("header:") + title);
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::PopID();
    // The glyph goes to the column the rows were sorted by this frame, not one clicked a moment
    // ago.
    if (sorted_at_start == column) {
        const char* glyph = sort_ascending ? kSortAscendingIcon : kSortDescendingIcon;
        util::IconFont font;
        const float glyph_w = ImGui::CalcTextSize(glyph).x;
        ImGui::SameLine(0.0f, 0.0f);
        // Right-aligned in the cell, but never left of where the button ended.
        ImGui::SetCursorScreenPos(ImVec2(std::max(cell_x + cell_w - glyph_w, ImGui::GetCursorScreenPos().x),
                                         ImGui::GetCursorScreenPos().y));
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(glyph);
    }
}

bool PodListView::pod_table(std::vector<PodData>& pods) {
    // Visible pods: those whose name holds the filter; the others are unticked, every frame.
    const std::string filter_lower = text_case::ascii_lower(filter);
    std::vector<size_t> visible;
    for (size_t i = 0; i < pods.size(); ++i) {
        PodData& p = pods[i];
        // Filtering is a case-insensitive substring match on the pod name only.
        if (text_case::ascii_lower(p.name).find(filter_lower) != std::string::npos) {
            // Until a pod is ticked by hand, select_all sets every visible pod's tick each frame.
            if (!manual_selection) p.selected = select_all;
            visible.push_back(i);
        } else {
            // Hidden pods are unticked so that no filtered-out pod is loaded.
            p.selected = false;
        }
    }
    pod_list_view::sort_indices(visible, pods, sort_column, sort_ascending);

    bool changed = false, ticked_by_hand = false;
    // Taken before the headers, whose clicks change sort_column only for the next frame's sort.
    const uint8_t sorted_at_start = sort_column;
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollX |
                                       ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit;
    const ImVec2 size(0.0f, std::max(ImGui::GetContentRegionAvail().y, 1.0f));
    // The thin border applies to the headers only; it is popped after them, or in the else branch
    // when the table is not drawn.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.4f);
    if (ImGui::BeginTable("pods", 3, kFlags, size)) {
        ImGui::TableSetupColumn("Pod", ImGuiTableColumnFlags_WidthFixed, 220.0f);
        ImGui::TableSetupColumn("Namespace", ImGuiTableColumnFlags_WidthFixed, 85.0f);
        ImGui::TableSetupColumn("Age", ImGuiTableColumnFlags_WidthFixed, 70.0f);
        // Freezing the header row keeps it in view while the rows scroll.
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kHeaderHeight);
        column_header(sorted_at_start, pod_list_view::ByName, "Pod");
        column_header(sorted_at_start, pod_list_view::ByNamespace, "Namespace");
        column_header(sorted_at_start, pod_list_view::ByAge, "Age");
        ImGui::PopStyleVar();
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);

        const float row_height = util::get_row_height();
        // The time is read once, so every row's age is measured against the same moment.
        const Timestamp at = now ? now() : Timestamp{};
        ImGuiListClipper clipper;
        // The clipper draws only the rows in view, so long lists cost only what is on screen.
        clipper.Begin(static_cast<int>(visible.size()));
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                PodData& pod = pods[visible[static_cast<size_t>(row)]];
                ImGui::TableNextRow(ImGuiTableRowFlags_None, row_height);
                // Rows are told apart by their place in sorted order, because every check box has
                // the same label.
                ImGui::PushID(row);

                ImGui::TableNextColumn();
                bool toggled = ImGui::Checkbox("##pod", &pod.selected);
                drawn.note("pod:" + pod.name);
                bool hovered = ImGui::IsItemHovered();
                const pod_list_view::PodStatus status = pod_list_view::pod_status(pod.state);
                ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
                ImGui::AlignTextToFramePadding();
                ImGui::PushStyleColor(ImGuiCol_Text, im(status.color));
                ImGui::TextUnformatted(status.glyph.data(), status.glyph.data() + status.glyph.size());
                ImGui::PopStyleColor();
                // Clicking the status glyph or the name toggles the tick just as the check box
                // does.
                bool label_clicked = ImGui::IsItemClicked();
                hovered = hovered || ImGui::IsItemHovered();
                ImGui::SameLine(0.0f, 2.0f);
                ImGui::TextUnformatted(pod.name.data(), pod.name.data() + pod.name.size());
                label_clicked = label_clicked || ImGui::IsItemClicked();
                hovered = hovered || ImGui::IsItemHovered();
                if (label_clicked) {
                    pod.selected = !pod.selected;
                    toggled = true;
                }
                // The status text is not a format string; it is printed through "%.*s" with its
                // length.
                if (hovered) ImGui::SetTooltip("%.*s", int(status.text.size()), status.text.data());
                if (toggled) {
                    changed = true;
                    ticked_by_hand = true;
                }

                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(pod.namespace_.data(), pod.namespace_.data() + pod.namespace_.size());

                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                const std::string age = pod_list_view::age_text(pod, at);
                ImGui::TextUnformatted(age.data(), age.data() + age.size());
                ImGui::PopID();
            }
        }
        ImGui::PopStyleVar();
        ImGui::EndTable();
    } else {
        ImGui::PopStyleVar();
    }
    if (ticked_by_hand) {
        // A tick by hand takes control from select-all and clears its box.
        manual_selection = true;
        select_all = false;
    }
    return changed;
}

}  // namespace corvane
