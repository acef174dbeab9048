/*
 * Maps each ImGui context pointer to a ContextState, created on first lookup and freed by release.
 * Repaint requests keep only the earliest ImGui time in repaint_at, until take_repaint_delay reads
 * it and resets it.
 */
#include "ui/shell/ui_context.hpp"

#include <imgui.h>

#include <cassert>
#include <memory>
#include <unordered_map>

namespace corvane::ui {

namespace {

// One entry per live ImGui context (in practice: the window's, or a test's).
std::unordered_map<ImGuiContext*, std::unique_ptr<ContextState>>& table() {
    static std::unordered_map<ImGuiContext*, std::unique_ptr<ContextState>> t;
    return t;
}

}  // namespace

ContextState& state(ImGuiContext* ctx) {
    if (ctx == nullptr) ctx = ImGui::GetCurrentContext();
    assert(ctx != nullptr && "no ImGui context");
    auto& slot = table()[ctx];
    if (!slot) slot = std::make_unique<ContextState>();
    return *slot;
}

void release(ImGuiContext* ctx) { table().erase(ctx); }

void request_repaint_after(double seconds) {
    if (!(seconds >= 0.0)) seconds = 0.0;  // also NaN
    auto& s = state();
    double at = ImGui::GetTime() + seconds;
    // Asking for 2.0 and then 0.5 at time 10 leaves 10.5; taking it at time 10.1 gives 0.4.
    if (at < s.repaint_at) s.repaint_at = at;
}

double take_repaint_delay() {
    auto& s = state();
    const double inf = std::numeric_limits<double>::infinity();
    if (s.repaint_at == inf) return inf;
    double delay = s.repaint_at - ImGui::GetTime();
    s.repaint_at = inf;
    return delay > 0.0 ? delay : 0.0;
}

}  // namespace corvane::ui
