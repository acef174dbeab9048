#pragma once
// The lower pane of the side bar, "Pods": the pods of the namespaces ticked in the namespace list,
// in a sortable, filterable table with a check box each, a time window ("since" slider) and the
// buttons that ask the workspace to open the ticked pods' logs, or their previous logs, in a new
// tab (LoadSelectedPods). It loads on every NamespacesSelected and on Refresh. UI thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/shell/app_view.hpp"
#include "core/app/bus.hpp"
#include "ui/components/nav_widgets.hpp"
#include "core/sources/kube_svc_impl.hpp"
#include "core/text/timestamp.hpp"

namespace corvane {

namespace pod_list_view {

inline constexpr int64_t kMinSinceSeconds = 60;
inline constexpr int64_t kMaxSinceSeconds = 2'678'400;  // 31 days
inline constexpr int64_t kDefaultSinceSeconds = 1800;

// "1d 2h 30m": whole days, hours and minutes, each only when not zero; empty under a minute and
// for negative durations.
std::string format_duration(std::chrono::nanoseconds duration);

// The slider's value text: whole seconds (saturating, not-a-number as 0) as format_duration.
std::string format_since(double seconds);
// A typed value back to seconds: "1d 2h 30m", "2h30m", "90m". Each unit's part is a whole
// number; a part that is not counts as 0, and so does a text without units.
int64_t parse_since(std::string_view text);
// Clamped to one minute .. 31 days and snapped to whole minutes.
int64_t snap_since(int64_t seconds);

// The age shown for a pod at `now`: empty without a creation time or for one in the future.
std::string age_text(const PodData& pod, Timestamp now);

// Sort keys of the table.
enum SortColumn : uint8_t { ByName = 0, ByAge = 1, ByNamespace = 2 };
// Sorts the indices of `pods` stably: names and namespaces byte by byte; ascending age is the
// youngest first, pods without a creation time counting as the oldest.
void sort_indices(std::vector<size_t>& indices, const std::vector<PodData>& pods, uint8_t column, bool ascending);

// The status glyph, its colour and its hover text.
struct PodStatus {
    std::string_view glyph;
    Color32 color;
    std::string_view text;
};
PodStatus pod_status(PodState state);

}  // namespace pod_list_view

class PodListView final : public AppView {
public:
    // Takes the view's place on the bus.
    explicit PodListView(AppCtx& ctx);

    // One frame: one bus message, the controls, the selection row, the table, the selection.
    void show(const util::Area& area, AppCtx& ctx) override;
    std::string title() const override { return "Pods"; }
    // Gives the subscription back.
    void on_close(AppCtx& ctx) override;

    // Loads the pods of the ticked namespaces of the context in use; nothing without both.
    void load_pods(AppCtx& ctx);
    // The finished pod list, changeable; none while loading, failed or before the first load.
    std::vector<PodData>* pods_mut();
    uint64_t subscription_id() const { return subscription_.id; }

    std::string filter;
    // Copies of the ticked pods as last recomputed; none when none is ticked.
    std::optional<std::vector<PodData>> selected_pods;
    // Shown instead of the table while the context and the namespaces are those it came from;
    // Refresh, a new namespace selection or another context takes it away.
    std::optional<std::string> error;
    std::optional<ListPromise<PodData>> pods_promise;
    int64_t since_seconds = pod_list_view::kDefaultSinceSeconds;
    bool sort_ascending = true;
    uint8_t sort_column = pod_list_view::ByName;
    // The select-all box; while `manual_selection` is false it decides every visible pod's tick.
    bool select_all = false;
    bool manual_selection = false;
    // The clock of the age column.
    std::function<Timestamp()> now;

    // Where the last frame drew: "refresh", "since", "load", "load_previous", "select_all",
    // "filter", "header:<title>" and "pod:<name>" (the check box).
    nav_widgets::ItemRects drawn;

private:
    void controls_row(AppCtx& ctx);
    void since_slider(float width);
    // Returns whether a tick changed.
    bool pod_table(std::vector<PodData>& pods);
    void column_header(uint8_t sorted_at_start, uint8_t column, const char* title);

    // The context and namespaces of a load, so that its failure is shown for them only.
    struct Selection {
        std::optional<std::string> context;
        std::vector<std::string> namespaces;
        bool operator==(const Selection&) const = default;
    };
    static Selection selection_of(const AppCtx& ctx);

    Subscription subscription_;
    Selection loaded_for_;
    Selection error_for_;
    // The since slider's typed text while the user edits it (Ctrl+click or double click).
    std::optional<std::string> since_text_;
    bool since_text_focus_ = false;
};

}  // namespace corvane
