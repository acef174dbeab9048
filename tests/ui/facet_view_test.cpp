// The facet pane: its rows (filter, sort, counts), the filters each toggle hands to the processing
// task, and, over a real pipeline, the filtered store the log view then shows.
#include <gtest/gtest.h>
#include <imgui.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ui/shell/app_view.hpp"
#include "ui/log_tab/facet_view.hpp"
#include "fake_kube_svc.hpp"
#include "log_tab_fixture.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "ui_harness.hpp"

using namespace corvane;
using corvane::testing::FakeKubeSvc;
using corvane::testing::UiHarness;

namespace {

using Rows = std::vector<std::pair<std::string, uint32_t>>;

ImVec2 centre(const util::Area& a) { return ImVec2((a.min.x + a.max.x) / 2.0f, (a.min.y + a.max.y) / 2.0f); }

Rows rows_of(const FacetView::DrawnTable& t) {
    Rows out;
    for (const auto& r : t.rows) out.emplace_back(r.value, r.count);
    return out;
}

const FacetView::DrawnTable* table(const FacetView& v, std::string_view key) {
    for (const auto& t : v.drawn)
        if (t.key == key) return &t;
    return nullptr;
}

const FacetView::DrawnRow* row(const FacetView& v, std::string_view key, std::string_view value) {
    const auto* t = table(v, key);
    if (t == nullptr) return nullptr;
    for (const auto& r : t->rows)
        if (r.value == value) return &r;
    return nullptr;
}

// ------------------------------------------------------------------------------- pure parts

TEST(FacetRows, FilterAndSort) {
    const std::map<std::string, uint32_t, std::less<>> values{
        {"a", 2}, {"B", 2}, {"c", 5}, {"zero", 0}, {"\xC3\x84pfel", 1}, {"web-1", 2}};
    struct Case {
        std::string filter;
        FacetSortState sort;
        Rows want;
    };
    const Case cases[] = {
        // Byte order: capitals first, "Ä" (0xC3 ...) last; a count of 0 is never listed.
        {"", {false, 0}, {{"B", 2}, {"a", 2}, {"c", 5}, {"web-1", 2}, {"\xC3\x84pfel", 1}}},
        {"", {true, 0}, {{"\xC3\x84pfel", 1}, {"web-1", 2}, {"c", 5}, {"a", 2}, {"B", 2}}},
        // Equal counts stay in ascending value order in both directions.
        {"", {true, 1}, {{"c", 5}, {"B", 2}, {"a", 2}, {"web-1", 2}, {"\xC3\x84pfel", 1}}},
        {"", {false, 1}, {{"\xC3\x84pfel", 1}, {"B", 2}, {"a", 2}, {"web-1", 2}, {"c", 5}}},
        {"b", {false, 0}, {{"B", 2}, {"web-1", 2}}},
        {"WEB", {false, 0}, {{"web-1", 2}}},
        {"\xC3\xA4", {false, 0}, {{"\xC3\x84pfel", 1}}},  // "ä" finds "Äpfel"
        {"ZERO", {false, 0}, {}},
        {"\xFF", {false, 0}, {}},
    };
    for (const auto& c : cases) {
        Rows got;
        for (const auto& [v, n] : facet_view::rows(values, c.filter, c.sort)) got.emplace_back(std::string(v), n);
        EXPECT_EQ(got, c.want) << c.filter << " " << c.sort.descending << int(c.sort.column);
    }
}

TEST(FacetRows, ValueColumnWidth) {
    const std::pair<float, float> cases[] = {{50, 35}, {65, 65}, {300, 235}, {30, 25}, {0, 0}, {-4, 0}};
    for (const auto& [w, want] : cases) EXPECT_FLOAT_EQ(facet_view::value_column_width(w), want) << w;
}

TEST(FacetRows, HeadingClicks) {
    FacetSortState s;
    s = facet_view::clicked(s, 1);
    EXPECT_EQ(s, (FacetSortState{true, 1}));
    s = facet_view::clicked(s, 1);
    EXPECT_EQ(s, (FacetSortState{false, 1}));
    s = facet_view::clicked(s, 0);
    EXPECT_EQ(s, (FacetSortState{true, 0}));
}

// ------------------------------------------------------ a pane over a service without pipeline

class FacetPane : public ::testing::Test {
protected:
    void SetUp() override {
        auto [tx, rx] = unbounded_channel<LogViewMsg>();
        column_sets = std::move(tx);
        view = std::make_unique<FacetView>(std::move(rx));
        svc = std::make_shared<SharedSearchSvc>(channel.sender, std::vector<SearchPtr>{});
        auto s = svc->read();
        auto f = s->facet_data.write();
        for (auto [v, n] : {std::pair{"api", 3}, {"web", 5}, {"db", 1}})
            for (int i = 0; i < n; ++i) f->inc_facet("Pod", v);
        f->inc_facet("lvl", "warn");
        f->facets["lvl"]["gone"] = 0;
    }

