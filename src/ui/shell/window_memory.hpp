#pragma once
// Lets go of what ImGui keeps for windows that will not be drawn again. ImGui keeps every window
// it has seen, with its draw buffers, until a minute after it was last drawn, and the tables drawn
// in it for good: a closed log tab's table alone left some hundred kilobytes of vertices behind,
// and fifty closed tabs megabytes, round after round. A view that drops a child window names it
// here; at the next release() that window and every window inside it give their buffers back, and
// their tables go. The window objects themselves stay (ImGui has no way to remove one): a few
// hundred bytes each.
//
// UI thread only, with the ImGui context the window was drawn in.
#include <imgui.h>

#include <memory>
#include <vector>

namespace corvane::window_memory {

// The window `id` of `ctx`, and every window inside it, are not drawn any more.
void forget(ImGuiContext* ctx, ImGuiID id);
// Releases the memory of the forgotten windows that are out of the frames: not drawn in the
// current frame (a window dropped while the frame draws goes at a later call). Any time within a
// frame; cheap when nothing is forgotten.
void release();
// Windows forgotten and not released yet (for tests).
size_t pending();
// One share per window of the current context forgotten and not released yet, each expiring
// once its window's memory is let go of: to give freed memory back to the system after that
// (MemoryReturn).
std::vector<std::weak_ptr<const void>> unreleased();

}  // namespace corvane::window_memory
