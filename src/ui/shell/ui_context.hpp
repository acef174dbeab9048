#pragma once
// State that Corvane keeps beside each ImGui context: the two styles and the theme, the
// zoom factor, the fonts, and the earliest time some widget wants another frame.
// UI thread only. Created on first use; release() before ImGui::DestroyContext.
#include <limits>

#include "ui/shell/style.hpp"

struct ImGuiContext;

namespace corvane::ui {

struct ContextState {
    style::Style dark = style::dark_style();
    style::Style light = style::light_style();
    style::Theme theme = style::Theme::Dark;
    float zoom = 1.0f;

    bool fonts_installed = false;
    float font_raster_scale = 0.0f;  // 0: atlas not built by us
    bool fonts_adopted = false;      // built ahead (style::adopt_fonts)
    style::FontSet fonts;

    // ImGui time (seconds) at which a widget wants the next frame; infinity: none.
    double repaint_at = std::numeric_limits<double>::infinity();
};

// The state of `ctx`, or of the current context when null.
ContextState& state(ImGuiContext* ctx = nullptr);
void release(ImGuiContext* ctx);

// Asks the frame loop for a frame after `seconds` of ImGui time (0: as soon as possible),
// for timed changes such as a notification that expires. Earlier requests win. A request
// holds for the frame that makes it: a widget that still waits asks again in the next frame.
void request_repaint_after(double seconds);
// Seconds until the earliest frame asked for in this frame (infinity when none), and clears
// the request. Read by the frame loop after each frame.
double take_repaint_delay();

}  // namespace corvane::ui
