// A log tab driven by headless ImGui over real pipelines of a fake cluster service: opening,
// keyboard scrolling, the target line, following the newest line, bookmarks, closing.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ui/shell/app_view.hpp"
#include "ui/log_tab/facet_view.hpp"
#include "fake_kube_svc.hpp"
#include "log_capture.hpp"
#include "log_tab_fixture.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "core/base/secrets.hpp"
#include "ui/shell/item_probe.hpp"
#include "ui/shell/style.hpp"
#include "ui_harness.hpp"

using namespace corvane;
using corvane::testing::FakeKubeSvc;
using corvane::testing::LogCapture;
using corvane::testing::UiHarness;
using keys::Key;

namespace {

PodData pod(std::string name, std::string ns, std::vector<std::string> containers) {
    PodData p;
    p.name = std::move(name);
    p.namespace_ = std::move(ns);
    p.containers = std::move(containers);
    return p;
}

LoadPodsData request(std::vector<PodData> pods) {
    LoadPodsData d;
    d.pods = std::move(pods);
    d.since_seconds = 1800;
    d.kube_context = "dev";
    return d;
}

using LogTab = corvane::testing::LogTabFixture;

TEST_F(LogTab, NewTabTakesTwoIdsAndShowsNoPipeline) {
    const uint64_t before = ctx->next_id;
    LogViewWrapper second(*ctx);
    EXPECT_EQ(second.log_view().view_number, before + 1);
    EXPECT_EQ(second.log_view().subscription.id, before + 2);
    EXPECT_TRUE(ctx->subscribers.contains(before + 2));
    EXPECT_EQ(second.title(), "");
    EXPECT_TRUE(second.log_view().columns.size() == 7);

    // Without a pipeline the keys change nothing.
    point_at_table();
    ui.press(Key::PageDown);
    frames(2);
    EXPECT_FALSE(view().log_stream);
    EXPECT_TRUE(view().follow_bottom);
    EXPECT_FALSE(tab->facet_pane_visible());
    second.on_close(*ctx);
}

TEST_F(LogTab, PodLoadTitlesTheTabAndHandsTheServiceToBothPanes) {
    LoadPodsData req = request({pod("nginx", "a", {"c1"}), pod("redis-0", "a", {"c2", "c3"}), pod("a-b-c", "b", {})});
    req.load_previous_logs = true;
    ctx->config->proxy_config = ProxyConfig{true, "http://proxy:3128"};
    std::vector<SavedSearch> defaults = config::default_saved_searches();
    tab->load_k8s_logs(*ctx, req, defaults, {});

    EXPECT_EQ(tab->title(), "nginx / redis-0 / a (c)");
    ASSERT_EQ(svc->k8s_calls.size(), 1u);
    const auto& call = svc->k8s_calls[0];
    EXPECT_EQ(call.context, "dev");
    EXPECT_EQ(call.pods, req.pods);
    EXPECT_EQ(call.since_seconds, 1800);
    EXPECT_TRUE(call.load_previous_logs);
    EXPECT_EQ(call.searches, defaults);
    EXPECT_EQ(call.proxy, ctx->config->proxy_config);

    ASSERT_TRUE(view().log_stream);
    EXPECT_EQ(view().findings.search_svc, view().log_stream->search_svc);
    EXPECT_EQ(tab->facet_view().search_svc, view().log_stream->search_svc);
    EXPECT_EQ(tab->facet_view().title(), "Facets");
    // The hover text: the context grey at 14 points, namespaces at the body size, pods indented by
    // half of it and containers by one and a half; the pod without containers ends with a break.
    const std::optional<RichText> details = tab->details();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->to_string(),
              "dev\na\n\u2630 nginx\n\u26ED c1\n\u2630 redis-0\n\u26ED c2\n\u26ED c3\nb\n\u2630 a-b-c\n");
    const float s = util::get_body_font_size();
    const Color32 grey = Color32::rgb(160, 160, 160);
    const std::vector<RichLine> want = {
        {"dev", 14.0f, grey, 0.0f},         {"a", s, {}, 0.0f},
        {"\u2630 nginx", s, {}, s / 2},     {"\u26ED c1", s, {}, 1.5f * s},
        {"\u2630 redis-0", s, {}, s / 2},   {"\u26ED c2", s, {}, 1.5f * s},
        {"\u26ED c3", s, {}, 1.5f * s},     {"b", s, {}, 0.0f},
        {"\u2630 a-b-c", s, {}, s / 2},     {"", s, {}, 0.0f},
    };
    EXPECT_EQ(details->lines, want);

    // The facet pane follows the service's flag.
    frames(1);
    EXPECT_FALSE(tab->facet_pane_visible());
    view().log_stream->search_svc->write()->facet_view_shown = true;
    frames(1);
    EXPECT_TRUE(tab->facet_pane_visible());
}

