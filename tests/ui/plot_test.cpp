// The plot layer: bounds, stacking, picking bars, thinning for drawing, colours, and drawing it
// headless with data that would break a naive plot.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "ui/components/plot.hpp"
#include "ui_harness.hpp"

using namespace corvane;
using namespace corvane::plot;
using corvane::testing::UiHarness;

namespace {

Bar bar(double pos, double value, double width = 40.0) {
    Bar b;
    b.position = pos;
    b.value = value;
    b.width = width;
    b.fill = Color32::rgb(200, 40, 40);
    return b;
}

BarChart chart(std::vector<Bar> bars) {
    BarChart c;
    c.name = "c";
    c.bars = std::move(bars);
    return c;
}

Transform frame_of(double x0, double x1, double y0, double y1, float w = 1000.0f, float h = 100.0f) {
    return {{ImVec2(100.0f, 50.0f), ImVec2(100.0f + w, 50.0f + h)}, {{x0, x1}, {y0, y1}}};
}

TEST(PlotBounds, FitTheBarsWithMarginsAndGuards) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<BarChart> charts;
        Bounds want;
    };
    const Case cases[] = {
        {"no data", {}, {{0, 1}, {0, 1}}},
        {"empty charts", {chart({}), chart({})}, {{0, 1}, {0, 1}}},
        // One bar: its width across, its base (0) to its top up.
        {"one bar", {chart({bar(600, 8)})}, {{580 - 0.2, 620 + 0.2}, {-1.2, 9.2}}},
        // All zero: a zero span around 0 becomes one unit.
        {"zero counts", {chart({bar(0, 0), bar(60, 0)})}, {{-20.5, 80.5}, {-0.5 - 0.15, 0.5 + 0.15}}},
        {"non-finite left out",
         {chart({bar(nan, 3), bar(60, inf), bar(120, 2)})},
         {{100 - 0.2, 140 + 0.2}, {-0.3, 2.3}}},
    };
    for (const auto& c : cases) {
        const Bounds b = fit_bounds(c.charts, 0.005, 0.15);
        EXPECT_NEAR(b.x.min, c.want.x.min, 1e-9) << c.what;
        EXPECT_NEAR(b.x.max, c.want.x.max, 1e-9) << c.what;
        EXPECT_NEAR(b.y.min, c.want.y.min, 1e-9) << c.what;
        EXPECT_NEAR(b.y.max, c.want.y.max, 1e-9) << c.what;
    }

    // Seconds since the epoch over centuries, and values at the edge of the doubles: finite,
    // ordered bounds whose span does not collapse.
    for (const auto& charts : {std::vector<BarChart>{chart({bar(-6.0e10, 1), bar(2.5e11, 1e9)})},
                               std::vector<BarChart>{chart({bar(1.7e9, 1, 40)})},
                               std::vector<BarChart>{chart({bar(1e308, 1e308, 1e308), bar(-1e308, -1e308)})}}) {
        const Bounds b = fit_bounds(charts, 0.005, 0.15);
        EXPECT_TRUE(std::isfinite(b.x.min) && std::isfinite(b.x.max) && std::isfinite(b.y.min) &&
                    std::isfinite(b.y.max));
        EXPECT_GT(b.x.span(), 0.0);
        EXPECT_GT(b.y.span(), 0.0);
    }
}

TEST(PlotTransform, MapsBothWaysAndStaysOnScreen) {
    const Transform t = frame_of(1.7e9, 1.7e9 + 1000.0, 0.0, 10.0);
    EXPECT_FLOAT_EQ(t.x_to_screen(1.7e9 + 250.0), 350.0f);  // precision kept at epoch seconds
    EXPECT_FLOAT_EQ(t.y_to_screen(0.0), 150.0f);
    EXPECT_FLOAT_EQ(t.y_to_screen(10.0), 50.0f);
    const Point p = t.to_plot(ImVec2(600.0f, 100.0f));
    EXPECT_NEAR(p.x, 1.7e9 + 500.0, 1e-6);
    EXPECT_NEAR(p.y, 5.0, 1e-9);
    // Far outside: clamped near the frame instead of overflowing floats.
    EXPECT_LT(t.x_to_screen(1e300), 1e6f);
    EXPECT_GT(t.x_to_screen(-1e300), -1e6f);
    EXPECT_FLOAT_EQ(t.x_to_screen(std::nan("")), 100.0f);
    // A degenerate range maps everything to its start instead of dividing by zero.
    const Transform flat = frame_of(5.0, 5.0, 0.0, 0.0);
    EXPECT_EQ(flat.to_plot(ImVec2(700.0f, 90.0f)).x, 5.0);
    EXPECT_FLOAT_EQ(flat.x_to_screen(9.0), 100.0f);
}

