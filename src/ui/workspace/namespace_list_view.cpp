/*
 * Draws the side bar's upper pane, where the user picks a cluster context and ticks namespaces. In
 * its first frames it reads the context list from the cluster service and shows a spinner until
 * the list arrives. After that it selects an initial context and shows a selector. A
 * KubeContextSelected message on the bus starts a namespace load for that context. The loaded list
 * is drawn as a filtered table of check boxes. Each changed tick applies the rule that "all"
 * entries and single namespaces exclude each other, stores the ticked entries in ctx.namespaces
 * and publishes NamespacesSelected. Widget areas are recorded in `drawn`, which is cleared each
 * frame.
 */
#include "ui/workspace/namespace_list_view.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "ui/workspace/cluster_selector.hpp"
#include "core/base/logging.hpp"
#include "core/base/secrets.hpp"
#include "core/text/text_case.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/style_paint.hpp"

namespace corvane {

namespace {

constexpr const char* kRefreshIcon = "\uE094";
constexpr double kContextErrorSeconds = 10.0;
constexpr double kLoadErrorSeconds = 3.5;
constexpr const char* kNoContext = "The kubeconfig holds no context";

}  // namespace

namespace namespace_list_view {

// The match is a case-insensitive substring test on namespace_, not on the shown name; an empty
// filter matches every entry.
bool is_visible(const NamespaceData& entry, std::string_view filter_lower) {
    return text_case::ascii_lower(entry.namespace_).find(filter_lower) != std::string::npos;
}

// The rule applies whether the box was ticked or unticked. Changing an "all" entry unticks every
// single namespace; changing a single namespace unticks every "all" entry.
void apply_tick_rule(std::vector<NamespaceData>& entries, bool changed_is_all) {
    for (NamespaceData& e : entries)
        if (e.is_all != changed_is_all) e.selected = false;
}

// Returns nullopt rather than an empty list when nothing is ticked.
std::optional<std::vector<NamespaceData>> selection(const std::vector<NamespaceData>& entries) {
    std::vector<NamespaceData> out;
    for (const NamespaceData& e : entries)
        if (e.selected) out.push_back(e);
    if (out.empty()) return std::nullopt;
    return out;
}

// Only the first refused entry is reported, and its reason is passed through secrets::redact
// before it is shown.
std::optional<std::string> refusal_note(const std::vector<NamespaceData>& entries) {
    for (const NamespaceData& e : entries) {
        if (!e.list_refused) continue;
        const std::string why = secrets::redact(e.list_refused->reason);
        if (e.list_refused->context_namespace)
            return "Only the context's namespace is listed: listing namespaces was refused (" + why + ")";
        return "Only the namespace \"" + e.namespace_ +
               "\" is listed, as the context names none: listing namespaces was refused (" + why + ")";
    }
    return std::nullopt;
}

}  // namespace namespace_list_view

NamespaceListView::NamespaceListView(AppCtx& ctx) : subscription_(ctx.subscribe_updates()) {}

void NamespaceListView::on_close(AppCtx& ctx) { ctx.unsubscribe(subscription_.id); }

// Returns null while no load was started, while it is pending, or after it failed.
std::vector<NamespaceData>* NamespaceListView::namespaces_mut() {
    if (!namespaces_promise) return nullptr;
    Result<std::vector<NamespaceData>>* r = namespaces_promise->poll();
    return r != nullptr && r->has_value() ? &**r : nullptr;
}

// Clearing load_error lets the table show again once the new load succeeds; nothing else resets
// it.
void NamespaceListView::load_namespaces(AppCtx& ctx, const std::string& context) {
    if (!ctx.kube_svc) return;
    namespaces_promise = ctx.kube_svc->get_namespaces(context, ctx.proxy_config_ref());
    load_error.reset();
}

void NamespaceListView::show(const util::Area&, AppCtx& ctx) {
    drawn.clear();

    // 1. The context list, read once off this thread; the selector shows from the frame after
    // it arrived.
    bool draw_selector = false;
    // A failure stored in `contexts` is toasted on the next frame, by the branch below.
    if (!contexts) {
        if (!ctx.kube_svc) {
            contexts = fail("No cluster service");
        } else {
            if (!contexts_promise) contexts_promise = ctx.kube_svc->load_cluster_context_list();
            if (std::optional<Result<std::vector<std::string>>> read = contexts_promise->take()) {
                contexts = std::move(*read);
                contexts_promise.reset();
                if (*contexts && (*contexts)->empty()) LOG_WARN("{}", kNoContext);
            } else if (contexts_promise->abandoned()) {
                contexts = fail("Error: the context list was not read");
                contexts_promise.reset();
            } else {
                nav_widgets::spinner();
            }
        }
    } else if (!contexts->has_value()) {
        // The error is toasted once, then replaced with an empty list. From the next frame on, the
        // pane shows the "no context" note instead of repeating the toast.
        ctx.toasts.error(contexts->error().message, kContextErrorSeconds);
        contexts = std::vector<std::string>{};
    } else {
        draw_selector = true;
        // The initial context is chosen only once, when the list is first present.
        // selected_context is set even when none was found, so this branch does not run again.
        if (!selected_context) {
            std::optional<std::string> initial = cluster_selector::initial_context(**contexts, ctx.config->context);
            if (initial) cluster_selector::select(ctx, *initial, false);
            selected_context = initial.value_or("");
        }
    }

    // 2. The selector, or why there is nothing to select.
    if (draw_selector && (*contexts)->empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, util::im(style::current().visuals.warn_fg_color));
        ImGui::TextUnformatted(kNoContext);
        ImGui::PopStyleColor();
        drawn.note("no_context");
    } else if (draw_selector) {
        const float width = ImGui::GetContentRegionAvail().x - 2.0f * ImGui::GetStyle().WindowPadding.x;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        std::optional<std::string> picked = cluster_selector::combo(**contexts, *selected_context, width, &drawn);
        // The selector's area is recorded with a width of at least 1, even when the pane is
        // narrower than its padding.
        drawn.set("context", {at, ImVec2(at.x + std::max(width, 1.0f), at.y + ImGui::GetFrameHeight())});
        if (picked) {
            selected_context = *picked;
            cluster_selector::select(ctx, *picked, true);
        }
    }