TEST_F(LogTab, StreamsThatCannotStartAreToldOncePerKindAndWithdrawnWhenTheyAreBack) {
    using namespace std::chrono_literals;
    open_pods();
    auto now = StreamNotices::Clock::time_point{} + std::chrono::hours(1);
    view().stream_clock = [&] { return now; };
    StreamStatus& status = *view().log_stream->stream_status;
    // The workspace polls every frame; a change wakes the window at once.
    auto after = [&](std::chrono::milliseconds d) {
        tab->poll_background(*ctx);
        now += d;
        tab->poll_background(*ctx);
    };
    auto texts = [&] {
        std::vector<std::string> out;
        for (const Toast& t : ctx->toasts.items()) out.push_back(t.text);
        return out;
    };
    const std::string down = "Failed to connect to kube.test port 6443: Connection refused";
    const std::string refused = "403 Forbidden: pods \"web-1\" is forbidden";

    // Two containers go down together: one notification for both, once it settled.
    status.failing("web-1/app", down);
    status.failing("web-1/side", down);
    after(999ms);
    EXPECT_TRUE(ctx->toasts.empty());
    after(1ms);
    ASSERT_EQ(texts(), std::vector<std::string>{"Failed to load 2 streams (web-1/app and web-1/side): " + down});
    EXPECT_EQ(ctx->toasts.items()[0].kind, ToastKind::Error);
    EXPECT_EQ(ctx->toasts.items()[0].duration, 10.0);

    // Their retries, every two seconds for a minute, tell nothing new.
    for (int i = 0; i < 30; ++i) {
        status.failing("web-1/app", down);
        status.failing("web-1/side", down);
        after(2000ms);
    }
    EXPECT_EQ(ctx->toasts.size(), 1u);

    // One reason changes: told for that container alone, and the first notice no longer names it.
    const uint64_t first = ctx->toasts.items()[0].id;
    status.failing("web-1/side", refused);
    after(1000ms);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Failed to load stream web-1/app: " + down,
                                                 "Failed to load stream web-1/side: " + refused}));
    EXPECT_EQ(ctx->toasts.items()[0].id, first);
    EXPECT_EQ(ctx->toasts.items()[0].kind, ToastKind::Error);

    // Both stream again: one notice says they are back, and none says they failed.
    status.running("web-1/app");
    status.running("web-1/side");
    after(1000ms);
    EXPECT_EQ(texts(), std::vector<std::string>{"2 streams are back (web-1/app and web-1/side)"});
    EXPECT_EQ(ctx->toasts.items()[0].kind, ToastKind::Success);

    // A credential that a server put into its reason is not shown. The stream that fails again is
    // no longer said to be back.
    secrets::remember("echoed-t0ken-in-a-reason");
    status.failing("web-1/app", "401 Unauthorized: Bearer echoed-t0ken-in-a-reason");
    after(1000ms);
    const std::vector<std::string> want = {"Stream web-1/side is back",
                                           "Failed to load stream web-1/app: 401 Unauthorized: Bearer [redacted]"};
    EXPECT_EQ(texts(), want);

    // A notification that timed out is not brought back by a change of its notice.
    ctx->toasts.clear();
    status.running("web-1/app");
    after(1000ms);
    EXPECT_EQ(texts(), std::vector<std::string>{"Stream web-1/app is back"});
}