    void frames(int n = 1) {
        ui.frames(n, [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(pane_width, 800));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::PopStyleVar();
            view->show(util::free_area(), ctx);
            ImGui::End();
        });
    }
    // Press, release (the click), and one more frame that draws the state after it.
    void click(const util::Area& a) {
        ui.click(centre(a));
        frames(2);
        ui.mouse_leave();
        frames(1);
    }
    // The facet filters handed to the processing task since the last call.
    std::vector<FacetFilters> sent() {
        std::vector<WorkerMsg> msgs;
        (void)channel.receiver.try_recv_batch(msgs, 100);
        std::vector<FacetFilters> out;
        for (auto& m : msgs)
            if (auto* p = std::get_if<std::unique_ptr<WorkerMsg::ApplyFacetFilters>>(&m.payload))
                out.push_back((*p)->filters);
        return out;
    }

    UiHarness ui;
    AppCtx ctx{nullptr, nullptr};
    TabChannel channel = tab_channel(64);
    UnboundedSender<LogViewMsg> column_sets;
    std::unique_ptr<FacetView> view;
    std::shared_ptr<SharedSearchSvc> svc;
    float pane_width = 400.0f;
};

TEST_F(FacetPane, WithoutServiceOnlyTheHeading) {
    frames(2);
    EXPECT_TRUE(view->drawn.empty());
    EXPECT_EQ(view->title(), "Facets");
}

TEST_F(FacetPane, TablesPerDimensionInKeyOrderWithCounts) {
    view->set_search(svc);
    frames(2);
    ASSERT_EQ(view->drawn.size(), 2u);
    EXPECT_EQ(view->drawn[0].key, "Pod");
    EXPECT_EQ(view->drawn[1].key, "lvl");
    EXPECT_EQ(rows_of(view->drawn[0]), (Rows{{"api", 3}, {"db", 1}, {"web", 5}}));
    EXPECT_EQ(rows_of(view->drawn[1]), (Rows{{"warn", 1}}));
    EXPECT_FALSE(view->drawn[0].active);
    EXPECT_FALSE(view->drawn[0].clear_button);
    EXPECT_TRUE(view->drawn[0].filter_field);
    // A new dimension: by value, ascending, empty filter.
    EXPECT_EQ(view->sort_states.at("Pod"), (FacetSortState{false, 0}));
    EXPECT_EQ(view->filter_texts.at("Pod"), "");
    for (const auto& r : view->drawn[0].rows) EXPECT_TRUE(r.in_view);
    // Rows are 20 points apart, below a header row of the same height.
    const auto& pod = view->drawn[0];
    EXPECT_FLOAT_EQ(pod.rows[1].include.min.y - pod.rows[0].include.min.y, 20.0f);
    EXPECT_FLOAT_EQ(pod.rows[2].include.min.y - pod.rows[1].include.min.y, 20.0f);
    EXPECT_FLOAT_EQ(pod.rows[0].include.min.y - pod.value_heading.min.y, 20.0f);
    EXPECT_GT(pod.count_heading.min.x, pod.rows[0].exclude.max.x);
    // The value column takes what the count column leaves of the content width.
    EXPECT_FLOAT_EQ(view->drawn[0].value_column_width, pane_width - 2 * 4.0f - 65.0f);
    EXPECT_TRUE(sent().empty());
}

