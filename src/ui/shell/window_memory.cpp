/*
 * Keeps a process-wide list of windows named by forget. When release runs and such a window is not
 * active in the current frame, it compacts the buffers of every inactive window at or beneath it
 * and removes the tables whose outer window was compacted. Each entry holds a shared token owned
 * only by the list; release drops it after the memory work. The weak_ptrs that unreleased hands
 * out therefore expire when that window's memory is gone.
 */
#include "ui/shell/window_memory.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvane::window_memory {

namespace {

struct Forgotten {
    ImGuiContext* ctx;  // only this context can release it
    ImGuiID id;
    std::shared_ptr<const void> unreleased;
};

std::vector<Forgotten>& forgotten() {
    static std::vector<Forgotten> list;
    return list;
}

}  // namespace

void forget(ImGuiContext* ctx, ImGuiID id) {
    // A null context or ID 0 is ignored. Forgetting the same window twice adds two entries.
    if (ctx != nullptr && id != 0) forgotten().push_back(Forgotten{ctx, id, std::make_shared<char>(0)});
}

size_t pending() { return forgotten().size(); }

std::vector<std::weak_ptr<const void>> unreleased() {
    std::vector<std::weak_ptr<const void>> out;
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    for (const Forgotten& f : forgotten())
        if (f.ctx == ctx) out.push_back(f.unreleased);
    return out;
}

void release() {
    auto& list = forgotten();
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (list.empty() || ctx == nullptr) return;
    ImGuiContext& g = *ctx;
    std::unordered_set<const ImGuiWindow*> roots;
    // These tokens die when release returns, after the compaction and table removal below.
    std::vector<std::shared_ptr<const void>> done;  // let go of once the memory is
    std::erase_if(list, [&](Forgotten& f) {
        if (f.ctx != ctx) return false;
        ImGuiWindow* w = ImGui::FindWindowByID(f.id);
        // Drawn in this frame: its buffers are in this frame's draw data.
        if (w != nullptr && w->Active) return false;
        // A window ImGui does not know is dropped from the list with no further work.
        if (w != nullptr) roots.insert(w);
        done.push_back(std::move(f.unreleased));
        return true;
    });
    if (roots.empty()) return;
    std::unordered_set<const ImGuiWindow*> gone;
    for (ImGuiWindow* w : g.Windows) {
        bool inside = false;
        // A window is inside when any window up its ParentWindow chain is a forgotten root.
        for (const ImGuiWindow* p = w; p != nullptr && !inside; p = p->ParentWindow) inside = roots.contains(p);
        if (!inside || w->Active) continue;
        gone.insert(w);
        // Windows already compacted are skipped; active children of a root are skipped above.
        if (!w->MemoryCompacted) ImGui::GcCompactTransientWindowBuffers(w);
    }
    // The tables are collected first, so the pool is not changed while it is walked.
    std::vector<ImGuiTable*> tables;
    for (int n = 0; n < g.Tables.GetMapSize(); ++n) {
        if (ImGuiTable* t = g.Tables.TryGetMapData(n); t != nullptr && gone.contains(t->OuterWindow)) tables.push_back(t);
    }
    for (ImGuiTable* t : tables) ImGui::TableRemove(t);
}

}  // namespace corvane::window_memory