TEST(LogViewTitle, PodLabels) {
    struct Case {
        std::vector<std::string> names;
        std::string want;
    };
    const Case cases[] = {
        {{"web-7d9f8c6b5-x2k4p"}, "web (x2k4p)"},
        {{"api-server-5c8d9-abcde"}, "api-server (abcde)"},
        {{"redis-0"}, "redis-0"},
        {{"nginx", "redis-0", "a-b-c"}, "nginx / redis-0 / a (c)"},
        {{"--"}, " ()"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        std::vector<PodData> pods;
        for (const auto& n : c.names) pods.push_back(pod(n, "ns", {}));
        EXPECT_EQ(LogView::pods_title(pods), c.want) << c.want;
    }
}

TEST_F(LogTab, FailedLoadLeavesAnEmptyTitledTab) {
    svc->fail_streams = "connection refused";
    LogCapture log;
    tab->load_k8s_logs(*ctx, request({pod("redis-0", "a", {"c"})}), {}, {});
    EXPECT_NE(log.text().find("warning Could not load log stream: connection refused"), std::string::npos);
    EXPECT_EQ(tab->title(), "redis-0");
    EXPECT_FALSE(view().log_stream);
    EXPECT_FALSE(tab->facet_view().search_svc);
    frames(2);
    EXPECT_FALSE(tab->facet_pane_visible());
}

TEST_F(LogTab, FileLoadTitleAndSeparator) {
    struct Case {
        std::string path;
        std::string title;
    };
    const Case cases[] = {
        {"/var/log/app.log", "app.log"},
        {"/var/log/", "File"},
        {"/var/log/..", "File"},
        {std::string("/tmp/\xff\xfe.log"), "File"},
    };
    ctx->config->column_separator = ColumnSeparatorConfig{SeparatorType::Pipe, 2};
    for (const auto& c : cases) {
        LogViewWrapper t(*ctx);
        t.load_file_logs({}, c.path, {}, *ctx);
        EXPECT_EQ(t.title(), c.title) << c.path;
        EXPECT_EQ(svc->file_calls.back().path, c.path);
        EXPECT_EQ(svc->file_calls.back().separator, (ColumnSeparatorConfig{SeparatorType::Pipe, 2}));
    }
    ctx->config->column_separator.reset();
    tab->load_file_logs({}, "/x.log", {}, *ctx);
    EXPECT_EQ(svc->file_calls.back().separator, ColumnSeparatorConfig::default_());
    // A file without a saved header keeps the default columns; a file tab's hover text is its title.
    EXPECT_EQ(view().columns.size(), 7u);
    EXPECT_EQ(tab->details(), RichText::plain("x.log"));
}

TEST_F(LogTab, SavedHeaderRestoresColumnsAndAnnouncesBookmarks) {
    svc->file_columns = std::vector<SavedColumnMetadata>{
        {"Timestamp", LogColumn::Timestamp(), false, false, true},
        {"Level", LogColumn::Custom("Level"), true, true, false},
    };
    svc->file_bookmarks = std::vector<uint64_t>{};
    LogCapture log;
    tab->load_file_logs({}, "/saved.log", {}, *ctx);
    EXPECT_NE(log.text().find("info Restored 5 columns from saved log file"), std::string::npos);
    EXPECT_NE(log.text().find("info Will restore 0 bookmarks once file is loaded"), std::string::npos);
    const auto& cols = view().columns;
    ASSERT_EQ(cols.size(), 5u);
    EXPECT_EQ(cols[0].kind, LogColumn::Actions());
    EXPECT_EQ(cols[1].kind, LogColumn::Line());
    EXPECT_EQ(cols[2].kind, LogColumn::Matches());
    EXPECT_EQ(cols[3].name, "Timestamp");
    EXPECT_TRUE(cols[3].visible);
    EXPECT_EQ(cols[4].kind, LogColumn::Custom("Level"));
    EXPECT_TRUE(cols[4].is_default);
    EXPECT_TRUE(cols[4].facet);
    EXPECT_FALSE(cols[4].visible);
    EXPECT_EQ(cols[4].width.size, 100.0f);

    // The empty pending list goes with the first stored line.
    ASSERT_TRUE(view().pending_bookmarks);
    frames(2);
    EXPECT_TRUE(view().pending_bookmarks);
    svc->send("first");
    ASSERT_TRUE(svc->wait_for_lines(1));
    frames(1);
    EXPECT_FALSE(view().pending_bookmarks);
}

TEST_F(LogTab, KeysScrollByPageAndLineAndStopFollowing) {
    open_pods(1000);
    // Following: the newest line is in view.
    EXPECT_EQ(view().last_visible_row, 999u);
    const size_t page = view().last_visible_row - view().first_visible_row;
    ASSERT_GT(page, 10u);

    point_at_table();
    ui.press(Key::PageUp);
    frames(1);
    EXPECT_FALSE(view().follow_bottom);
    frames(1);
    EXPECT_EQ(view().first_visible_row, 999 - page - page);
    // Once more, so that paging down is not held back by the end of the list.
    const size_t page2 = view().last_visible_row - view().first_visible_row;
    ui.press(Key::PageUp);
    frames(2);
    const size_t first = view().first_visible_row;
    EXPECT_EQ(first, 999 - page - page - page2);

    ui.press(Key::Up);
    frames(2);
    EXPECT_EQ(view().first_visible_row, first - 1);
    ui.press(Key::Down);
    frames(2);
    EXPECT_EQ(view().first_visible_row, first);
    const size_t last = view().last_visible_row;
    ui.press(Key::PageDown);
    frames(2);
    EXPECT_EQ(view().first_visible_row, last);

    // Nothing happens with the pointer elsewhere.
    ui.mouse_leave();
    ui.press(Key::PageUp);
    frames(2);
    EXPECT_EQ(view().first_visible_row, last);
}

TEST(LogViewKeys, RowsOfEachKey) {
    UiHarness ui({.fonts = false});
    AppCtx ctx(nullptr, nullptr);
    auto [tx, rx] = unbounded_channel<LogViewMsg>();
    LogView view(ctx, tx);
    struct Case {
        Key key;
        size_t first, last, count;
        std::optional<size_t> want;
    };
    const Case cases[] = {
        {Key::PageUp, 400, 440, 1000, 360}, {Key::PageDown, 400, 440, 1000, 440},
        {Key::Up, 400, 440, 1000, 399},     {Key::Down, 400, 440, 1000, 401},
        {Key::PageUp, 10, 40, 1000, 0},     {Key::PageDown, 960, 999, 1000, std::nullopt},
        {Key::Down, 960, 999, 1000, std::nullopt}, {Key::Up, 0, 30, 1000, std::nullopt},
        {Key::PageUp, 0, 0, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        view.first_visible_row = c.first;
        view.last_visible_row = c.last;
        view.follow_bottom = true;
        ui.press(c.key);
        KeyRequests got;
        ui.frame([&] { got = view.handle_keys(true, c.count); });
        ASSERT_EQ(got.scroll.has_value(), c.want.has_value()) << keys::key_name(c.key) << " " << c.first;
        if (c.want) {
            EXPECT_EQ(got.scroll->row, *c.want) << keys::key_name(c.key) << " " << c.first;
            EXPECT_FALSE(got.scroll->mark_target);
            EXPECT_FALSE(view.follow_bottom);
        } else {
            EXPECT_TRUE(view.follow_bottom);
        }
    }
    // Ctrl+F and Ctrl+S become requests for the toolbar.
    ui.press(Key::F, keys::Mods::ctrl_only());
    KeyRequests got;
    ui.frame([&] { got = view.handle_keys(true, 0); });
    EXPECT_TRUE(got.focus_search);
    ui.press(Key::S, keys::Mods::ctrl_only());
    ui.frame([&] { got = view.handle_keys(true, 0); });
    EXPECT_TRUE(got.save);
    ui.press(Key::S, keys::Mods::ctrl_only());
    ui.frame([&] { got = view.handle_keys(false, 0); });
    EXPECT_FALSE(got.save);
}

TEST_F(LogTab, FollowModeKeepsTheNewestLineInViewUntilTheWheelMoves) {
    open_pods(200);
    EXPECT_EQ(view().last_visible_row, 199u);
    for (size_t i = 200; i < 260; ++i) svc->send(fmt::format("line {}", i));
    ASSERT_TRUE(svc->wait_for_lines(260));
    frames(1);
    EXPECT_EQ(view().last_visible_row, 259u);

    // The wheel over the view stops following; new lines no longer move the view.
    point_at_table();
    ui.wheel(2.0f);
    frames(2);
    EXPECT_FALSE(view().follow_bottom);
    const size_t first = view().first_visible_row;
    EXPECT_LT(view().last_visible_row, 259u);
    for (size_t i = 260; i < 300; ++i) svc->send(fmt::format("line {}", i));
    ASSERT_TRUE(svc->wait_for_lines(300));
    frames(2);
    EXPECT_EQ(view().first_visible_row, first);

    // Switching "Scroll to bottom" on jumps to the end in the same frame.
    view().follow_bottom = true;
    view().scroll_to_bottom_request = true;
    frames(1);
    EXPECT_EQ(view().last_visible_row, 299u);
    EXPECT_FALSE(view().scroll_to_bottom_request);
}

// The wheel and the paging keys over a pop-up of the view (a toolbar menu, a cell's menu) act on
// the pop-up only: the table stays where it is and keeps following the newest line.
TEST_F(LogTab, WheelAndKeysOverAPopUpLeaveTheTableAndFollowing) {
    open_pods(200);
    // The start of the text in a row's last cell (Content).
    auto content_cell = [&] {
        const size_t row = view().first_visible_row + 5;
        size_t column = 0;
        while (view().table.cell_rect(row, column + 1)) ++column;
        const std::optional<util::Area> a = view().table.cell_rect(row, column);
        return a ? ImVec2(a->min.x + 8.0f, (a->min.y + a->max.y) / 2) : ImVec2(-1.0f, -1.0f);
    };
    struct Case {
        const char* what;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"column chooser", [&] { ASSERT_TRUE(click("toolbar/select_columns")); }},
        {"saved searches", [&] { ASSERT_TRUE(click("toolbar/saved_searches")); }},
        {"a cell's menu",
         [&] {
             ui.click(content_cell(), 1);
             frames(2);
         }},
    };
    size_t sent = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        frames(1);  // a pop-up takes its size in its second frame
        ASSERT_FALSE(GImGui->OpenPopupStack.empty());
        ui.mouse_move(GImGui->OpenPopupStack.back().Window->Rect().GetCenter());
        frames(1);
        for (int i = 0; i < 2; ++i) {
            ui.wheel(1.0f);
            frames(1);
        }
        ui.press(Key::PageUp);
        frames(1);
        EXPECT_TRUE(view().follow_bottom);
        for (size_t end = sent + 20; sent < end; ++sent) svc->send(fmt::format("line {}", sent));
        ASSERT_TRUE(svc->wait_for_lines(sent));
        frames(2);
        EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
        ui.press(Key::Escape);
        frames(2);
        EXPECT_EQ(view().last_visible_row, sent - 1);
    }
}