TEST_F(FacetPane, ALongValueIsCutBeforeTheCountColumn) {
    const std::string pod = "event-processor-8a7b6c5d-j2k4m-" + std::string(60, 'x');
    svc->read()->facet_data.write()->inc_facet("Pod", pod);
    view->set_search(svc);
    frames(2);
    const auto& table = view->drawn[0];
    const auto row = std::find_if(table.rows.begin(), table.rows.end(), [&](const auto& r) { return r.value == pod; });
    ASSERT_NE(row, table.rows.end());
    EXPECT_GT(row->text.max.x, row->text.min.x);
    EXPECT_LT(row->text.max.x, table.count_heading.min.x);
}

TEST_F(FacetPane, EachToggleSendsTheWholeFilterState) {
    view->set_search(svc);
    frames(2);
    click(row(*view, "Pod", "web")->include);
    EXPECT_EQ(view->facet_filters.filters.at("Pod").at("web"), FilterMode::Include);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], view->facet_filters);
    EXPECT_EQ(s[0].total_count, 1u);

    // The clear button shows from the frame after the first toggle.
    ASSERT_TRUE(table(*view, "Pod")->active);
    EXPECT_TRUE(table(*view, "Pod")->clear_button);
    EXPECT_FALSE(table(*view, "lvl")->clear_button);

    // Exclude on an included value excludes it; Exclude again makes it neutral.
    click(row(*view, "Pod", "web")->exclude);
    EXPECT_EQ(view->facet_filters.filters.at("Pod").at("web"), FilterMode::Exclude);
    EXPECT_EQ(view->facet_filters.total_count, 1u);
    click(row(*view, "Pod", "web")->exclude);
    EXPECT_EQ(view->facet_filters.total_count, 0u);
    s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].filters.at("Pod").at("web"), FilterMode::Exclude);
    EXPECT_EQ(s[1].filters.at("Pod").at("web"), FilterMode::Neutral);
    EXPECT_EQ(s[1].total_count, 0u);
    EXPECT_FALSE(table(*view, "Pod")->clear_button);

    // Clearing one dimension leaves the other's filters in force.
    click(row(*view, "Pod", "api")->include);
    click(row(*view, "Pod", "db")->exclude);
    click(row(*view, "lvl", "warn")->exclude);
    (void)sent();
    ASSERT_TRUE(table(*view, "Pod")->clear_button);
    const std::string filter_before = view->filter_texts.at("Pod");
    view->sort_states["Pod"] = {true, 1};
    click(*table(*view, "Pod")->clear_button);
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_FALSE(s[0].filters.contains("Pod"));
    EXPECT_FALSE(s[0].dimension_counts.contains("Pod"));
    EXPECT_EQ(s[0].filters.at("lvl").at("warn"), FilterMode::Exclude);
    EXPECT_EQ(s[0].total_count, 1u);
    EXPECT_EQ(view->facet_filters, s[0]);
    // Its filter text and sort stay.
    EXPECT_EQ(view->sort_states.at("Pod"), (FacetSortState{true, 1}));
    EXPECT_EQ(view->filter_texts.at("Pod"), filter_before);
}

TEST_F(FacetPane, HeadingsSortAndTheFieldFilters) {
    view->set_search(svc);
    frames(2);
    click(table(*view, "Pod")->count_heading);
    EXPECT_EQ(view->sort_states.at("Pod"), (FacetSortState{true, 1}));
    EXPECT_EQ(rows_of(*table(*view, "Pod")), (Rows{{"web", 5}, {"api", 3}, {"db", 1}}));
    click(table(*view, "Pod")->count_heading);
    EXPECT_EQ(rows_of(*table(*view, "Pod")), (Rows{{"db", 1}, {"api", 3}, {"web", 5}}));
    click(table(*view, "Pod")->value_heading);
    EXPECT_EQ(view->sort_states.at("Pod"), (FacetSortState{true, 0}));
    EXPECT_EQ(rows_of(*table(*view, "Pod")), (Rows{{"web", 5}, {"db", 1}, {"api", 3}}));
    // The other table keeps its own sort.
    EXPECT_EQ(view->sort_states.at("lvl"), (FacetSortState{false, 0}));

    ui.click(centre(*table(*view, "Pod")->filter_field));
    frames(2);
    ui.type("D");
    frames(2);
    EXPECT_EQ(view->filter_texts.at("Pod"), "D");
    EXPECT_EQ(rows_of(*table(*view, "Pod")), (Rows{{"db", 1}}));
    EXPECT_TRUE(sent().empty());
}

