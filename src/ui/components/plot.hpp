#pragma once
// A small plot: bar charts over two axes with grid lines and labels made by the caller, a pointer
// label, a label for the bar under the pointer, and the click. Bounds always fit the data; the
// plot neither zooms nor pans, and it leaves the mouse wheel to the window around it.
//
// Plot coordinates are doubles (the time axis holds seconds since the epoch, far beyond what a
// float keeps); only offsets inside the drawn frame become floats. Whatever the data, one frame
// draws a bounded number of shapes: bars that share a pixel column are thinned to the tallest
// pile, and axes keep a bounded number of marks, so a plot never outgrows a draw list.
//
// A caller whose charts stay the same from frame to frame (hundreds of thousands of bars) hands
// `show` a `Prepared` along with them: what the plot works out from the bars (bounds, the bars to
// draw, where to look for the bar under the pointer) is then worked out once, not every frame.
//
// UI thread only; `show` draws into the current ImGui window.
#include <imgui.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/text/color.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane::plot {

struct Range {
    double min = 0.0;
    double max = 1.0;
    double span() const { return max - min; }
    bool operator==(const Range&) const = default;
};

struct Bounds {
    Range x;
    Range y;
    bool operator==(const Bounds&) const = default;
};

struct Point {
    double x = 0.0;
    double y = 0.0;
};

// A position on an axis where a grid line and a label may go. The larger `step_size` (in plot
// units), the stronger the line and the sooner its label shows.
struct Mark {
    double value = 0.0;
    double step_size = 0.0;
    bool operator==(const Mark&) const = default;
};

struct Axis {
    // The marks of the visible range.
    std::function<std::vector<Mark>(Range)> marks;
    // The label of one mark; empty text: none.
    std::function<std::string(const Mark&, Range)> label;
};

struct Bar {
    double position = 0.0;  // centre on the x axis
    double value = 0.0;     // height above `base`
    double base = 0.0;
    double width = 1.0;  // in plot units
    Color32 fill{};
    float outline_width = 1.0f;  // points
    Color32 outline{};           // fully transparent: none
    double top() const { return base + value; }
};

struct BarChart {
    std::string name;
    std::vector<Bar> bars;
    // The text shown for a bar under the pointer; none: the chart's name.
    std::function<std::string(const BarChart&, const Bar&)> label;

    // Stands every bar on the highest top of the bars with the same index in `below` (the charts
    // drawn before it); a bar without counterpart there stays where it is.
    void stack_on(std::span<const BarChart> below);
};

struct Plot {
    std::string id;         // ImGui id of the plot's area
    float height = 160.0f;  // points, axes included
    double margin_x = 0.0;  // bounds margin on each side, as a fraction of the data's span
    double margin_y = 0.0;
    Color32 background{};
    Axis x_axis;
    Axis y_axis;
    // Labels whose marks lie closer than `label_spacing.min` points are hidden; they fade in up to
    // `label_spacing.max` points.
    Range label_spacing{0.5, 5.0};
    // Text at the pointer, given its plot position; none or empty text: nothing.
    std::function<std::string(Point)> pointer_label;
};

struct BarRef {
    size_t chart = 0;
    size_t bar = 0;
    bool operator==(const BarRef&) const = default;
};

// Maps plot coordinates onto the frame's rectangle (y grows upwards in the plot).
struct Transform {
    util::Area frame;
    Bounds bounds;

    float x_to_screen(double x) const;
    float y_to_screen(double y) const;
    Point to_plot(ImVec2 p) const;
    // Points per plot unit.
    double x_scale() const;
    double y_scale() const;
};

struct Response {
    bool hovered = false;
    // Released over the plot after a press with the primary button.
    bool clicked = false;
    // The pointer in plot coordinates, while it is over the frame.
    std::optional<Point> pointer;
    // The bar nearest to the pointer, within a few points.
    std::optional<BarRef> hovered_bar;
    // The bar whose horizontal extent holds the pointer's x (any height): the bucket the pointer
    // is in.
    std::optional<BarRef> bucket_bar;
    // None when the plot had no room to draw.
    std::optional<Transform> transform;
};

