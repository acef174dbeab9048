// The column chooser of a log tab and the drag-and-drop list under it, driven by headless ImGui:
// which rows it lists, ticking a column's visibility, reordering by dragging a handle, and when the
// working copy replaces the table's columns.
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/shell/app_view.hpp"
#include "ui/components/dnd_list.hpp"
#include "core/model/constants.hpp"
#include "fake_kube_svc.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui_harness.hpp"
#include "ui/shell/util_ui.hpp"

using namespace corvane;
using corvane::testing::FakeKubeSvc;
using corvane::testing::UiHarness;

namespace {

// Column names in table order, so a whole ordering is checked in one comparison.
std::vector<std::string> names(const std::vector<ColumnDef>& cols) {
    std::vector<std::string> out;
    for (const auto& c : cols) out.push_back(c.name);
    return out;
}

}  // namespace

// `to` is a gap index from 0 to the size; the moved entry lands just before that gap. For example,
// {0, 2} lifts 'a', and gap 2 lies before 'c', so the result is "bacde". Gaps on either side of
// the entry, such as {2, 2} and {2, 3}, leave the order as it was. A `from` of 5 or a gap of 6,
// both past five entries, changes nothing.
TEST(DndApplyMove, EntryEndsBeforeTheTargetGap) {
    struct Case {
        dnd::Move move;
        std::string want;
    };
    const Case cases[] = {
        {{0, 0}, "abcde"}, {{0, 1}, "abcde"}, {{0, 2}, "bacde"}, {{0, 5}, "bcdea"}, {{4, 0}, "eabcd"},
        {{3, 1}, "adbce"}, {{1, 4}, "acdbe"}, {{2, 2}, "abcde"}, {{2, 3}, "abcde"},
        {{5, 0}, "abcde"},  // outside: nothing
        {{0, 6}, "abcde"},
    };
    for (const auto& c : cases) {
        std::vector<char> v{'a', 'b', 'c', 'd', 'e'};
        dnd::apply_move(v, c.move);
        EXPECT_EQ(std::string(v.begin(), v.end()), c.want) << c.move.from << "->" << c.move.to;
    }
}

// Builds a context with the default config and a fake cluster service, then a log view that sends
// on a fresh channel whose receiving end the fixture holds.
class ColumnChooser : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = std::make_unique<AppCtx>(std::make_shared<AppConfig>(AppConfig::default_()),
                                       std::make_unique<FakeKubeSvc>());
        auto [tx, rx] = unbounded_channel<LogViewMsg>();
        receiver = std::move(rx);
        view = std::make_unique<LogView>(*ctx, std::move(tx));
    }
    // The view goes before the context it was built from.
    void TearDown() override {
        view.reset();
        ctx.reset();
    }

    // Draws a fixed, undecorated 600 by 600 window at the top left and records where its content
    // starts, which `handle()` and `checkbox()` measure from.
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 600));
        ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        origin = ImGui::GetCursorScreenPos();
        {
            // The handle glyph's width is measured while the icon font is active, as the chooser
            // draws it, so `checkbox()` can step past it.
            util::IconFont icons;
            handle_width = ImGui::CalcTextSize("\uEAE2").x;
        }
        view->show_column_chooser(util::free_area());
        ImGui::End();
    }
    void frames(int n = 1) {
        ui.frames(n, [&] { draw(); });
    }

    // The middle of the handle, and of the check box, of the r-th listed row.
    float row_y(size_t r) const {
        // With a frame height of 19, a spacing of 4 and a padding of 8, row 2's middle lies 8 + 2
        // × 23 + 9.5 = 63.5 below the origin.
        const ImGuiStyle& st = ImGui::GetStyle();
        return origin.y + st.WindowPadding.y + float(r) * ImGui::GetFrameHeightWithSpacing() +
               ImGui::GetFrameHeight() * 0.5f;
    }
    // A point 3 units into the row, inside the handle glyph.
    ImVec2 handle(size_t r) const { return {origin.x + ImGui::GetStyle().WindowPadding.x + 3.0f, row_y(r)}; }
    ImVec2 checkbox(size_t r) const {
        const ImGuiStyle& st = ImGui::GetStyle();
        // Steps past the handle and the item spacing, then half a frame height, which is the
        // middle of the square check box.
        return {origin.x + st.WindowPadding.x + handle_width + st.ItemSpacing.x + ImGui::GetFrameHeight() * 0.5f,
                row_y(r)};
    }

    // Presses a row's handle, drags it to `to` over a few frames and lets go there.
    void drag(size_t row, ImVec2 to) {
        ui.mouse_move(handle(row));
        // The press gets a frame of its own before any movement, so the handle is held before the
        // pointer leaves it.
        ui.mouse_down();
        frames(1);
        // Measured after that frame, because `draw()` has rewritten the origin.
        const ImVec2 from = handle(row);
        // Four steps, each followed by a frame, so the drop target follows the pointer before the
        // release.
        for (int step = 1; step <= 4; ++step) {
            ui.mouse_move(ImVec2(from.x + (to.x - from.x) * float(step) / 4.0f,
                                 from.y + (to.y - from.y) * float(step) / 4.0f));
            frames(1);
        }
        ui.mouse_up();
        frames(1);
    }

    UiHarness ui;
    std::unique_ptr<AppCtx> ctx;
    UnboundedReceiver<LogViewMsg> receiver;
    std::unique_ptr<LogView> view;
    ImVec2 origin;
    float handle_width = 0.0f;
};