TEST_F(LogTab, ShowInLogMarksTheTargetLineOnce) {
    open_pods(1000);
    LineRequest req;
    {
        auto all = view().log_stream->all_lines->read();
        req = LineRequest{(*all)[100].id(), (*all)[100].index(), LineRequestKind::ShowInLog};
    }
    // As the bookmarks window hands it over.
    view().bookmarks.line_request = req;
    frames(1);
    EXPECT_FALSE(view().follow_bottom);
    EXPECT_FALSE(view().bookmarks.line_request);
    EXPECT_EQ(view().table.target_line, 100u);
    EXPECT_TRUE(view().table.target_line_since);
    frames(1);
    EXPECT_LE(view().first_visible_row, 100u);
    EXPECT_GE(view().last_visible_row, 100u);

    // The request ran once: scrolling away afterwards is not undone by it.
    point_at_table();
    ui.press(Key::PageDown);
    frames(1);
    ui.press(Key::PageDown);
    frames(3);
    EXPECT_GT(view().first_visible_row, 100u);

    // A request from a search window is taken the same way, also when no window draws again.
    view().findings.line_request = LineRequest{req.line_id, req.position, LineRequestKind::ShowDetails};
    frames(1);
    EXPECT_FALSE(view().findings.line_request);
    EXPECT_TRUE(view().detail_view.open);
    EXPECT_EQ(view().detail_view.start_row, 100u);
    ASSERT_TRUE(view().detail_view.data);
    EXPECT_EQ(view().detail_view.data->lines.size(), 100u);
    view().detail_view.open = false;
    frames(2);
    EXPECT_FALSE(view().detail_view.open);

    // Escape closes the detail window.
    view().detail_view.open = true;
    ui.press(Key::Escape);
    frames(1);
    EXPECT_FALSE(view().detail_view.open);
}

TEST_F(LogTab, ALineHiddenByTheFiltersCannotBeShown) {
    tab->load_k8s_logs(*ctx, request({pod("web-1-a", "shop", {"app"})}), {}, {});
    ASSERT_TRUE(view().log_stream);
    for (int i = 0; i < 6; ++i) svc->send(fmt::format("line {}", i), FieldSet::make(Json{{"Pod", i % 2 ? "b" : "a"}}));
    ASSERT_TRUE(svc->wait_for_lines(6));
    LineRequest req;
    {
        auto all = view().log_stream->all_lines->read();
        req = LineRequest{(*all)[1].id(), (*all)[1].index(), LineRequestKind::ShowInLog};
    }
    FacetFilters filters;
    filters.set("Pod", "b", FilterMode::Exclude);
    view().log_stream->search_svc->read()->sender().apply_facet_filters(filters);
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] {
        return view().log_stream->search_svc->read()->filters_active &&
               view().log_stream->filtered_lines->read()->size() == 3;
    }));
    frames(2);
    view().bookmarks.line_request = req;
    frames(1);
    ASSERT_EQ(ctx->toasts.size(), 1u);
    EXPECT_EQ(ctx->toasts.items()[0].text,
              "The line cannot be selected. Make sure the log is not filtered and then try again.");
    EXPECT_EQ(ctx->toasts.items()[0].duration, 10.0);
    EXPECT_FALSE(view().table.target_line_since);
}

// After "Clear log data" a bookmark's line is in no store: its "Show in log" and a click on its
// text, in the bookmarks window, are refused with the reason, and nothing scrolls.
TEST_F(LogTab, ABookmarkAfterClearCannotBeShown) {
    open_pods(20);
    {
        auto all = view().log_stream->all_lines->read();
        view().bookmarks.toogle_bookmark(all->at(7));
    }
    view().bookmarks.open = true;
    frames(2);
    ASSERT_TRUE(click("toolbar/clear"));
    ASSERT_EQ(LogView::get_row_count(view().log_stream), 0u);
    frames(2);
    const auto request_from_window = [&](size_t column, LineRequestKind kind) {
        const std::optional<util::Area> cell = view().bookmarks_table.cell_rect(0, column);
        if (!cell) return false;
        const float y = (cell->min.y + cell->max.y) / 2;
        // The Actions cell holds "Show in log" first, "Delete bookmark" after it.
        for (float x = cell->min.x + 2; x < cell->max.x; x += 3) {
            ctx->toasts.clear();
            ui.click(ImVec2(x, y));
            bool asked = false;
            for (int f = 0; f < 2; ++f) {
                frames(1);
                asked = asked || (view().line_request && view().line_request->kind == kind);
            }
            if (asked) return true;
        }
        return false;
    };
    const std::pair<size_t, LineRequestKind> cases[] = {{0, LineRequestKind::ShowInLog},
                                                        {3, LineRequestKind::ShowDetails}};
    for (const auto& [column, kind] : cases) {
        SCOPED_TRACE(column);
        ASSERT_TRUE(request_from_window(column, kind));
        ASSERT_EQ(ctx->toasts.size(), 1u);
        EXPECT_EQ(ctx->toasts.items()[0].kind, ToastKind::Warning);
        EXPECT_EQ(ctx->toasts.items()[0].text,
                  "The line cannot be selected. Make sure the log is not filtered and then try again.");
        EXPECT_EQ(ctx->toasts.items()[0].duration, 10.0);
        EXPECT_TRUE(view().bookmarks.contains(view().bookmarks.lines[0]->id()));
        EXPECT_FALSE(view().table.target_line_since);
        EXPECT_FALSE(view().detail_view.open);
    }
}