TEST_F(FacetPane, ColumnSetsNameTheTablesOneMessageAFrame) {
    view->set_search(svc);
    CustomColumnConfig first;
    first.column_data = {CustomColumnData::from(ColumnDef::pod()),
                         {LogColumn::Custom("lvl"), true, true, false, "Level", {}},
                         {LogColumn::Custom("msg"), true, false, false, "Message", {}},
                         {LogColumn::Timestamp(), true, true, false, "Time", {}}};
    CustomColumnConfig second;
    second.column_data = {{LogColumn::Custom("lvl"), true, std::nullopt, false, "Severity", {}}};
    ASSERT_TRUE(column_sets.send(LogViewMsg{first}));
    ASSERT_TRUE(column_sets.send(LogViewMsg{second}));
    frames(1);
    EXPECT_EQ(view->facet_columns, (std::unordered_map<std::string, std::string>{{"Pod", "Pod"}, {"lvl", "Level"}}));
    EXPECT_EQ(table(*view, "lvl")->title, "Level");
    // The second set has no facet column: every table is titled by its key again.
    frames(1);
    EXPECT_TRUE(view->facet_columns.empty());
    EXPECT_EQ(table(*view, "lvl")->title, "lvl");

    // A gone sender changes nothing.
    view->facet_columns = {{"lvl", "Level"}};
    column_sets = UnboundedSender<LogViewMsg>();
    frames(1);
    EXPECT_EQ(table(*view, "lvl")->title, "Level");
}