// What `show` works out from a set of charts, kept between frames by a caller that keeps the
// charts and the plot's axes: reset it whenever the charts or what the axes' label functions
// return change. `show` fills it as it needs.
struct Prepared {
    // Per chart: its bars stand in ascending order of finite positions (so the bars near a
    // position are found by binary search), and the largest half width among them.
    struct ChartIndex {
        bool ascending = false;
        double max_half = 0.0;
    };
    bool ready = false;
    Bounds bounds;
    std::vector<ChartIndex> index;
    // The bars to draw in the frame rectangle they were chosen for.
    bool drawn_ready = false;
    util::Area drawn_frame;
    std::vector<BarRef> drawn;
    // Those bars as the draw list's vertices and indices (indices from 0), with each bar's count
    // of both; copied into the draw list while the frame and the draw list's texture coordinates
    // and flags stay as they were recorded with.
    struct Mesh {
        bool ready = false;
        ImVec2 white_uv;
        const ImVec4* lines_uv = nullptr;
        ImDrawListFlags flags = 0;
        float fringe = 0.0f;
        std::vector<ImDrawVert> vtx;
        std::vector<ImDrawIdx> idx;
        std::vector<std::pair<uint32_t, uint32_t>> pieces;
    } mesh;
    // The frame, the grid's marks and the axes' labels, worked out for one placement of the plot
    // and the font it was drawn in; the labels' colour is applied when they are drawn.
    struct Axes {
        bool ready = false;
        ImVec2 origin;
        float width = 0.0f;
        float height = 0.0f;
        const ImFont* font = nullptr;
        float text_h = 0.0f;
        Range label_spacing;
        bool has_frame = false;
        util::Area frame;
        std::vector<Mark> x_marks, y_marks;
        struct Placed {
            ImVec2 pos;
            float alpha = 0.0f;
            std::string text;
        };
        std::vector<Placed> labels;
        bool fits(ImVec2 at, float w, float h, const ImFont* f, float line_h, Range spacing) const;
    } axes;

    void reset() { *this = Prepared{}; }
};

// Draws the plot at the cursor, as wide as the space available and `plot.height` high.
// `prepared`: kept by the caller for these charts (see Prepared); none: worked out afresh.
Response show(const Plot& plot, std::span<const BarChart> charts, Prepared* prepared = nullptr);

// The response of the plot drawn last on this thread (for tests and tools).
const Response& last_response();

// ---- the maths behind it, public for tests

// Bounds that hold every bar (its whole width, its base and its top), widened by the margins.
// Non-finite values are left out; no data gives [0, 1] on both axes; a zero span at v becomes
// [v - 0.5, v + 0.5] before the margins.
Bounds fit_bounds(std::span<const BarChart> charts, double margin_x, double margin_y);
// 0 below the range's low end, 1 from its high end, linear in between.
float label_alpha(double spacing_points, Range label_spacing);
// The bar whose horizontal extent holds x, nearest centre first; none outside every bar.
std::optional<BarRef> bar_at_x(std::span<const BarChart> charts, double x);
// The bar whose rectangle lies nearest to the screen point p, within `radius` points; on equal
// distance the one drawn later (on top).
std::optional<BarRef> bar_near(std::span<const BarChart> charts, const Transform& t, ImVec2 p, float radius);
// The bars to draw, at most `max_bars`: all of them when they fit, else per pixel bin only the
// bars at the position of the bin's tallest pile. In drawing order (chart by chart).
std::vector<BarRef> bars_to_draw(std::span<const BarChart> charts, const Transform& t, size_t max_bars);
// `c` with red, green and blue taken to linear light, all four channels multiplied by f, and
// taken back to sRGB.
Color32 linear_multiply(Color32 c, float f);

inline constexpr size_t kMaxDrawnBars = 2000;
inline constexpr size_t kMaxMarks = 2000;

}  // namespace corvane::plot