TEST_F(LogTab, LineNumbersToggleBookmarks) {
    open_pods(50);
    const size_t row = view().last_visible_row - 2;
    const auto cell = view().table.cell_rect(row, 0);  // Line is the first shown column
    ASSERT_TRUE(cell);
    const ImVec2 at((cell->min.x + cell->max.x) / 2, (cell->min.y + cell->max.y) / 2);
    uint64_t id = 0;
    {
        auto all = view().log_stream->all_lines->read();
        id = (*all)[row].id();
    }
    ui.click(ImVec2(cell->min.x + 8, at.y));
    frames(2);
    EXPECT_TRUE(view().bookmarks.ids.contains(id));
    ASSERT_EQ(view().bookmarks.lines.size(), 1u);
    EXPECT_EQ(view().bookmarks.lines[0]->id(), id);

    ui.click(ImVec2(cell->min.x + 8, at.y));
    frames(2);
    EXPECT_FALSE(view().bookmarks.ids.contains(id));
    EXPECT_TRUE(view().bookmarks.lines.empty());

    // A text cell opens the detail window at its row.
    const auto text_cell = view().table.cell_rect(row, 2);  // Line, Matches, Content
    ASSERT_TRUE(text_cell);
    ui.click(ImVec2(text_cell->min.x + 10, at.y));
    frames(2);
    EXPECT_TRUE(view().detail_view.open);
    EXPECT_EQ(view().detail_view.start_row, row);
}

TEST_F(LogTab, SavedBookmarksArePositionsInTheAllLinesStore) {
    svc->file_bookmarks = std::vector<uint64_t>{1, 3, 10};
    tab->load_file_logs({}, "/saved.log", {}, *ctx);
    ASSERT_TRUE(view().log_stream);
    // Filters in force before the first line: the table shows the filtered store.
    FacetFilters filters;
    filters.set("Pod", "b", FilterMode::Exclude);
    view().log_stream->search_svc->read()->sender().apply_facet_filters(filters);
    for (int i = 0; i < 6; ++i) svc->send(fmt::format("line {}", i), FieldSet::make(Json{{"Pod", i % 2 ? "b" : "a"}}));
    ASSERT_TRUE(svc->wait_for_lines(6));
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return view().log_stream->filtered_lines->read()->size() == 3; }));

    LogCapture log;
    frames(1);
    EXPECT_NE(log.text().find("info Restored 2 bookmarks (1 remaining, log has 6 lines)"), std::string::npos);
    std::vector<std::string> marked;
    for (const auto& l : view().bookmarks.lines) marked.emplace_back(l->content());
    EXPECT_EQ(marked, (std::vector<std::string>{"line 1", "line 3"}));
    EXPECT_EQ(view().pending_bookmarks, (std::vector<uint64_t>{10}));

    // The rest follows as its line arrives; a position already bookmarked is not counted again.
    view().pending_bookmarks->push_back(1);
    for (int i = 6; i < 12; ++i) svc->send(fmt::format("line {}", i), FieldSet::make(Json{{"Pod", "a"}}));
    ASSERT_TRUE(svc->wait_for_lines(12));
    frames(1);
    EXPECT_NE(log.text().find("info Restored 1 bookmarks (0 remaining, log has 12 lines)"), std::string::npos);
    EXPECT_FALSE(view().pending_bookmarks);
    EXPECT_EQ(view().bookmarks.lines.size(), 3u);
}

TEST_F(LogTab, ClosingGivesTheSubscriptionBackAtOnce) {
    open_pods(10);
    const uint64_t id = view().subscription.id;
    LogCapture log;
    tab->on_close(*ctx);
    EXPECT_NE(log.text().find("info Closing log view"), std::string::npos);
    EXPECT_FALSE(ctx->subscribers.contains(id));
    tab.reset();
    ctx->publish(AppMsg::Quit{});
    EXPECT_EQ(log.text().find("Removed inactive subscribers"), std::string::npos);
}

CustomColumnConfig level_set(std::string regex) {
    CustomColumnConfig c;
    c.name = "levels";
    c.regex = std::move(regex);
    c.version = 1;
    c.column_data = {
        CustomColumnData::from(ColumnDef::actions(true)),   CustomColumnData::from(ColumnDef::line(true)),
        CustomColumnData::from(ColumnDef::matches(true)),   CustomColumnData::from(ColumnDef::timestamp(false)),
        CustomColumnData::from(ColumnDef::pod()),           CustomColumnData::from(ColumnDef::container()),
        {LogColumn::Custom("Level"), true, true, false, "Level", {}},
        {LogColumn::Custom("Message"), false, std::nullopt, true, "Message", {}},
    };
    return c;
}