    // 3. One bus message: an announced context has its namespaces loaded.
    if (std::optional<AppMsg> msg = subscription_.poll()) {
        if (const auto* selected = msg->get<AppMsg::KubeContextSelected>()) load_namespaces(ctx, selected->context);
    }

    ImGui::Separator();

    // 5. Refresh and filter; nothing to refresh without a context.
    ImGui::BeginDisabled(!ctx.kube_ctx);
    // The button is disabled without a context, and the second test keeps the dereference of
    // kube_ctx guarded anyway.
    if (util::icon_button(kRefreshIcon, "refresh_namespaces", "Refresh") && ctx.kube_ctx)
        load_namespaces(ctx, *ctx.kube_ctx);
    drawn.note("refresh");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputTextWithHint("##namespace_filter", "Filter namespaces", &filter);
    style_paint::text_cursor();
    drawn.note("filter");
    ImGui::EndDisabled();

    ImGui::Separator();

    // 7. The table, and 8. the hand-over of a changed tick.
    std::optional<bool> changed = namespace_table(ctx);
    // The tick rule is applied after the table has drawn, so the boxes it unticks show their new
    // state from the next frame.
    if (changed) {
        std::vector<NamespaceData>* list = namespaces_mut();
        if (list) namespace_list_view::apply_tick_rule(*list, *changed);
        ctx.namespaces = list ? namespace_list_view::selection(*list) : std::nullopt;
        ctx.publish(AppMsg::NamespacesSelected{});
    }
}

std::optional<bool> NamespaceListView::namespace_table(AppCtx& ctx) {
    if (!namespaces_promise) return std::nullopt;
    // A pending load shows only a spinner and reports no change.
    if (namespaces_promise->state() == PromiseState::Pending) {
        nav_widgets::spinner();
        return std::nullopt;
    }
    Result<std::vector<NamespaceData>>* result = namespaces_promise->poll();
    if (result == nullptr || !result->has_value()) {
        // A load whose task went away without an answer failed as well.
        // The reason tells a refusal from a certificate or network fault; it carries no secret.
        const std::string why =
            result != nullptr ? secrets::redact(result->error().message) : "the request was dropped";
        LOG_ERROR("Failed to load namespaces: {}", why);
        load_error = "Failed to load namespaces: " + why;
        ctx.toasts.error(*load_error, kLoadErrorSeconds);
        // The failed promise is replaced by one already holding an empty list, so later frames
        // skip this branch and the toast is not repeated.
        auto [tx, rx] = make_promise<Result<std::vector<NamespaceData>>>();
        tx.deliver(std::vector<NamespaceData>{});
        namespaces_promise = std::move(rx);
    }
    // The notification goes away; the pane keeps saying why it is empty.
    if (load_error) {
        nav_widgets::centred_label(*load_error);
        drawn.note("load_error");
        return std::nullopt;
    }

    // This is reached only with a successful result, because any failure sets load_error and
    // returns above.
    std::vector<NamespaceData>& entries = **result;
    if (std::optional<std::string> note = namespace_list_view::refusal_note(entries)) {
        ImGui::PushStyleColor(ImGuiCol_Text, util::im(style::current().visuals.warn_fg_color));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(note->data(), note->data() + note->size());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        drawn.note("refused");
    }
    const std::string filter_lower = text_case::ascii_lower(filter);
    // Visible rows hold indices into entries, so a tick on a filtered row changes the real entry.
    std::vector<size_t> visible;
    for (size_t i = 0; i < entries.size(); ++i)
        if (namespace_list_view::is_visible(entries[i], filter_lower)) visible.push_back(i);

    std::optional<bool> changed;
    const float row_height = util::get_row_height();
    const ImVec2 size(0.0f, std::max(ImGui::GetContentRegionAvail().y, 1.0f));
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("namespaces", 1, kFlags, size)) return changed;
    ImGui::TableSetupColumn("Namespace", ImGuiTableColumnFlags_WidthStretch);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(visible.size()));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            NamespaceData& entry = entries[visible[static_cast<size_t>(row)]];
            ImGui::TableNextRow(ImGuiTableRowFlags_None, row_height);
            ImGui::TableNextColumn();
            // IDs come from the visible row number, so the same entry can get a different ID when
            // the filter changes.
            ImGui::PushID(row);
            if (ImGui::Checkbox("##ns", &entry.selected)) changed = entry.is_all;
            drawn.note("ns:" + entry.name);
            ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(entry.name.data(), entry.name.data() + entry.name.size());
            // The label ticks the box too, as a check box label does.
            if (ImGui::IsItemClicked()) {
                entry.selected = !entry.selected;
                changed = entry.is_all;
            }
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
    return changed;
}

}  // namespace corvane