// `columns[3]`, Timestamp, starts hidden in the view's columns.
TEST_F(ColumnChooser, TickingTimestampShowsItAtOnceAndStartsAFreshCopy) {
    frames(1);
    ASSERT_TRUE(view->column_chooser_columns);
    EXPECT_FALSE(view->columns[3].visible);

    // Rows: Line, Matches, Timestamp, ... (Actions is not listed).
    ui.click(checkbox(2));
    // One frame takes the click, the next draws with its result.
    frames(2);
    EXPECT_EQ(view->columns[3].name, "Timestamp");
    EXPECT_TRUE(view->columns[3].visible);
    EXPECT_TRUE(view->table.reset_column_widths);
    // Committed: the working copy is gone until the chooser is drawn again, then made afresh.
    view->table.reset_column_widths = false;
    // Changed on the table after the commit: the next working copy shows it, which proves the copy
    // is rebuilt from `columns`.
    view->columns[6].visible = false;
    frames(1);
    ASSERT_TRUE(view->column_chooser_columns);
    EXPECT_FALSE(view->column_chooser_columns->at(6).visible);
    // A copy made afresh, with no edit, asks for no width reset.
    EXPECT_FALSE(view->table.reset_column_widths);
}

TEST_F(ColumnChooser, TickingTheFirstAndLastListedRows) {
    frames(1);
    // Listed row 0 is `columns[1]` and listed row 5 is `columns[6]`, one past each index, because
    // Actions is not listed.
    ui.click(checkbox(0));
    frames(2);
    EXPECT_FALSE(view->columns[1].visible) << "Line";
    ui.click(checkbox(5));
    frames(2);
    EXPECT_FALSE(view->columns[6].visible) << "Content";
    EXPECT_TRUE(view->columns[0].visible) << "Actions untouched";
}