TEST_F(LogTab, ApplyingAColumnSetRebuildsColumnsAndReachesFacetsAndPipeline) {
    // Without a pipeline nothing changes.
    view().apply_column_config(level_set("level=(?P<Level>\\w+)"));
    EXPECT_EQ(view().columns.size(), 7u);

    open_pods(3);
    view().column_chooser_columns = view().columns;
    view().apply_column_config(level_set("level=(?P<Level>\\w+)"));
    const auto& cols = view().columns;
    ASSERT_EQ(cols.size(), 8u);
    const LogColumn kinds[] = {LogColumn::Actions(),      LogColumn::Line(),          LogColumn::Matches(),
                               LogColumn::Timestamp(),    LogColumn::Custom("Pod"),   LogColumn::Custom("Container"),
                               LogColumn::Custom("Level"), LogColumn::Custom("Message")};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(cols[i].kind, kinds[i]) << i;
    EXPECT_FALSE(cols[3].visible);
    EXPECT_EQ(cols[6].width.size, 80.0f);
    EXPECT_TRUE(cols[6].facet);
    EXPECT_TRUE(cols[7].is_default);
    EXPECT_EQ(view().column_chooser_columns->size(), 8u);
    EXPECT_TRUE(view().table.reset_column_widths);

    // The facet pane, once shown, takes the set; the pipeline extracts and counts the column.
    view().log_stream->search_svc->write()->facet_view_shown = true;
    frames(2);
    EXPECT_EQ(tab->facet_view().facet_columns, (std::unordered_map<std::string, std::string>{
                                                   {"Pod", "Pod"}, {"Container", "Container"}, {"Level", "Level"}}));
    svc->send("level=warn something");
    ASSERT_TRUE(svc->wait_for_lines(4));
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] {
        auto svc_read = view().log_stream->search_svc->read();
        auto facets = svc_read->facet_data.read();
        auto it = facets->facets.find("Level");
        return it != facets->facets.end() && it->second.contains("warn");
    }));
    frames(1);
}

TEST_F(LogTab, AColumnSetWithABrokenPatternStillChangesTheColumns) {
    open_pods(1);
    LogCapture log;
    view().apply_column_config(level_set("(unclosed"));
    EXPECT_EQ(view().columns.size(), 8u);
    EXPECT_NE(log.text().find("invalid pattern"), std::string::npos);
    frames(2);
}

TEST_F(LogTab, ColumnSetActions) {
    ctx->config->custom_column_config = std::map<std::string, CustomColumnConfig>{{"k1", level_set("x")}};
    view().carry_out_column_set_action({CustomColumnAction::Delete{"k1"}}, *ctx);
    EXPECT_TRUE(ctx->config->custom_column_config->empty());
    view().carry_out_column_set_action({CustomColumnAction::Delete{"gone"}}, *ctx);
    ASSERT_EQ(ctx->toasts.size(), 2u);
    EXPECT_EQ(ctx->toasts.items()[1].text, "Column set deleted");
    ctx->config->custom_column_config.reset();
    view().carry_out_column_set_action({CustomColumnAction::Delete{"k1"}}, *ctx);
    EXPECT_EQ(ctx->toasts.size(), 2u);

    // A version-0 set opens in the editor with Timestamp, Pod and Container in place.
    CustomColumnConfig old;
    old.name = "old";
    old.column_data = {CustomColumnData::from(ColumnDef::actions(true)), CustomColumnData::from(ColumnDef::line(true)),
                       CustomColumnData::from(ColumnDef::matches(true)), CustomColumnData::from(ColumnDef::content(true))};
    view().carry_out_column_set_action({CustomColumnAction::Edit{"k2", old}}, *ctx);
    const auto& ed = view().custom_columns_view;
    EXPECT_TRUE(ed.open);
    EXPECT_EQ(ed.edit_id, "k2");
    EXPECT_EQ(ed.config.version, 1);
    ASSERT_EQ(ed.config.column_data.size(), 7u);
    EXPECT_EQ(ed.config.column_data[3].ty, LogColumn::Timestamp());
    EXPECT_EQ(ed.config.column_data[4].ty, LogColumn::Custom("Pod"));
    EXPECT_EQ(ed.config.column_data[5].ty, LogColumn::Custom("Container"));
}

TEST_F(LogTab, SearchesFromThePanelAndTheWindowsAndClearing) {
    open_pods(5);
    SavedSearch saved = config::default_saved_searches()[1];
    view().add_saved_search(saved);
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] {
        auto s = view().log_stream->search_svc->read();
        return s->searches.size() == 1 && s->searches[0]->name() == saved.name;
    }));
    SearchPtr live = view().log_stream->search_svc->read()->searches[0];
    EXPECT_NE(live->id(), saved.id);

    // "Add to saved searches" in a search window.
    const size_t before = ctx->config->saved_searches.size();
    view().findings.add_to_saved = live;
    frames(1);
    EXPECT_FALSE(view().findings.add_to_saved);
    ASSERT_EQ(ctx->config->saved_searches.size(), before + 1);
    EXPECT_EQ(ctx->config->saved_searches.back().name, saved.name);
    EXPECT_FALSE(ctx->config->saved_searches.back().default_);
    EXPECT_EQ(ctx->toasts.items().back().text, "Added to saved searches");

    view().carry_out_clear();
    EXPECT_EQ(LogView::get_row_count(view().log_stream), 0u);
    frames(2);  // an empty store shows the busy spinner
    svc->send("after clear");
    ASSERT_TRUE(svc->wait_for_lines(1));
    frames(2);
    EXPECT_EQ(view().last_visible_row, 0u);
    EXPECT_EQ(view().table.first_visible_row, 0u);
}