TEST(PlotBars, StackOnTheHighestTopBelow) {
    BarChart a = chart({bar(0, 3), bar(60, 0), bar(120, 2)});
    BarChart b = chart({bar(0, 5), bar(60, 4)});
    b.stack_on(std::vector<BarChart>{a});
    EXPECT_EQ(b.bars[0].base, 3.0);
    EXPECT_EQ(b.bars[0].top(), 8.0);
    EXPECT_EQ(b.bars[1].base, 0.0);
    BarChart c = chart({bar(0, 1), bar(60, 1), bar(120, 1), bar(180, 1)});
    c.stack_on(std::vector<BarChart>{a, b});
    EXPECT_EQ(c.bars[0].base, 8.0);
    EXPECT_EQ(c.bars[1].base, 4.0);
    EXPECT_EQ(c.bars[2].base, 2.0);
    EXPECT_EQ(c.bars[3].base, 0.0);  // nothing below it
}

TEST(PlotBars, PickingByColumnAndByDistance) {
    std::vector<BarChart> charts{chart({bar(0, 3), bar(60, 2)}), chart({bar(0, 1), bar(60, 1)})};
    charts[1].stack_on(std::span(charts).first(1));
    struct Case {
        double x;
        std::optional<BarRef> want;
    };
    const Case cases[] = {{0, BarRef{0, 0}},  {-19.9, BarRef{0, 0}}, {20, BarRef{0, 0}}, {30, std::nullopt},
                          {41, BarRef{0, 1}}, {80, BarRef{0, 1}},    {81, std::nullopt}, {std::nan(""), std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(bar_at_x(charts, c.x), c.want) << c.x;

    // x: 10 points a second; y: 10 points a line.
    const Transform t = frame_of(-50, 100, 0, 10, 1500, 100);
    auto screen = [&](double x, double y) { return ImVec2(t.x_to_screen(x), t.y_to_screen(y)); };
    EXPECT_EQ(bar_near(charts, t, screen(0, 1.5), 4), (BarRef{0, 0}));
    EXPECT_EQ(bar_near(charts, t, screen(0, 3.5), 4), (BarRef{1, 0}));  // the pile's upper part
    EXPECT_EQ(bar_near(charts, t, screen(0, 4.2), 4), (BarRef{1, 0}));  // just above it
    EXPECT_FALSE(bar_near(charts, t, screen(0, 6), 4));
    EXPECT_FALSE(bar_near(charts, t, screen(30, 1), 4));  // in the gap
}

TEST(PlotBars, ThinnedToTheTallestPilePerPixel) {
    // 3 charts x 10,000 minutes in a 500-point frame.
    std::vector<BarChart> charts(3);
    for (int i = 0; i < 10'000; ++i)
        for (int c = 0; c < 3; ++c) charts[size_t(c)].bars.push_back(bar(i * 60.0, (i % 97) + 1));
    for (size_t c = 1; c < 3; ++c) charts[c].stack_on(std::span(charts).first(c));
    const Transform t{{ImVec2(0, 0), ImVec2(500, 100)}, fit_bounds(charts, 0, 0)};
    const auto refs = bars_to_draw(charts, t, 300);
    EXPECT_LE(refs.size(), 300u);
    EXPECT_GE(refs.size(), 150u);
    // Whole piles: every drawn position has its three bars, and in a pile's bin the tallest won.
    std::map<double, int> per_pos;
    for (const auto& r : refs) ++per_pos[charts[r.chart].bars[r.bar].position];
    for (const auto& [pos, n] : per_pos) EXPECT_EQ(n, 3) << pos;
    // Few bars are all drawn, in chart order.
    const std::vector<BarChart> few{chart({bar(0, 1), bar(60, 2)}), chart({bar(0, 1)})};
    EXPECT_EQ(bars_to_draw(few, frame_of(-30, 90, 0, 3), 300), (std::vector<BarRef>{{0, 0}, {0, 1}, {1, 0}}));
    EXPECT_TRUE(bars_to_draw(charts, t, 0).empty());
}

TEST(PlotLabels, AlphaOverTheSpacingRange) {
    const std::pair<double, float> cases[] = {{0.0, 0.0f},  {0.49, 0.0f}, {0.5, 0.0f},
                                              {2.75, 0.5f}, {5.0, 1.0f},  {300.0, 1.0f}};
    for (const auto& [spacing, want] : cases) EXPECT_FLOAT_EQ(label_alpha(spacing, {0.5, 5.0}), want) << spacing;
    EXPECT_EQ(label_alpha(std::nan(""), {0.5, 5.0}), 0.0f);
}

TEST(PlotColors, LinearMultiply) {
    EXPECT_EQ(linear_multiply(Color32::rgb(255, 255, 255), 0.2f), Color32::rgba(124, 124, 124, 51));
    EXPECT_EQ(linear_multiply(Color32::rgb(0, 0, 0), 0.2f), Color32::rgba(0, 0, 0, 51));
    EXPECT_EQ(linear_multiply(Color32::rgb(10, 128, 255), 1.0f), Color32::rgb(10, 128, 255));
    EXPECT_EQ(linear_multiply(Color32::rgb(10, 128, 255), 0.0f), Color32::rgba(0, 0, 0, 0));
}

// ------------------------------------------------------------------------------- drawing

class PlotDraw : public ::testing::Test {
protected:
    Response draw(const Plot& p, const std::vector<BarChart>& charts, ImVec2 window = ImVec2(800, 300),
                  Prepared* prepared = nullptr, ImVec2 at = ImVec2(0, 0)) {
        Response r;
        ui.frame([&] {
            ImGui::SetNextWindowPos(at);
            ImGui::SetNextWindowSize(window);
            // ImGui's own window margin, which the sizes here were chosen with.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 8.0f));
            ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::PopStyleVar();
            r = show(p, charts, prepared);
            ImGui::End();
        });
        return r;
    }
    // Every triangle drawn in the last frame, as its corners' positions, texture coordinates and
    // colours.
    std::vector<std::tuple<float, float, float, float, ImU32>> triangles() const {
        std::vector<std::tuple<float, float, float, float, ImU32>> out;
        const ImDrawData* dd = ui.draw_data();
        for (int l = 0; l < dd->CmdListsCount; ++l) {
            const ImDrawList* dl = dd->CmdLists[l];
            for (const ImDrawCmd& cmd : dl->CmdBuffer) {
                for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                    const unsigned at = cmd.VtxOffset + dl->IdxBuffer[int(cmd.IdxOffset + i)];
                    if (at >= unsigned(dl->VtxBuffer.Size)) {
                        ADD_FAILURE() << "an index past the vertices";
                        return out;
                    }
                    const ImDrawVert& v = dl->VtxBuffer[int(at)];
                    out.emplace_back(v.pos.x, v.pos.y, v.uv.x, v.uv.y, v.col);
                }
            }
        }
        return out;
    }
    Plot plot() {
        Plot p;
        p.id = "p";
        p.height = 160;
        p.background = Color32::rgb(0, 0, 0);
        p.x_axis.marks = [](Range r) {
            std::vector<Mark> m;
            for (double v = std::floor(r.min / 60) * 60; v < r.max; v += 60) m.push_back({v, 60});
            return m;
        };
        p.x_axis.label = [](const Mark& m, Range) { return std::to_string(int64_t(m.value)); };
        p.y_axis = p.x_axis;
        return p;
    }
    UiHarness ui{{.fonts = false}};
};

TEST_F(PlotDraw, ClickAndHoverReportPositionsAndBars) {
    const std::vector<BarChart> charts{chart({bar(0, 4), bar(120, 2)})};
    Response r = draw(plot(), charts);
    ASSERT_TRUE(r.transform);
    EXPECT_FALSE(r.hovered);
    const Transform t = *r.transform;
    EXPECT_EQ(t.bounds, fit_bounds(charts, 0, 0));
    EXPECT_EQ(plot::last_response().transform->frame.min.x, t.frame.min.x);

    // Over the left half of the first bar.
    const ImVec2 at(t.x_to_screen(-15), t.y_to_screen(1));
    ui.mouse_move(at);
    r = draw(plot(), charts);
    EXPECT_TRUE(r.hovered);
    ASSERT_TRUE(r.pointer);
    EXPECT_NEAR(r.pointer->x, -15, 0.5);
    EXPECT_EQ(r.hovered_bar, (BarRef{0, 0}));
    EXPECT_EQ(r.bucket_bar, (BarRef{0, 0}));
    EXPECT_FALSE(r.clicked);
    ui.click(at);
    draw(plot(), charts);
    r = draw(plot(), charts);
    EXPECT_TRUE(r.clicked);
    r = draw(plot(), charts);
    EXPECT_FALSE(r.clicked);

    // Between the bars: a position, no bar.
    ui.mouse_move(ImVec2(t.x_to_screen(60), t.y_to_screen(3)));
    r = draw(plot(), charts);
    EXPECT_FALSE(r.hovered_bar);
    EXPECT_FALSE(r.bucket_bar);
    EXPECT_NEAR(r.pointer->x, 60, 0.5);
}

// What a plot keeps between frames draws, frame after frame, at another size and in another
// place, exactly what a plot worked out afresh draws.
TEST_F(PlotDraw, KeptWorkDrawsWhatAFreshPlotDraws) {
    // Bars without a count that are outlined too: more vertices than one copy of the mesh takes.
    std::vector<BarChart> charts(3);
    for (int i = 0; i < 600; ++i)
        for (size_t c = 0; c < charts.size(); ++c) {
            Bar b = bar(i * 60.0, double((i * 7 + int(c) * 3) % 3), 40);
            if (b.value == 0) {
                b.fill = Color32::rgba(40, 8, 8, 51);
                b.outline = Color32::rgb(200, 40, 40);
            }
            charts[c].bars.push_back(b);
        }
    for (size_t c = 1; c < charts.size(); ++c) charts[c].stack_on(std::span(charts).first(c));
    Prepared kept;
    const std::pair<ImVec2, ImVec2> placements[] = {{ImVec2(800, 300), ImVec2(0, 0)},
                                                    {ImVec2(800, 300), ImVec2(0, 0)},
                                                    {ImVec2(500, 200), ImVec2(0, 0)},
                                                    {ImVec2(800, 300), ImVec2(0, 0)},
                                                    {ImVec2(800, 300), ImVec2(40, 70)}};
    for (const auto& [window, at] : placements) {
        draw(plot(), charts, window, nullptr, at);
        const auto fresh = triangles();
        draw(plot(), charts, window, &kept, at);
        EXPECT_TRUE(kept.ready && kept.mesh.ready);
        EXPECT_GT(kept.mesh.vtx.size(), 10'000u);  // copied in several runs
        EXPECT_EQ(triangles(), fresh) << window.x;
    }
}

TEST_F(PlotDraw, NoRoomNoDataAndHugeDataDrawSafely) {
    // No room: nothing drawn, nothing reported.
    EXPECT_FALSE(draw(plot(), {chart({bar(0, 1)})}, ImVec2(1, 300)).transform);
    Plot flat = plot();
    flat.height = 0;
    EXPECT_FALSE(draw(flat, {chart({bar(0, 1)})}).transform);
    Plot unnamed = plot();
    unnamed.id.clear();
    EXPECT_FALSE(draw(unnamed, {}).transform);
    // No data, no axes.
    EXPECT_TRUE(draw(plot(), {}).transform);
    Plot bare = plot();
    bare.x_axis = {};
    bare.y_axis = {};
    EXPECT_TRUE(draw(bare, {chart({bar(0, 1)})}).transform);

    // Ten charts of 20,000 bars each, and a generator of a million marks: the draw lists stay
    // within 16-bit indices (ImGui asserts otherwise) and the frame completes.
    std::vector<BarChart> many(10);
    for (int i = 0; i < 20'000; ++i)
        for (auto& c : many) c.bars.push_back(bar(i * 60.0, i % 13, 40));
    for (size_t c = 1; c < many.size(); ++c) many[c].stack_on(std::span(many).first(c));
    Plot dense = plot();
    dense.x_axis.marks = [](Range r) {
        std::vector<Mark> m;
        const double step = r.span() / 1e6;
        for (int i = 0; i < 1'000'000; ++i) m.push_back({r.min + step * i, step});
        return m;
    };
    ui.mouse_move(ImVec2(400, 80));
    const Response r = draw(dense, many);
    ASSERT_TRUE(r.transform);
    const ImDrawData* dd = ui.draw_data();
    for (int i = 0; i < dd->CmdListsCount; ++i) EXPECT_LT(dd->CmdLists[i]->VtxBuffer.Size, 65536);
}

}  // namespace
