#pragma once
// The upper pane of the side bar, "Context": the cluster context selector above the namespaces of
// the selected context, with a refresh button, a filter and a check box per namespace.
//
// It decides for the whole application which context is in use (AppCtx::kube_ctx, announced with
// KubeContextSelected, stored in the configuration when the user picks one), loads the namespaces
// of every announced context (its own announcement included), and hands the ticked namespaces to
// the pod list (AppCtx::namespaces, announced with NamespacesSelected). The pane never goes blank
// without a reason: when the server refuses the namespace list and one namespace stands in for it
// (the context's own, else "default"), the pane says so, with the reason; a load that failed shows
// its reason in place of the list until the next load. UI thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/shell/app_view.hpp"
#include "core/app/bus.hpp"
#include "ui/components/nav_widgets.hpp"
#include "core/sources/kube_svc_impl.hpp"

namespace corvane {

namespace namespace_list_view {

// The entry is shown under `filter_lower` (already lower-cased): its namespace text, lower-cased,
// holds the filter. The "All" entry has no namespace text, so any filter hides it.
bool is_visible(const NamespaceData& entry, std::string_view filter_lower);

// After the tick of an entry changed: "All" and the named namespaces exclude each other, so every
// entry on the other side of `changed_is_all` is unticked, hidden ones included.
void apply_tick_rule(std::vector<NamespaceData>& entries, bool changed_is_all);

// Copies of the ticked entries in list order; none when nothing is ticked.
std::optional<std::vector<NamespaceData>> selection(const std::vector<NamespaceData>& entries);

// The note above a list that stands in for one the server refused: why only the context's namespace,
// or "default", is offered. None for a list the server gave.
std::optional<std::string> refusal_note(const std::vector<NamespaceData>& entries);

}  // namespace namespace_list_view

class NamespaceListView final : public AppView {
public:
    // Takes the view's place on the bus.
    explicit NamespaceListView(AppCtx& ctx);

    // One frame: the context list and the selector, one bus message, the controls, the table.
    void show(const util::Area& area, AppCtx& ctx) override;
    std::string title() const override { return "Context"; }
    // Gives the subscription back.
    void on_close(AppCtx& ctx) override;

    // The finished namespace list, changeable; none while loading or before the first load.
    std::vector<NamespaceData>* namespaces_mut();
    uint64_t subscription_id() const { return subscription_.id; }

    std::string filter;
    // The context the selector shows: none until the first frame with a context list, then the
    // chosen one (the empty text when none could be chosen).
    std::optional<std::string> selected_context;
    // The kubeconfig's contexts, read once per run off the window's thread; an error is reported
    // once and then becomes an empty list. An empty kubeconfig is said in the pane, and logged once.
    std::optional<Result<std::vector<std::string>>> contexts;
    std::optional<Promise<Result<std::vector<std::string>>>> contexts_promise;
    // The namespace load of the current context; a failed one becomes an empty list once reported.
    std::optional<ListPromise<NamespaceData>> namespaces_promise;
    // "Failed to load namespaces: <why>" of the last load, shown in place of its empty list until
    // the next load starts.
    std::optional<std::string> load_error;

    // Where the last frame drew: "no_context" (the kubeconfig holds none), "context", "ctx:<name>" (in the open pop-up), "refresh", "filter",
    // "refused" (why only one namespace is listed), "load_error" (why none is), "ns:<label>" (the
    // check box).
    nav_widgets::ItemRects drawn;

private:
    void load_namespaces(AppCtx& ctx, const std::string& context);
    // Returns whether a check box changed, and whether that entry was "All".
    std::optional<bool> namespace_table(AppCtx& ctx);

    Subscription subscription_;
};

}  // namespace corvane