// What stands in the table's place while the shown store is empty, step by step through a file
// tab's life: the spinner only while loading; why the file cannot be read (in the error colour),
// also above the lines once there are some; that there are no lines once the file was read to its
// end or the tab was cleared; and that the facet filters hide every line.
TEST_F(LogTab, AnEmptyTabSaysWhyOrThatItHasNoLinesAndSpinsOnlyWhileLoading) {
    tab->load_file_logs({}, "/logs/app.log", {}, *ctx);
    ASSERT_TRUE(view().log_stream);
    StreamStatus& status = *view().log_stream->stream_status;
    const ImU32 error = corvane::testing::im_color(style::current().visuals.error_fg_color);
    // The colours of the glyphs drawn in a named place; none when it was not drawn.
    auto glyph_colours = [&](std::string_view name) {
        std::set<ImU32> out;
        if (auto a = item_probe::find(name)) {
            for (const auto& g : ui.seen_glyphs(a->min, a->max)) out.insert(g.colour);
        }
        return out;
    };
    const std::string why = "Could not open /logs/app.log: Permission denied";

    frames(2);
    EXPECT_EQ(view().empty_tab(false), LogView::EmptyTab::Loading);
    EXPECT_TRUE(shown("log_view/empty"));
    EXPECT_TRUE(glyph_colours("log_view/empty").empty()) << "the spinner draws no text";

    status.file_failing("/logs/app.log", why);
    frames(1);
    EXPECT_EQ(view().empty_tab(false), LogView::EmptyTab::Failed);
    EXPECT_EQ(view().source_failures, std::vector<std::string>{why});
    EXPECT_EQ(glyph_colours("log_view/empty"), std::set<ImU32>{error});

    status.running("/logs/app.log");
    frames(1);
    EXPECT_EQ(view().empty_tab(false), LogView::EmptyTab::Loading);

    status.ended_without_lines();
    frames(1);
    EXPECT_EQ(view().empty_tab(false), LogView::EmptyTab::NoLines);
    const auto no_lines = glyph_colours("log_view/empty");
    ASSERT_EQ(no_lines.size(), 1u);
    EXPECT_NE(*no_lines.begin(), error);

    svc->send("a line");
    ASSERT_TRUE(svc->wait_for_lines(1));
    frames(2);
    EXPECT_FALSE(shown("log_view/empty"));
    EXPECT_FALSE(shown("log_view/failure"));
    status.file_failing("/logs/app.log", "Could not read /logs/app.log: Input/output error");
    frames(1);
    EXPECT_EQ(glyph_colours("log_view/failure"), std::set<ImU32>{error}) << "said above the lines";
    status.running("/logs/app.log");
    frames(1);
    EXPECT_FALSE(shown("log_view/failure"));

    FacetFilters hide_all;
    hide_all.set("Pod", "none", FilterMode::Include);
    view().log_stream->search_svc->read()->sender().apply_facet_filters(hide_all);
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return view().log_stream->search_svc->read()->filters_active; }));
    frames(1);
    EXPECT_EQ(view().empty_tab(true), LogView::EmptyTab::Filtered);
    EXPECT_TRUE(shown("log_view/empty"));
    FacetFilters none = hide_all;
    none.set("Pod", "none", FilterMode::Neutral);
    view().log_stream->search_svc->read()->sender().apply_facet_filters(none);
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return !view().log_stream->search_svc->read()->filters_active; }));

    view().carry_out_clear();
    frames(1);
    EXPECT_EQ(view().empty_tab(false), LogView::EmptyTab::NoLines);
    EXPECT_EQ(glyph_colours("log_view/empty"), no_lines);
}

// The start of a line shown before its end arrived, bookmarked and open in the detail window; then
// the whole line takes its place, where it sorts: the bookmark and the window follow it.
TEST_F(LogTab, ABookmarkedLineThatTheWholeLineReplacesStaysBookmarkedAndShownInDetail) {
    struct Case {
        const char* what;
        std::string first, start, whole;
        size_t start_row, whole_row;
    };
    const Case cases[] = {
        {"at the end", "first", "partial", "partial and its end", 1, 1},
        {"a start without its time stamp sorts last, the whole line first", "2024-05-01T10:00:10.000000000Z first",
         "2024-05-01T10:0", "2024-05-01T10:00:05.000000000Z partial and its end", 1, 0},
    };
    bool fresh = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!std::exchange(fresh, false)) {
            TearDown();
            SetUp();
        }
        open_pods({c.first, c.start});
        LogDataPtr start = view().log_stream->all_lines->read()->at(c.start_row);
        ASSERT_EQ(start->raw_content(), c.start);
        view().bookmarks.toogle_bookmark(start);
        view().findings.line_request = LineRequest{start->id(), start->index(), LineRequestKind::ShowDetails};
        frames(2);
        ASSERT_TRUE(view().detail_view.data);
        EXPECT_EQ(view().detail_view.data->lines.front().get(), start.get());

        (void)svc->streams.back()->lines.send(WorkerMsg::replace_last(1));
        svc->send(c.whole);
        ASSERT_TRUE(FakeKubeSvc::wait_until([&] {
            return view().log_stream->all_lines->read()->at(c.whole_row)->content() == "partial and its end";
        }));
        frames(1);
        const LogDataPtr whole = view().log_stream->all_lines->read()->at(c.whole_row);
        ASSERT_EQ(view().bookmarks.lines.size(), 1u);
        EXPECT_EQ(view().bookmarks.lines[0]->content(), "partial and its end");
        EXPECT_EQ(view().bookmarks.lines[0].get(), whole.get());
        EXPECT_TRUE(view().bookmarks.contains(start->id()));
        EXPECT_EQ(LogView::get_row_count(view().log_stream), 2u);

        // The detail window shows the whole line, and asking for more rows starts where it stands.
        ASSERT_TRUE(view().detail_view.data);
        EXPECT_EQ(view().detail_view.data->lines.front().get(), whole.get());
        EXPECT_NE(view().detail_view.data->text.find("partial and its end"), std::string::npos);
        EXPECT_EQ(view().detail_view.start_row, c.whole_row);
        view().detail_view.set_detail_log_data(view().log_stream->all_lines->read()->all(), view().columns,
                                               ColumnSeparatorConfig{});
        EXPECT_EQ(view().detail_view.data->lines.front().get(), whole.get());
    }
}