TEST_F(FacetPane, LongListsScrollAndNarrowPanesDrawSafely) {
    {
        auto s = svc->read();
        auto f = s->facet_data.write();
        for (int i = 0; i < 5000; ++i) f->inc_facet("many", fmt::format("v{:05}", i));
        f->inc_facet("many", std::string(100'000, 'x'));
        f->inc_facet("many", "a##b###c");
    }
    view->set_search(svc);
    frames(2);
    const auto* t = table(*view, "many");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows.size(), 5002u);
    size_t in_view = 0;
    for (const auto& r : t->rows) in_view += r.in_view;
    // At most 400 points of 20-point rows, plus what the clipper keeps around them.
    EXPECT_LE(in_view, 25u);
    EXPECT_GE(in_view, 15u);

    for (float w : {0.0f, 1.0f, 30.0f, 70.0f}) {
        pane_width = w;
        frames(2);
    }
}

// ------------------------------------------------------------------------ over a real pipeline

class FacetTab : public corvane::testing::LogTabFixture {
protected:
    // Press, release (the click), and one more frame that draws the state after it.
    void click(const util::Area& a) {
        ui.click(centre(a));
        frames(2);
        ui.mouse_leave();
        frames(1);
    }
    FacetView& facets() { return tab->facet_view(); }
    std::shared_ptr<SharedSearchSvc> search() { return view().log_stream->search_svc; }

    // Waits until the counts of a dimension are `want` (values listed with 0 included).
    bool counts_become(const std::string& key, const std::map<std::string, uint32_t>& want) {
        return FakeKubeSvc::wait_until([&] {
            auto s = search()->read();
            auto f = s->facet_data.read();
            auto it = f->facets.find(key);
            if (it == f->facets.end()) return false;
            return std::map<std::string, uint32_t>(it->second.begin(), it->second.end()) == want;
        });
    }
    bool filtered_becomes(bool active, size_t lines) {
        return FakeKubeSvc::wait_until([&] {
            return search()->read()->filters_active == active &&
                   view().log_stream->filtered_lines->read()->size() == lines;
        });
    }
    std::vector<std::string> shown_pods() {
        std::vector<std::string> out;
        auto lines = view().log_stream->filtered_lines->read();
        for (size_t i = 0; i < lines->size(); ++i) {
            std::string scratch;
            out.emplace_back((*lines)[i].custom_fields()->field_text("Pod", (*lines)[i].content(), scratch).value_or(""));
        }
        return out;
    }
};

TEST_F(FacetTab, TogglesFilterTheStoreTheLogViewShows) {
    PodData pod;
    pod.name = "web";
    pod.namespace_ = "shop";
    pod.containers = {"x", "y"};
    LoadPodsData req;
    req.pods = {pod};
    req.kube_context = "dev";
    tab->load_k8s_logs(*ctx, req, {}, {});
    ASSERT_TRUE(view().log_stream);
    const std::pair<const char*, const char*> lines[] = {{"a", "x"}, {"a", "x"}, {"a", "x"}, {"a", "y"},
                                                         {"b", "x"}, {"b", "x"}, {"c", "y"}};
    int i = 0;
    for (const auto& [p, c] : lines)
        svc->send(fmt::format("line {}", i++), FieldSet::make(Json{{"Pod", p}, {"Container", c}}));
    ASSERT_TRUE(svc->wait_for_lines(7));
    ASSERT_TRUE(counts_become("Pod", {{"a", 4}, {"b", 2}, {"c", 1}}));
    ASSERT_TRUE(counts_become("Container", {{"x", 5}, {"y", 2}}));
    search()->write()->facet_view_shown = true;
    frames(3);
    ASSERT_TRUE(tab->facet_pane_visible());
    EXPECT_EQ(rows_of(*table(facets(), "Pod")), (Rows{{"a", 4}, {"b", 2}, {"c", 1}}));
    EXPECT_EQ(rows_of(*table(facets(), "Container")), (Rows{{"x", 5}, {"y", 2}}));
    EXPECT_EQ(view().last_visible_row, 6u);

    // Include b: the log view shows the filtered store; the other column counts only b's lines,
    // and the included column keeps counting as without its own filter.
    click(row(facets(), "Pod", "b")->include);
    ASSERT_TRUE(filtered_becomes(true, 2));
    EXPECT_EQ(shown_pods(), (std::vector<std::string>{"b", "b"}));
    ASSERT_TRUE(counts_become("Container", {{"x", 2}, {"y", 0}}));
    ASSERT_TRUE(counts_become("Pod", {{"a", 4}, {"b", 2}, {"c", 1}}));
    frames(2);
    EXPECT_EQ(view().last_visible_row, 1u);
    EXPECT_EQ(rows_of(*table(facets(), "Container")), (Rows{{"x", 2}}));

    // Exclude it instead, then make it neutral: every line again.
    click(row(facets(), "Pod", "b")->exclude);
    ASSERT_TRUE(filtered_becomes(true, 5));
    EXPECT_EQ(shown_pods(), (std::vector<std::string>{"a", "a", "a", "a", "c"}));
    // The tables move as the counts change: click what the next frame shows.
    ASSERT_TRUE(counts_become("Container", {{"x", 3}, {"y", 2}}));
    frames(2);
    click(row(facets(), "Pod", "b")->exclude);
    EXPECT_EQ(facets().facet_filters.total_count, 0u);
    ASSERT_TRUE(filtered_becomes(false, 7));
    ASSERT_TRUE(counts_become("Container", {{"x", 5}, {"y", 2}}));
    frames(2);
    EXPECT_EQ(view().last_visible_row, 6u);

    // Two columns at once, then clearing one of them.
    click(row(facets(), "Pod", "a")->include);
    ASSERT_TRUE(filtered_becomes(true, 4));
    ASSERT_TRUE(counts_become("Container", {{"x", 3}, {"y", 1}}));
    frames(2);
    click(row(facets(), "Container", "y")->exclude);
    ASSERT_TRUE(filtered_becomes(true, 3));
    ASSERT_TRUE(counts_become("Pod", {{"a", 3}, {"b", 2}, {"c", 0}}));
    frames(2);
    ASSERT_TRUE(table(facets(), "Pod")->clear_button);
    click(*table(facets(), "Pod")->clear_button);
    ASSERT_TRUE(filtered_becomes(true, 5));
    EXPECT_EQ(shown_pods(), (std::vector<std::string>{"a", "a", "a", "b", "b"}));
    EXPECT_FALSE(facets().facet_filters.filters.contains("Pod"));
    EXPECT_EQ(facets().facet_filters.total_count, 1u);
    frames(2);
    EXPECT_EQ(view().last_visible_row, 4u);
    EXPECT_FALSE(table(facets(), "Pod")->active);
    EXPECT_TRUE(table(facets(), "Container")->active);
}

// A JSON column set whose "level" column, and the "Pod" column when `pod` is set, are facets.
CustomColumnConfig json_set(bool level, bool pod) {
    CustomColumnConfig c;
    c.name = "json";
    c.extraction_type = ExtractionType::Json;
    c.json_fields = std::vector<std::string>{"level"};
    c.version = 1;
    c.column_data = {CustomColumnData::from(ColumnDef::line(true)),
                     {LogColumn::Custom("Pod"), true, pod, false, "Pod", {}},
                     {LogColumn::Custom("level"), true, level, false, "Level", {}},
                     CustomColumnData::from(ColumnDef::content(true))};
    return c;
}

// A filter lasts as long as its column is a facet: a set without the column drops its filter, the
// pipeline gets the filters left, and the table shows every line they pass. Also while the pane is
// hidden, when the facet view is not drawn.
TEST_F(FacetTab, ASetWithoutTheFilteredColumnDropsItsFilter) {
    for (const bool pane_shown : {true, false}) {
        SCOPED_TRACE(pane_shown ? "pane shown" : "pane hidden");
        tab = std::make_unique<LogViewWrapper>(*ctx);
        tab->load_k8s_logs(*ctx, corvane::testing::pod_request(), {}, {});
        ASSERT_TRUE(view().log_stream);
        const std::pair<const char*, const char*> lines[] = {{"info", "a"}, {"warn", "a"}, {"info", "b"},
                                                             {"warn", "b"}, {"info", "a"}, {"info", "b"}};
        int i = 0;
        for (const auto& [level, p] : lines)
            svc->send(fmt::format(R"({{"level":"{}","n":{}}})", level, i++), FieldSet::make(Json{{"Pod", p}}));
        ASSERT_TRUE(svc->wait_for_lines(6));
        view().apply_column_config(json_set(true, true));
        ASSERT_TRUE(counts_become("level", {{"info", 4}, {"warn", 2}}));
        search()->write()->facet_view_shown = true;
        frames(3);

        // Info lines of pod a only.
        click(row(facets(), "level", "info")->include);
        ASSERT_TRUE(filtered_becomes(true, 4));
        frames(2);
        click(row(facets(), "Pod", "b")->exclude);
        ASSERT_TRUE(filtered_becomes(true, 2));
        if (!pane_shown) search()->write()->facet_view_shown = false;
        frames(2);
        ASSERT_EQ(tab->facet_pane_visible(), pane_shown);

        // "level" is no facet any more: the pod filter alone is left.
        view().apply_column_config(json_set(false, true));
        frames(2);
        EXPECT_FALSE(facets().facet_filters.filters.contains("level"));
        EXPECT_EQ(facets().facet_filters.total_count, 1u);
        ASSERT_TRUE(filtered_becomes(true, 3));
        EXPECT_EQ(shown_pods(), (std::vector<std::string>{"a", "a", "a"}));

        // No facet at all: no filter is active and every line is shown.
        view().apply_column_config(json_set(false, false));
        frames(2);
        EXPECT_EQ(facets().facet_filters.total_count, 0u);
        EXPECT_TRUE(facets().facet_filters.filters.empty());
        ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return !search()->read()->filters_active; }));
        frames(2);
        EXPECT_EQ(view().last_visible_row, 5u);
    }
}

}  // namespace