TEST_F(ColumnChooser, DraggingReorders) {
    struct Case {
        const char* name;
        size_t row;
        float to_row;  // where the pointer lets go, in rows from the first
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"last to the top: right after Actions", 5, -1.0f,
         {"Actions", "Content", "Line", "Matches", "Timestamp", "Pod", "Container"}},
        {"first down between Timestamp and Pod", 0, 1.6f,
         {"Actions", "Matches", "Timestamp", "Line", "Pod", "Container", "Content"}},
        {"to the end", 1, 9.0f, {"Actions", "Line", "Timestamp", "Pod", "Container", "Content", "Matches"}},
        {"dropped where it was", 2, 2.1f, {"Actions", "Line", "Matches", "Timestamp", "Pod", "Container", "Content"}},
    };
    for (const auto& c : cases) {
        // Each case starts from the default columns, with no working copy and no pending width
        // reset.
        view->columns = constants::default_columns(true);
        view->column_chooser_columns.reset();
        view->table.reset_column_widths = false;
        frames(1);
        const ImVec2 start = handle(c.row);
        // Lets go at `to_row` row pitches from the middle of row 0, 10 units right of the handle.
        drag(c.row, ImVec2(start.x + 10.0f, row_y(0) + c.to_row * ImGui::GetFrameHeightWithSpacing()));
        EXPECT_EQ(names(view->columns), c.want) << c.name;
        EXPECT_TRUE(view->table.reset_column_widths) << c.name;  // written back even when nothing moved
        EXPECT_FALSE(view->column_chooser_columns) << c.name;
    }
}

TEST_F(ColumnChooser, TheTableKeepsItsColumnsUntilTheDrop) {
    frames(1);
    const auto before = names(view->columns);
    ui.mouse_move(handle(5));
    ui.mouse_down();
    frames(1);
    // Drags upwards in 20-point steps until 30 above the first row; after every frame of the drag
    // the table still has its former order.
    for (float y = row_y(5); y > row_y(0) - 30.0f; y -= 20.0f) {
        ui.mouse_move(ImVec2(handle(5).x, y));
        frames(1);
        EXPECT_EQ(names(view->columns), before);
    }
    ui.mouse_up();
    frames(1);
    // On release the dragged last row, Content, lands first after Actions.
    EXPECT_EQ(view->columns[1].name, "Content");
}

TEST_F(ColumnChooser, OnlyHiddenKindsGiveAnEmptyList) {
    // Actions alone leaves the chooser with no listed rows, so the click where row 0 would be hits
    // nothing.
    view->columns = {ColumnDef::actions(true)};
    frames(2);
    ui.click(checkbox(0));
    frames(2);
    EXPECT_EQ(names(view->columns), std::vector<std::string>{"Actions"});
    // Nothing was written back, so no width reset is asked for.
    EXPECT_FALSE(view->table.reset_column_widths);
}

TEST_F(ColumnChooser, AWorkingCopyFollowsAnAppliedColumnSet) {
    LoadPodsData req;
    PodData pod;
    pod.name = "web";
    pod.namespace_ = "a";
    pod.containers = {"c"};
    req.pods = {pod};
    // Gives the view a pipeline, without which applying a column set changes nothing.
    ASSERT_TRUE(view->load_k8s_logs(*ctx, req, {}, {}));
    frames(1);
    ASSERT_TRUE(view->column_chooser_columns);

    CustomColumnConfig set;
    set.name = "levels";
    set.regex = "(?<Level>\\w+)";
    set.version = 1;
    set.column_data = extract_custom_columns::init_column_data(false);
    set.column_data.push_back({LogColumn::Custom("Level"), true, true, false, "Level", ""});
    // Applying the set replaces the working copy too, so it lists the new columns without waiting
    // for a fresh copy.
    view->apply_column_config(set);
    ASSERT_TRUE(view->column_chooser_columns);
    EXPECT_EQ(names(*view->column_chooser_columns), names(view->columns));
    EXPECT_EQ(view->columns.back().name, "Level");

    // Its last listed row is the new column.
    view->table.reset_column_widths = false;
    frames(1);  // the list grew: the pointer finds the taller list from the next frame on
    // Listed row 6 is the last column, Level, the seventh in the table after Actions.
    ui.click(checkbox(6));
    frames(2);
    EXPECT_FALSE(view->columns.back().visible);
}