// Fifty streams of a pod tab fail for one reason while lines are shown: a first failure, mended or
// not at the next try, does not move the table; once they last, one line above the table says so,
// the table keeps its rows, and the tooltip names every stream. More reasons than the block's lines
// fold into its last line. Streams that run again empty it.
TEST_F(LogTab, FailingStreamsTakeAFewLinesAboveTheTableOnceTheyLast) {
    open_pods(400);
    StreamStatus& status = *view().log_stream->stream_status;
    const std::string reason = "Failed to connect to kube.test port 6443: Connection refused";
    auto source = [](int i) { return fmt::format("web-{:02}/app", i); };
    frames(2);
    // Following the newest line, a table that gives room to something above it loses its first row.
    const size_t first_before = view().first_visible_row;
    const size_t rows_before = view().last_visible_row - first_before;

    for (int i = 0; i < 50; ++i) status.failing(source(i), reason);
    frames(2);
    EXPECT_FALSE(shown("log_view/failure")) << "a first failure may be mended at the retry";
    EXPECT_EQ(view().first_visible_row, first_before);

    for (int i = 0; i < 50; ++i) status.failing(source(i), reason);
    frames(2);
    ASSERT_TRUE(shown("log_view/failure"));
    EXPECT_EQ(view().failure_block,
              std::vector<std::string>{
                  "Failed to load 50 streams (web-00/app, web-01/app, web-02/app and 47 more): " + reason});
    const util::Area block = *item_probe::find("log_view/failure");
    EXPECT_LT(block.max.y - block.min.y, 2.0f * ImGui::GetTextLineHeightWithSpacing());
    ASSERT_EQ(view().failure_details.size(), 1u);
    EXPECT_NE(view().failure_details[0].find("web-39/app and 10 more"), std::string::npos) << view().failure_details[0];
    const size_t rows_with_block = view().last_visible_row - view().first_visible_row;
    EXPECT_GE(rows_with_block + 2, rows_before) << "the table keeps its rows";
    EXPECT_EQ(view().last_visible_row, 399u) << "and still shows the newest line";

    // Five more reasons: two lines of reasons, the rest folded into the third.
    for (int r = 0; r < 5; ++r) {
        for (int k = 0; k < 2; ++k) status.failing(fmt::format("db-{}/db", r), fmt::format("reason {}", r));
    }
    frames(2);
    ASSERT_EQ(view().failure_block.size(), LogView::kFailureBlockLines);
    EXPECT_EQ(view().failure_block.back(), "and 4 more reasons, for 4 streams");
    const util::Area three = *item_probe::find("log_view/failure");
    EXPECT_LT(three.max.y - three.min.y, 4.0f * ImGui::GetTextLineHeightWithSpacing());

    // Forty kinds of fifty streams each: the tooltip tells as many as the window has room for and
    // counts the rest; it never runs past the window.
    for (int r = 0; r < 40; ++r) {
        for (int i = 0; i < 50; ++i) {
            for (int k = 0; k < 2; ++k) status.failing(fmt::format("k{:02}-{:02}/app", r, i), fmt::format("kind {}", r));
        }
    }
    frames(2);
    ASSERT_EQ(view().failure_details.size(), 46u);
    ui.mouse_move(center(*item_probe::find("log_view/failure")));
    frames(3);
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->Active);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    EXPECT_GE(tooltip->Pos.y, viewport->Pos.y);
    EXPECT_LE(tooltip->Pos.y + tooltip->Size.y, viewport->Pos.y + viewport->Size.y);
    EXPECT_GT(tooltip->Size.y, viewport->Size.y / 3) << "it uses the room it has";
    ui.mouse_move(ImVec2(600, 500));
    for (int r = 0; r < 40; ++r) {
        for (int i = 0; i < 50; ++i) status.running(fmt::format("k{:02}-{:02}/app", r, i));
    }

    for (int i = 0; i < 50; ++i) status.running(source(i));
    for (int r = 0; r < 5; ++r) status.running(fmt::format("db-{}/db", r));
    frames(2);
    EXPECT_FALSE(shown("log_view/failure"));
    EXPECT_EQ(view().first_visible_row, first_before) << "the table is back as it was";
}

TEST_F(LogTab, ContextMenuOpensTheEditorOnTheLine) {
    open_pods(2);
    LogDataPtr line;
    {
        auto all = view().log_stream->all_lines->read();
        line = all->at(1);
    }
    view().table.context_menu_action = ContextMenuAction{ContextMenuAction::Kind::ConfigureCustomColumns, line};
    frames(1);
    const auto& ed = view().custom_columns_view;
    EXPECT_TRUE(ed.open);
    EXPECT_EQ(ed.log_line, "line 1");
    EXPECT_FALSE(ed.edit_id);
    EXPECT_EQ(ed.config.version, 1);
    EXPECT_FALSE(view().table.context_menu_action);
}

TEST(LogViewTimeline, AClickedMinuteScrollsToItsFirstOwnTimestampedLine) {
    LineList list;
    const Timestamp t0 = from_nanos(int64_t(1'714'557'600) * 1'000'000'000);  // a whole minute
    list.push_back(LogData::from_text(1, "no stamp"));
    list.push_back(LogData::from_text(2, "a", {}, t0 + std::chrono::seconds(30)));
    list.push_back(LogData::from_text(3, "b", {}, t0 + std::chrono::seconds(61)));
    list.push_back(LogData::from_text(4, "c", {}, t0 + std::chrono::seconds(62)));
    const int64_t minute = 1'714'557'600;
    EXPECT_EQ(LogView::scroll_to_minute(list, minute), (ScrollRequest{1, false}));
    EXPECT_EQ(LogView::scroll_to_minute(list, minute + 60), (ScrollRequest{2, false}));
    EXPECT_FALSE(LogView::scroll_to_minute(list, minute + 120));

    // A line request looks at its remembered position first, then searches.
    EXPECT_EQ(LogView::find_line(list, LineRequest{3, 2, LineRequestKind::ShowInLog}), 2u);
    EXPECT_EQ(LogView::find_line(list, LineRequest{3, 0, LineRequestKind::ShowInLog}), 2u);
    EXPECT_EQ(LogView::find_line(list, LineRequest{3, 99, LineRequestKind::ShowInLog}), 2u);
    EXPECT_FALSE(LogView::find_line(list, LineRequest{9, 0, LineRequestKind::ShowInLog}));
}

}  // namespace
