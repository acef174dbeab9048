/*
 * Tests the notification list by driving it through a headless ImGui harness. Each test queues
 * toasts, runs frames that call show(), and then checks either items() or the window drawn for a
 * toast. The tests cover expiry by frame time, pausing while the pointer is over a toast,
 * dismissal, corner stacking above other windows, byte-limited text, the count limit and repaint
 * requests.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "ui/shell/toasts.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/ui_context.hpp"
#include "ui_harness.hpp"

using namespace corvane;
using corvane::testing::UiHarness;

namespace {

// Finds a toast's window by the name "##toast" plus its decimal id, and returns null until a frame
// has drawn it. The 40 bytes hold the seven-character prefix, up to 20 digits and the terminator.
ImGuiWindow* toast_window(uint64_t id) {
    char name[40];
    std::snprintf(name, sizeof(name), "##toast%llu", static_cast<unsigned long long>(id));
    return ImGui::FindWindowByName(name);
}

// A full-size window under the notifications, as the workspace will be.
void workspace() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("workspace", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
}

}  // namespace

// At 0.5 s per frame, two frames leave 1.2 − 1.0 = 0.2 s. The third frame takes the timed toast
// below zero, so it is removed. Both kUntilDismissed and 0.0 survive 20 more frames, and
// dismissing an id that is already gone returns false.
TEST(Toasts, ExpireAfterTheirDurationUnlessKept) {
    UiHarness h;
    h.set_frame_time(0.5f);
    Toasts toasts;
    const uint64_t timed = toasts.info("timed", 1.2);
    const uint64_t kept = toasts.error("kept", Toasts::kUntilDismissed);
    const uint64_t zero = toasts.warning("zero means kept", 0.0);
    auto draw = [&] { toasts.show(); };
    h.frames(2, draw);  // 1.0 s shown
    ASSERT_EQ(toasts.size(), 3u);
    EXPECT_NEAR(toasts.items().front().remaining, 0.2, 1e-6);
    h.frame(draw);  // 1.5 s
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts.items()[0].id, kept);
    EXPECT_EQ(toasts.items()[1].id, zero);
    h.frames(20, draw);
    EXPECT_EQ(toasts.size(), 2u);
    EXPECT_FALSE(toasts.dismiss(timed));
    EXPECT_TRUE(toasts.dismiss(kept));
    EXPECT_EQ(toasts.size(), 1u);
}

TEST(Toasts, CountdownPausesWhileThePointerRestsOnIt) {
    UiHarness h;
    h.set_frame_time(0.25f);
    Toasts toasts;
    const uint64_t id = toasts.info("hover me", 1.0);
    auto draw = [&] {
        workspace();
        toasts.show();
    };
    h.frames(2, draw);
    ImGuiWindow* w = toast_window(id);
    ASSERT_NE(w, nullptr);
    h.mouse_move(ImVec2(w->Pos.x + 5, w->Pos.y + w->Size.y / 2));
    h.frames(10, draw);  // 2.5 s with the pointer on it
    ASSERT_EQ(toasts.size(), 1u);
    h.mouse_move(ImVec2(10, 10));
    h.frames(6, draw);
    EXPECT_TRUE(toasts.empty());
}

TEST(Toasts, CloseButtonDismisses) {
    UiHarness h;
    Toasts toasts;
    const uint64_t first = toasts.info("first", Toasts::kUntilDismissed);
    const uint64_t second = toasts.info("second", Toasts::kUntilDismissed);
    auto draw = [&] {
        workspace();
        toasts.show();
    };
    h.frames(3, draw);
    ImGuiWindow* w = toast_window(second);
    ASSERT_NE(w, nullptr);
    const ImGuiStyle& st = ImGui::GetStyle();
    // The close button is the last item on the first row, at the right edge.
    const ImVec2 close(w->Pos.x + w->Size.x - st.WindowPadding.x - 6, w->Pos.y + st.WindowPadding.y + 8);
    // Clicking the newer toast must remove only that one and leave the first in place.
    h.click(close);
    h.frames(2, draw);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts.items().front().id, first);
}

// On a 1200×700 display, the oldest toast ends at the corner less the margin. The newer toast sits
// above it, and its 600-character text wraps at max_width, so it is taller.
TEST(Toasts, StackInTheCornerWithoutOverlapAboveOtherWindows) {
    UiHarness h({.display = ImVec2(1200, 700)});
    Toasts toasts;
    const uint64_t a = toasts.info("oldest, nearest the corner", Toasts::kUntilDismissed);
    const uint64_t b = toasts.warning(std::string(600, 'x'), Toasts::kUntilDismissed);  // wraps
    bool workspace_hovered = true;
    auto draw = [&] {
        workspace();
        // Beginning "workspace" a second time appends to the same window, so IsWindowHovered
        // reports that window's hover state.
        ImGui::Begin("workspace");
        workspace_hovered = ImGui::IsWindowHovered();
        ImGui::End();
        toasts.show();
    };
    h.frames(3, draw);
    ImGuiWindow* wa = toast_window(a);
    ImGuiWindow* wb = toast_window(b);
    ASSERT_TRUE(wa && wb);
    const auto& m = toasts.options().margin;
    EXPECT_FLOAT_EQ(wa->Pos.x + wa->Size.x, 1200 - m.x);
    EXPECT_FLOAT_EQ(wa->Pos.y + wa->Size.y, 700 - m.y);
    EXPECT_LE(wb->Pos.y + wb->Size.y, wa->Pos.y);  // stacked upwards
    EXPECT_LE(wb->Size.x, toasts.options().max_width + 0.5f);
    EXPECT_GT(wb->Size.y, wa->Size.y);  // the long text wrapped
    // Drawn last, and the pointer over a notification is not over the workspace.
    const ImDrawData* dd = h.draw_data();
    // The last draw list is painted last, so the newest toast is drawn over everything else.
    EXPECT_EQ(dd->CmdLists[dd->CmdListsCount - 1], wb->DrawList);
    h.mouse_move(ImVec2(wa->Pos.x + 4, wa->Pos.y + wa->Size.y / 2));
    h.frames(2, draw);
    EXPECT_FALSE(workspace_hovered);
}

TEST(Toasts, LongTextsAreCutOnACharacterBoundary) {
    Toasts toasts;
    // 1999 bytes of ASCII, then a two-byte character that would straddle the limit.
    std::string text(Toasts::kMaxTextBytes - 1, 'a');
    text += "\xC3\xA9 and more";
    toasts.info(text);
    const std::string& got = toasts.items().front().text;
    // The two-byte character would end past kMaxTextBytes, so it is dropped whole rather than
    // split, and an ellipsis is appended.
    EXPECT_EQ(got, std::string(Toasts::kMaxTextBytes - 1, 'a') + "\u2026");
}

TEST(Toasts, OldestGiveWayBeyondTheLimit) {
    // Adding five toasts with a limit of three drops n0 and n1, oldest first, and the rest stay in
    // the order they were added.
    Toasts toasts(Toasts::Options{.max_toasts = 3});
    for (int i = 0; i < 5; ++i) toasts.info("n" + std::to_string(i));
    ASSERT_EQ(toasts.size(), 3u);
    EXPECT_EQ(toasts.items().front().text, "n2");
    EXPECT_EQ(toasts.items().back().text, "n4");
}

TEST(Toasts, VisibleTimedNotificationsKeepTheFramesComing) {
    UiHarness h;
    Toasts toasts;
    toasts.info("tick", 3.0);
    // Starting at 1e9 shows that take_repaint_delay really wrote 0.0.
    double delay = 1e9;
    h.frame([&] {
        toasts.show();
        delay = ui::take_repaint_delay();
    });
    EXPECT_EQ(delay, 0.0);
    // With only a toast kept until dismissed, nothing counts down, so the frame asks for no timed
    // repaint and the delay is infinite.
    toasts.clear();
    toasts.info("until dismissed", Toasts::kUntilDismissed);
    h.frame([&] {
        toasts.show();
        delay = ui::take_repaint_delay();
    });
    EXPECT_TRUE(std::isinf(delay));
}
