#pragma once
// Headless ImGui for tests: a context with the real fonts built in memory (no GPU), a
// display size, synthetic input and frames run on demand. Input given between two frames
// takes effect in the next frame, as it would from the shell; a tapped key or a click is
// held for one frame and released after it.
#include <imgui.h>

#include <functional>
#include <set>
#include <string_view>
#include <vector>

#include "ui/shell/keys.hpp"
#include "ui/shell/style.hpp"

namespace corvane::testing {

class UiHarness {
public:
    struct Options {
        ImVec2 display{1600.0f, 800.0f};
        style::Theme theme = style::Theme::Dark;
        bool fonts = true;  // the embedded fonts; ImGui's own font otherwise (faster)
        float frame_time = 1.0f / 60.0f;
    };

    UiHarness();
    explicit UiHarness(Options options);
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    ImGuiContext* context() const { return ctx_; }
    ImGuiIO& io();

    // Runs `n` frames, each calling `draw` between NewFrame and Render.
    void frame(const std::function<void()>& draw) { frames(1, draw); }
    void frames(int n, const std::function<void()>& draw);
    int frame_count() const { return frame_count_; }

    // ---- pointer
    void mouse_move(ImVec2 pos);
    void mouse_leave();  // no pointer position
    void mouse_down(int button = 0);
    void mouse_up(int button = 0);
    // Moves there and presses for the next frame, released after it: run two frames for a
    // button to report the click.
    void click(ImVec2 pos, int button = 0);
    void wheel(float dy, float dx = 0.0f);

    // ---- keyboard
    void key_down(keys::Key k);
    void key_up(keys::Key k);
    void set_mods(keys::Mods m);
    // Down with `m` for the next frame, released (modifiers too) after it.
    void press(keys::Key k, keys::Mods m = {});
    void type(std::string_view utf8);

    // ---- time
    void set_frame_time(float seconds) { options_.frame_time = seconds; }

    // ---- what was drawn in the last frame
    ImDrawData* draw_data() const;
    // Colours of the visible vertices that lie inside the rectangle.
    std::set<ImU32> colors_in(ImVec2 min, ImVec2 max) const;

    // The glyphs inside the rectangle that stay in sight: nothing opaque drawn after them covers
    // their middle. Each with its colour and the colour of the last opaque fill under it (0 when
    // none), in drawing order.
    struct SeenGlyph {
        ImVec2 centre;
        ImU32 colour = 0;
        ImU32 under = 0;
    };
    std::vector<SeenGlyph> seen_glyphs(ImVec2 min, ImVec2 max) const;

private:
    void apply_releases();

    Options options_;
    ImGuiContext* ctx_ = nullptr;
    ImGuiContext* previous_ = nullptr;
    int frame_count_ = 0;
    std::vector<int> release_buttons_;
    std::vector<keys::Key> release_keys_;
    bool release_mods_ = false;
};

// The colour ImGui stores for a Color32.
ImU32 im_color(Color32 c);

}  // namespace corvane::testing
