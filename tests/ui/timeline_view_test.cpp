// The timeline strip: axis marks and labels, the bars built from a search service, the click, and
// a click on a bucket scrolling a log tab to that minute's lines.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "ui/shell/app_view.hpp"
#include "fake_kube_svc.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "ui/log_tab/timeline_view.hpp"
#include "ui_harness.hpp"

using namespace corvane;
using namespace corvane::timeline_view;
using corvane::testing::FakeKubeSvc;
using corvane::testing::UiHarness;

namespace {

// 2024-05-01 10:00:00 UTC.
constexpr int64_t kTen = 1'714'557'600;

double at(int h, int m, double s = 0.0) { return double(kTen - 10 * 3600 + h * 3600 + m * 60) + s; }

SearchPtr search(std::string name, Color32 color) {
    return std::make_shared<Search>(Regex::compile("x").value(), Uuid::new_v4(), std::move(name), kSearchIcon, color);
}

TEST(TimelineAxis, DivisionBySpan) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, int64_t> cases[] = {
        {-5, 1},       {0, 1},         {959, 1},       {959.9, 1},   {960, 5},     {3'659, 5},    {3'660, 10},
        {7'259, 10},   {7'260, 30},    {14'459, 30},   {14'460, 60}, {43'259, 60}, {43'260, 120}, {86'459, 120},
        {86'460, 240}, {172'859, 240}, {172'860, 720}, {1e12, 720},  {inf, 720}};
    for (const auto& [span, want] : cases) EXPECT_EQ(get_time_div(1.7e9, 1.7e9 + span), want) << span;
}

TEST(TimelineAxis, CountSteps) {
    const std::pair<double, int64_t> cases[] = {{0, 1},       {10, 1},    {10.9, 1},        {11, 2},      {20, 2},
                                                {21, 10},     {100, 10},  {101, 20},        {200, 20},    {201, 50},
                                                {500, 50},    {501, 100}, {1'000, 100},     {1'001, 200}, {2'000, 200},
                                                {2'001, 500}, {-1, 500},  {std::nan(""), 1}};
    for (const auto& [upper, want] : cases) EXPECT_EQ(count_step(upper), want) << upper;
}

TEST(TimelineAxis, CountMarks) {
    const auto values = [](plot::Range r) {
        std::vector<double> out;
        for (const auto& m : count_marks(r)) out.push_back(m.value);
        return out;
    };
    // Up to the top of the visible range: a strip of single counts still has the mark 1.
    EXPECT_EQ(values({-0.15, 1.15}), (std::vector<double>{0, 1}));
    EXPECT_EQ(values({-1.2, 10.9}), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(values({-0.65, 0.65}), (std::vector<double>{0}));
    EXPECT_EQ(values({-5, -3}), (std::vector<double>{0}));
    EXPECT_EQ(values({0, 2'001}), (std::vector<double>{0, 500, 1'000, 1'500, 2'000}));
    EXPECT_EQ(values({0, 21}), (std::vector<double>{0, 10, 20}));
    // A huge count keeps the marks bounded: the step grows tenfold.
    const auto huge = values({0, 2e9});
    EXPECT_LE(huge.size(), 1'001u);
    EXPECT_EQ(huge[1], 5e6);
    EXPECT_EQ(count_label({5, 500}, {}), "5");
    EXPECT_EQ(count_label({0, 500}, {}), "0");
    EXPECT_EQ(count_label({2e6, 500}, {}), "2000000");

    // Small counts: every mark as strong as the others. Large ones: the rounder, the stronger.
    for (const auto& m : count_marks({0, 11})) EXPECT_EQ(m.step_size, 500.0) << m.value;
    const auto strong = [](double v) {
        for (const auto& m : count_marks({0, 60'000}))
            if (m.value == v) return m.step_size;
        return 0.0;
    };
    EXPECT_EQ(strong(500), 500.0);
    EXPECT_EQ(strong(5'000), 5'000.0);
    EXPECT_EQ(strong(50'000), 50'000.0);
    EXPECT_EQ(strong(0), strong(50'000));  // as round as the roundest
}

TEST(TimelineAxis, TimeMarksEveryMinuteStrongOnTheDivision) {
    // 4 min 40 s: division 1, every minute labelled, from the minute before the low end.
    auto marks = time_marks({at(10, 3, 30), at(10, 8, 10)});
    ASSERT_EQ(marks.size(), 6u);
    for (size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].value, at(10, 3 + int(i)));
        EXPECT_EQ(marks[i].step_size, 1'500.0);
    }
    // Just under an hour: division 5.
    marks = time_marks({at(10, 0), at(10, 59)});
    ASSERT_EQ(marks.size(), 59u);
    for (size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i].step_size, i % 5 == 0 ? 1'500.0 : 50.0) << i;
    // An empty range still has its first mark; the high end itself is not marked.
    EXPECT_EQ(time_marks({at(10, 0, 10), at(10, 0, 10)}).size(), 1u);
    EXPECT_EQ(time_marks({at(10, 0), at(10, 2)}).size(), 2u);
    // Before the epoch, minutes still start at :00 seconds.
    marks = time_marks({-90.0, 0.0});
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].value, -120.0);

    // Centuries: bounded, ascending, labelled marks only.
    for (const plot::Range r :
         {plot::Range{-3e10, 3e11}, plot::Range{0, 8e11}, plot::Range{at(0, 0), at(0, 0) + 2e6}}) {
        marks = time_marks(r);
        ASSERT_FALSE(marks.empty());
        EXPECT_LE(marks.size(), plot::kMaxMarks + 1);
        for (size_t i = 1; i < marks.size(); ++i) EXPECT_LT(marks[i - 1].value, marks[i].value);
        // As strong as they stand apart, at least: their labels show at this span too.
        for (size_t i = 1; i < marks.size(); ++i) EXPECT_GE(marks[i].step_size, marks[i].value - marks[i - 1].value);
        EXPECT_LE(marks.front().value, r.min);
    }
    EXPECT_TRUE(time_marks({std::nan(""), 5}).empty());
}

TEST(TimelineAxis, TimeLabels) {
    const plot::Range hour{at(10, 0), at(11, 0)};          // division 5
    const plot::Range day{at(0, 0), at(0, 0) + 50'000};    // division 120
    const plot::Range days{at(0, 0), at(0, 0) + 200'000};  // division 720
    struct Case {
        double value;
        plot::Range range;
        std::string want;
    };
    // Over more than a day a clock time alone could be any day's: the labels carry the date.
    const Case cases[] = {
        {at(10, 5), hour, "10:05"},
        {at(10, 3), hour, ""},
        {at(0, 0), hour, "0:00"},
        {at(9, 30), hour, "9:30"},
        {at(10, 5, 1), hour, ""},
        {at(2, 0), day, "2:00"},
        {at(3, 0), day, ""},
        {at(12, 0), days, "2024-05-01 12:00"},
        {at(0, 0) + 86'400, days, "2024-05-02 0:00"},
        {at(6, 0), days, ""},
        {-300, hour, "23:55"},
        {6e17, hour, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(time_label({c.value, 1'500}, c.range), c.want) << c.value;
}

TEST(TimelineAxis, PointerAndBarTexts) {
    EXPECT_EQ(pointer_label(at(14, 3, 27.8)), "14:03:27 UTC");
    EXPECT_EQ(pointer_label(-0.5), "00:00:00 UTC");
    EXPECT_EQ(pointer_label(-1.0), "23:59:59 UTC");
    EXPECT_EQ(pointer_label(1e18), "");
    EXPECT_EQ(bar_label("Errors", 12, at(14, 3)), "Errors: 12 (14:03 UTC)");
    EXPECT_EQ(bar_label("Errors", 0, at(0, 0)), "Errors: 0 (00:00 UTC)");
    EXPECT_EQ(bar_label("Errors", 1, 1e18), "");

    const std::pair<double, int64_t> secs[] = {{1.9, 1},
                                               {-1.9, -1},
                                               {std::nan(""), 0},
                                               {1e19, std::numeric_limits<int64_t>::max()},
                                               {-1e19, std::numeric_limits<int64_t>::min()}};
    for (const auto& [v, want] : secs) EXPECT_EQ(whole_seconds(v), want) << v;
    EXPECT_EQ(number_text(2.5), "2.5");
}

// A service with two searches: A counts 3 and 1 in the first two minutes, B counts 5 in the first.
struct TwoSearches {
    SearchPtr a = search("A", Color32::rgb(200, 40, 40));
    SearchPtr b = search("B", Color32::rgb(40, 40, 200));
    SearchSvc svc{TabSender{}, {a, b, a}};
    const int64_t m0 = int64_t(at(10, 0)), m1 = m0 + 60, m2 = m0 + 120;

    TwoSearches() {
        svc.timeline_counts[a->id()] = {{m0, 3}, {m1, 1}};
        svc.timeline_counts[b->id()] = {{m0, 5}};
        svc.timeline_counts[Uuid::new_v4()] = {{m2, 9}};  // no live search (being added): not drawn
        svc.minutes = {m2, m0, m1};
    }
};

TEST(TimelineCharts, PilesPerMinuteInTheSearchesColours) {
    TwoSearches t;
    const auto charts = build_charts(t.svc);
    ASSERT_EQ(charts.size(), 2u);
    EXPECT_EQ(charts[0].name, "A");
    EXPECT_EQ(charts[1].name, "B");
    for (const auto& c : charts) {
        ASSERT_EQ(c.bars.size(), 3u);
        EXPECT_EQ(c.bars[0].position, double(t.m0));
        EXPECT_EQ(c.bars[1].position, double(t.m1));
        EXPECT_EQ(c.bars[2].position, double(t.m2));
        for (const auto& bar : c.bars) EXPECT_EQ(bar.width, 40.0);
    }
    // One pile of 8 in the first minute; each bar labelled with its own count.
    const plot::Bar& b0 = charts[1].bars[0];
    EXPECT_EQ(b0.base, 3.0);
    EXPECT_EQ(b0.top(), 8.0);
    EXPECT_EQ(charts[1].label(charts[1], b0), "B: 5 (10:00 UTC)");
    EXPECT_EQ(charts[0].label(charts[0], charts[0].bars[0]), "A: 3 (10:00 UTC)");
    // Counted: filled, no outline. Not counted: value 0 on top of the pile, faint fill, outlined.
    EXPECT_EQ(charts[0].bars[0].fill, Color32::rgb(200, 40, 40));
    EXPECT_EQ(charts[0].bars[0].outline.a, 0);
    const plot::Bar& none = charts[1].bars[1];
    EXPECT_EQ(none.value, 0.0);
    EXPECT_EQ(none.base, 1.0);
    EXPECT_EQ(none.fill, plot::linear_multiply(Color32::rgb(40, 40, 200), 0.2f));
    EXPECT_EQ(none.outline, Color32::rgb(40, 40, 200));
    EXPECT_EQ(charts[0].bars[2].value, 0.0);

    // Counts but no minute yet: charts without bars.
    t.svc.minutes.clear();
    for (const auto& c : build_charts(t.svc)) EXPECT_TRUE(c.bars.empty());
}

class TimelineDraw : public ::testing::Test {
protected:
    std::optional<UtcTime> draw(const SearchSvc& svc) {
        std::optional<UtcTime> got;
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 400));
            ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            got = show(util::free_area(), svc, strip);
            ImGui::End();
        });
        return got;
    }
    std::optional<UtcTime> click(const SearchSvc& svc, ImVec2 p) {
        ui.click(p);
        std::optional<UtcTime> got = draw(svc);
        if (got) return got;
        return draw(svc);
    }
    UiHarness ui;
    Strip strip;
};

TEST_F(TimelineDraw, EmptyStateWithoutCounts) {
    SearchSvc svc(TabSender{}, {search("A", Color32::rgb(1, 2, 3))});
    svc.minutes = {kTen};
    ui.mouse_move(ImVec2(500, 40));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(draw(svc));
    ui.click(ImVec2(500, 40));
    EXPECT_FALSE(draw(svc));
    EXPECT_FALSE(draw(svc));
}

TEST_F(TimelineDraw, AClickPicksTheBarsMinuteElseThePointersSecond) {
    TwoSearches t;
    EXPECT_FALSE(draw(t.svc));
    ASSERT_TRUE(plot::last_response().transform);
    const plot::Transform tr = *plot::last_response().transform;
    // 2 minutes + 40 s of bars, 0.5 % margins.
    EXPECT_NEAR(tr.bounds.x.min, double(t.m0) - 20 - 0.8, 1e-6);
    EXPECT_NEAR(tr.bounds.y.max, 8 + 8 * 0.15, 1e-9);
    const float y = (tr.frame.min.y + tr.frame.max.y) / 2;

    // The left half of the middle bar lies in the minute before, yet means the bar's minute.
    auto got = click(t.svc, ImVec2(tr.x_to_screen(double(t.m1) - 15), y));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->time_since_epoch().count(), t.m1);
    got = click(t.svc, ImVec2(tr.x_to_screen(double(t.m2) + 15), tr.frame.max.y - 2));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->time_since_epoch().count(), t.m2);
    // Between two bars: the pointer's time cut to the second.
    got = click(t.svc, ImVec2(tr.x_to_screen(double(t.m1) + 30.4), y));
    ASSERT_TRUE(got);
    EXPECT_NEAR(double(got->time_since_epoch().count()), double(t.m1) + 30, 1.0);
    // Hovering alone gives nothing.
    ui.mouse_move(ImVec2(tr.x_to_screen(double(t.m0)), y));
    EXPECT_FALSE(draw(t.svc));
    EXPECT_FALSE(draw(t.svc));
}

// The bars are built again when what they show changed (counts or minutes, as the service marks
// them; a search added, renamed or recoloured), and not in the frames in between.
TEST_F(TimelineDraw, BarsAreBuiltAgainOnlyWhenTheyChange) {
    TwoSearches t;
    const auto first_bar = [&](size_t chart) {  // the bar of the minute m0
        for (const plot::Bar& b : strip.charts.at(chart).bars)
            if (b.position == double(t.m0)) return b;
        return plot::Bar{};
    };
    draw(t.svc);
    draw(t.svc);
    EXPECT_EQ(strip.builds, 1u);
    EXPECT_EQ(first_bar(0).value, 3.0);

    struct Change {
        const char* what;
        std::function<void()> apply;
        std::function<bool()> shown;
    };
    const Change changes[] = {
        {"counts",
         [&] {
             t.svc.timeline_counts[t.a->id()][t.m0] = 7;
             t.svc.mark_timeline_changed();
         },
         [&] { return first_bar(0).value == 7.0 && first_bar(1).base == 7.0; }},
        {"minutes",
         [&] {
             t.svc.minutes.insert(t.m0 - 60);
             t.svc.mark_timeline_changed();
         },
         [&] { return strip.charts.at(0).bars.size() == 4; }},
        {"rename", [&] { t.b->set_name("Bee"); }, [&] { return strip.charts.at(1).name == "Bee"; }},
        {"recolour", [&] { t.a->set_color(Color32::rgb(1, 2, 3)); },
         [&] { return first_bar(0).fill == Color32::rgb(1, 2, 3); }},
        {"search dropped", [&] { t.svc.searches = {t.b}; }, [&] { return strip.charts.size() == 1; }},
    };
    uint64_t builds = strip.builds;
    for (const Change& c : changes) {
        c.apply();
        draw(t.svc);
        EXPECT_EQ(strip.builds, builds + 1) << c.what;
        EXPECT_TRUE(c.shown()) << c.what;
        draw(t.svc);
        EXPECT_EQ(strip.builds, builds + 1) << c.what;
        builds = strip.builds;
    }
}

TEST_F(TimelineDraw, BackgroundFollowsTheTheme) {
    TwoSearches t;
    draw(t.svc);
    const plot::Transform tr = *plot::last_response().transform;
    // The frame's corner, where the background's fill has a vertex.
    const ImVec2 lo(tr.frame.min.x - 0.25f, tr.frame.min.y - 0.25f), hi(tr.frame.min.x + 0.25f, tr.frame.min.y + 0.25f);
    EXPECT_TRUE(ui.colors_in(lo, hi).contains(IM_COL32(0, 0, 0, 255)));
    style::set_theme(style::Theme::Light);
    draw(t.svc);
    EXPECT_TRUE(ui.colors_in(lo, hi).contains(IM_COL32(255, 255, 255, 255)));
}

// 120 days of a line every 10 minutes, one search counting each: labels on both axes, thinned to
// fit without overlapping, the time labels with their dates.
TEST_F(TimelineDraw, ManyDaysHaveLabelsOnBothAxesWithDates) {
    SearchPtr all = search("All", Color32::rgb(200, 40, 40));
    SearchSvc svc(TabSender{}, {all});
    const int64_t start = kTen - 10 * 3600;  // midnight
    auto& counts = svc.timeline_counts[all->id()];
    for (int64_t t = start; t < start + 120 * 86'400; t += 600) {
        counts[t] = 1;
        svc.minutes.insert(t);
    }
    svc.mark_timeline_changed();
    draw(svc);
    const plot::Prepared::Axes& axes = strip.prepared.axes;
    ASSERT_TRUE(axes.has_frame);
    std::vector<const plot::Prepared::Axes::Placed*> times, counts_shown;
    for (const auto& l : axes.labels) (l.pos.y > axes.frame.max.y ? times : counts_shown).push_back(&l);

    ASSERT_GE(times.size(), 4u);
    for (const auto* l : times) {
        EXPECT_EQ(l->alpha, 1.0f) << l->text;
        // "2024-05-08 0:00": the date, then the day's first minute, which the thinning keeps first.
        EXPECT_EQ(l->text.size(), 15u) << l->text;
        EXPECT_EQ(l->text.substr(4, 1), "-") << l->text;
        EXPECT_EQ(l->text.substr(10), " 0:00") << l->text;
    }
    // In order and apart, within the strip.
    float w = 0.0f;
    ui.frame([&] { w = ImGui::CalcTextSize(times[0]->text.c_str()).x; });
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i]->pos.x, times[i - 1]->pos.x + w);
    EXPECT_LE(times.back()->pos.x + w, 1000.0f);

    std::vector<std::string> texts;
    for (const auto* l : counts_shown) texts.push_back(l->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"0", "1"}));
}

// -------------------------------------------------------------------------- in a log tab

TEST(TimelineInLogTab, AClickOnABucketScrollsToThatMinutesFirstLine) {
    UiHarness ui;
    auto fake = std::make_unique<FakeKubeSvc>();
    FakeKubeSvc* svc = fake.get();
    AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_()), std::move(fake));
    auto tab = std::make_unique<LogViewWrapper>(ctx);
    LogView& view = tab->log_view();
    auto frames = [&](int n) {
        ui.frames(n, [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ui.io().DisplaySize);
            ImGui::Begin("workspace", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            tab->show(util::free_area(), ctx);
            ImGui::End();
        });
    };

    SavedSearch errors{Uuid::new_v4(), "Errors", Regex::compile("error").value(), Color32::rgb(220, 50, 50),
                       kSearchIcon,    true};
    PodData pod;
    pod.name = "web";
    pod.namespace_ = "shop";
    pod.containers = {"app"};
    LoadPodsData req;
    req.pods = {pod};
    req.kube_context = "dev";
    tab->load_k8s_logs(ctx, req, {errors}, {});
    ASSERT_TRUE(view.log_stream);
    // 200 lines in each of the minutes 10:00, 10:01 and 10:03, at rows 0, 200 and 400.
    const Timestamp t0 = from_nanos(kTen * 1'000'000'000);
    for (int m : {0, 1, 3})
        for (int i = 0; i < 200; ++i)
            svc->send(fmt::format("{} line {}", i % 4 == 0 ? "error" : "info", i), {},
                      t0 + std::chrono::seconds(m * 60 + i / 10));
    ASSERT_TRUE(svc->wait_for_lines(600));
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] {
        auto s = view.log_stream->search_svc->read();
        return s->minutes.size() == 3 && !s->timeline_counts.empty() && s->timeline_counts.begin()->second.size() == 3;
    }));
    view.show_timeline = true;
    frames(3);
    EXPECT_TRUE(view.follow_bottom);
    EXPECT_EQ(view.last_visible_row, 599u);
    ASSERT_TRUE(plot::last_response().transform);
    const plot::Transform tr = *plot::last_response().transform;
    const float y = (tr.frame.min.y + tr.frame.max.y) / 2;

    ui.click(ImVec2(tr.x_to_screen(double(kTen + 60) - 12), y));
    frames(3);
    EXPECT_FALSE(view.follow_bottom);
    EXPECT_EQ(view.first_visible_row, 200u);

    ui.click(ImVec2(tr.x_to_screen(double(kTen)), y));
    frames(3);
    EXPECT_EQ(view.first_visible_row, 0u);

    // Between bars: the pointer's own minute.
    ui.click(ImVec2(tr.x_to_screen(double(kTen + 60) + 30), y));
    frames(3);
    EXPECT_EQ(view.first_visible_row, 200u);

    // A minute without lines: the table stays where it is.
    ui.click(ImVec2(tr.x_to_screen(double(kTen + 120)), y));
    frames(3);
    EXPECT_EQ(view.first_visible_row, 200u);
    ui.click(ImVec2(tr.x_to_screen(double(kTen + 180) + 5), y));
    frames(3);
    EXPECT_EQ(view.first_visible_row, 400u);
    tab.reset();
}

}  // namespace
