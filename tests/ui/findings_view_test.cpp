// The chips and windows of a tab's live searches: one window open at a time, removal by middle
// click and by button, renaming and recolouring in place, pattern edits, the match table.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/text/color_util.hpp"
#include "log_capture.hpp"
#include "core/model/constants.hpp"
#include "log_tab_fixture.hpp"
#include "ui/shell/style.hpp"

using namespace corvane;
using corvane::testing::FakeKubeSvc;
using corvane::testing::LogCapture;
using keys::Key;

namespace {

class Findings : public corvane::testing::LogTabFixture {
protected:
    // Starts a search in the tab as the toolbar does, and draws until its chip shows.
    SearchPtr add_search(const std::string& name, const std::string& pattern) {
        TabSender tx = search_svc().read()->sender();
        EXPECT_TRUE(tx.search(std::nullopt, name, pattern, std::nullopt));
        EXPECT_TRUE(wait_for_search(name));
        frames(2);
        return live_search(name);
    }
    FindingsView& findings() { return view().findings; }
    WndState& window(const SearchPtr& s) { return findings().windows.at(s->id()); }
    // The close button in the title bar of a search's window.
    bool close_window(const SearchPtr& s) {
        ImGuiWindow* w = ImGui::FindWindowByName(("###" + window(s).window_id).c_str());
        if (w == nullptr || !w->Active) return false;
        const ImRect bar = w->TitleBarRect();
        ui.click(ImVec2(bar.Max.x - bar.GetHeight() * 0.5f, bar.GetCenter().y));
        frames(2);
        return true;
    }
    // Clicks a window's text field, types at its end, and leaves with Enter or Tab.
    void edit_field(const char* field, const std::string& typed, Key end) {
        ASSERT_TRUE(click(field));
        ui.press(Key::End);
        frames(1);
        ui.type(typed);
        frames(1);
        ui.press(end);
        frames(2);
    }
};

TEST_F(Findings, ChipsOpenOneWindowAtATime) {
    open_pods({"alpha 1", "beta 1", "alpha 2"});
    const SearchPtr alpha = add_search("alpha", "alpha");
    const SearchPtr beta = add_search("beta", "beta");
    ASSERT_TRUE(alpha && beta);
    EXPECT_TRUE(shown("chip/alpha"));
    EXPECT_TRUE(shown("chip/beta"));
    // A new search's window starts closed.
    EXPECT_FALSE(window(alpha).open);
    EXPECT_FALSE(window(beta).open);
    EXPECT_TRUE(findings().selected_search.is_nil());

    ASSERT_TRUE(click("chip/alpha"));
    EXPECT_EQ(findings().selected_search, alpha->id());
    EXPECT_TRUE(window(alpha).open);
    frames(1);
    EXPECT_TRUE(shown("findings/name_field"));

    ASSERT_TRUE(click("chip/beta"));
    EXPECT_FALSE(window(alpha).open);
    EXPECT_TRUE(window(beta).open);
    // The selected chip again: nothing changes.
    ASSERT_TRUE(click("chip/beta"));
    EXPECT_TRUE(window(beta).open);
    EXPECT_EQ(findings().selected_search, beta->id());

    // The close button deselects; the chip opens the window again.
    ASSERT_TRUE(close_window(beta));
    EXPECT_FALSE(window(beta).open);
    EXPECT_TRUE(findings().selected_search.is_nil());
    ASSERT_TRUE(click("chip/beta"));
    EXPECT_TRUE(window(beta).open);
}

TEST_F(Findings, MiddleClickAndTheButtonRemoveASearch) {
    open_pods({"alpha", "beta"});
    const SearchPtr alpha = add_search("alpha", "alpha");
    const SearchPtr beta = add_search("beta", "beta");
    ASSERT_TRUE(click("chip/alpha", 2));
    ASSERT_TRUE(wait_for_search("alpha", false));
    frames(2);
    EXPECT_FALSE(shown("chip/alpha"));
    EXPECT_TRUE(shown("chip/beta"));
    EXPECT_TRUE(live_search("beta"));

    ASSERT_TRUE(click("chip/beta"));
    frames(1);
    ASSERT_TRUE(click("findings/remove"));
    ASSERT_TRUE(wait_for_search("beta", false));
    frames(2);
    EXPECT_FALSE(shown("chip/beta"));
    EXPECT_FALSE(shown("findings/name_field"));
}

TEST_F(Findings, RenameAndPatternEdits) {
    open_pods({"alpha 1", "beta 1"});
    const SearchPtr alpha = add_search("alpha", "alpha");
    ASSERT_TRUE(click("chip/alpha"));
    frames(1);

    // Tab leaves the field without renaming; Enter renames, and chip and title follow.
    edit_field("findings/name_field", "X", Key::Tab);
    EXPECT_EQ(alpha->name(), "alpha");
    edit_field("findings/name_field", "Y", Key::Enter);
    EXPECT_EQ(alpha->name(), "alphaXY");
    frames(1);
    EXPECT_TRUE(shown("chip/alphaXY"));

    // A new pattern replaces the search under the same id, name and colour.
    edit_field("findings/query_field", "|beta", Key::Enter);
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] {
        const SearchPtr s = live_search("alphaXY");
        return s && s != alpha && s->regex().as_str() == "alpha|beta";
    }));
    const SearchPtr replaced = live_search("alphaXY");
    EXPECT_EQ(replaced->id(), alpha->id());
    EXPECT_EQ(replaced->color(), alpha->color());
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return found(replaced).size() == 2; }));
    frames(2);
    EXPECT_TRUE(window(replaced).open);  // same id: the window stays

    // Enter on an unchanged pattern does nothing.
    edit_field("findings/query_field", "", Key::Enter);
    frames(3);
    EXPECT_EQ(live_search("alphaXY"), replaced);

    // A pattern that does not compile is refused in the window, with its reason and the pattern in
    // force; the search stays as it was, and the field keeps the typed pattern and the keys.
    LogCapture log;
    edit_field("findings/query_field", "(", Key::Enter);
    EXPECT_NE(log.text().find("debug Failed to search: "), std::string::npos);
    EXPECT_EQ(log.text().find("warning Failed to search"), std::string::npos) << log.text();
    frames(3);
    EXPECT_EQ(live_search("alphaXY"), replaced);
    EXPECT_EQ(replaced->regex().as_str(), "alpha|beta");
    EXPECT_EQ(window(replaced).query, "alpha|beta(");
    EXPECT_EQ(window(replaced).applied_query, "alpha|beta");
    ASSERT_TRUE(window(replaced).query_refusal);
    EXPECT_NE(window(replaced).query_refusal->find("missing )"), std::string::npos);
    EXPECT_TRUE(shown("findings/query_refusal"));
    // Enter again on the same pattern is refused again, not taken for the pattern in force.
    ui.press(Key::Enter);
    frames(3);
    EXPECT_NE(log.text().find("debug Failed to search: ", log.text().find("debug Failed to search: ") + 1),
              std::string::npos);
    EXPECT_TRUE(shown("findings/query_refusal"));
    // Corrected where the keys are, it is applied and the reason goes.
    ui.type(")");
    frames(1);
    ui.press(Key::Enter);
    frames(2);
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] {
        const SearchPtr s = live_search("alphaXY");
        return s && s->regex().as_str() == "alpha|beta()";
    }));
    EXPECT_EQ(window(replaced).applied_query, "alpha|beta()");
    EXPECT_FALSE(window(replaced).query_refusal);
    frames(2);
    EXPECT_FALSE(shown("findings/query_refusal"));
}

TEST_F(Findings, MatchesInStoreOrderAndShowInLog) {
    open_pods();
    const SearchPtr s = add_search("match", "match");
    const Timestamp t0 = from_nanos(int64_t(1'714'557'600) * 1'000'000'000);
    // Booked as they arrive; the later-arriving line is earlier in the store.
    svc->send("match late", {}, t0 + std::chrono::seconds(10));
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return found(s).size() == 1; }));
    svc->send("match early", {}, t0 + std::chrono::seconds(5));
    svc->send("other", {}, t0 + std::chrono::seconds(7));
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return found(s).size() == 2; }));
    ASSERT_EQ(found(s), (std::vector<std::string>{"match late", "match early"}));
    frames(2);

    ASSERT_TRUE(click("chip/match"));
    frames(2);
    const LogDataTable& t = window(s).table;
    ASSERT_EQ(t.first_visible_row, 0u);
    EXPECT_EQ(t.last_visible_row, 1u);
    // "Show in log" of the first row (the Actions column comes first in the window).
    const auto cell = t.cell_rect(0, 0);
    ASSERT_TRUE(cell);
    ui.click(ImVec2(cell->min.x + 10, (cell->min.y + cell->max.y) / 2));
    frames(3);
    // The log view took the request and marked the line: "match early" is row 0 of the store.
    EXPECT_FALSE(findings().line_request);
    EXPECT_FALSE(view().follow_bottom);
    EXPECT_EQ(view().table.target_line, 0u);
    EXPECT_TRUE(view().table.target_line_since);
}

// The open window's rows are the search's matches in store order, whatever order they were
// booked in, through new matches that land before, among and after the rows, a pattern edit and
// a cleared tab.
TEST_F(Findings, TheWindowsRowsFollowTheMatchesInStoreOrder) {
    open_pods();
    const SearchPtr s = add_search("hit", "hit");
    ASSERT_TRUE(click("chip/hit"));
    const Timestamp t0 = from_nanos(int64_t(1'714'557'600) * 1'000'000'000);
    // The lines of the store that contain any of `words`, in store order: what the rows must be.
    const auto expected = [&](std::vector<std::string> words) {
        std::vector<const LogData*> out;
        const auto all = view().log_stream->all_lines->read();
        for (size_t i = 0; i < all->size(); ++i) {
            const std::string_view text = (*all)[i].content();
            for (const auto& w : words)
                if (text.find(w) != std::string_view::npos) {
                    out.push_back(&(*all)[i]);
                    break;
                }
        }
        return out;
    };
    const auto rows = [&](const Uuid& id) {
        std::vector<const LogData*> out;
        for (const LogDataPtr& l : findings().windows.at(id).rows.lines()) out.push_back(l.get());
        return out;
    };
    size_t sent = 0;
    // Lines a second apart from `first`, sent latest first, as a stream that lags behind delivers
    // its backlog; every third one does not match.
    const auto send_backwards = [&](int first, int count) {
        for (int i = count - 1; i >= 0; --i)
            svc->send(fmt::format("{} {}", (first + i) % 3 == 0 ? "miss" : "hit", first + i), {},
                      t0 + std::chrono::seconds(first + i));
        sent += size_t(count);
        ASSERT_TRUE(svc->wait_for_lines(sent));
        frames(2);
    };

    send_backwards(100, 30);  // the first rows
    ASSERT_EQ(rows(s->id()).size(), 20u);
    EXPECT_EQ(rows(s->id()), expected({"hit"}));
    send_backwards(200, 9);  // after every row
    EXPECT_EQ(rows(s->id()), expected({"hit"}));
    send_backwards(110, 30);  // among the rows, with equal times
    EXPECT_EQ(rows(s->id()), expected({"hit"}));
    send_backwards(10, 6);  // before every row
    EXPECT_EQ(rows(s->id()), expected({"hit"}));
    ASSERT_EQ(rows(s->id()).size(), 20u + 6u + 20u + 4u);

    // A new pattern: the service builds the search's list anew under the same id.
    edit_field("findings/query_field", "|miss", Key::Enter);
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] {
        const SearchPtr r = live_search("hit");
        return r && r != s && found(r).size() == sent;
    }));
    frames(2);
    EXPECT_EQ(rows(s->id()), expected({"hit", "miss"}));

    // Cleared: no rows, then the new lines' matches.
    ASSERT_TRUE(click("toolbar/clear"));
    frames(2);
    EXPECT_TRUE(rows(s->id()).empty());
    sent = 0;
    send_backwards(300, 5);
    EXPECT_EQ(rows(s->id()).size(), 5u);
    EXPECT_EQ(rows(s->id()), expected({"hit", "miss"}));
}

// The rows kept between frames, step by step against the service's list: what arrives is merged
// where it belongs (equal times by arrival), and a list the service reset is taken whole even
// when it grew meanwhile.
TEST(MatchRows, MergedInStoreOrderAndRebuiltAfterAReset) {
    const Timestamp t0 = from_nanos(int64_t(1'714'557'600) * 1'000'000'000);
    const auto at = [&](uint64_t id, int seconds) {
        return LogData::from_text(id, "line " + std::to_string(id), {}, t0 + std::chrono::seconds(seconds));
    };
    // Ids grow with arrival; a line without a time stands before every timed one.
    const std::vector<LogDataPtr> l = {at(1, 10), at(2, 20), at(3, 20), at(4, 30), LogData::from_text(5, "untimed"),
                                       at(6, 25), at(7, 40), at(8, 5)};
    struct Step {
        std::vector<int> list;  // the service's list, as indexes into l
        uint64_t stamp;
        std::vector<int> want;  // the rows
    };
    const Step steps[] = {
        {{3, 2}, 0, {2, 3}},
        {{3, 2, 1}, 0, {1, 2, 3}},                 // among the rows, after its equal
        {{3, 2, 1, 0}, 0, {0, 1, 2, 3}},           // before them
        {{3, 2, 1, 0, 4, 6}, 0, {4, 0, 1, 2, 3, 6}},
        {{3, 2, 1, 0, 4, 6}, 0, {4, 0, 1, 2, 3, 6}},  // nothing new
        // Reset and filled again beyond the rows' length: none of the old rows may stay.
        {{7, 5, 3, 0, 6, 1, 4}, 1, {4, 7, 0, 1, 5, 3, 6}},
        {{2}, 1, {2}},  // shorter: taken whole too
        {{}, 2, {}},
    };
    MatchRows rows;
    for (size_t k = 0; k < std::size(steps); ++k) {
        ResultList list;
        for (int i : steps[k].list) list.push_back(l[size_t(i)]);
        rows.update(rows.take(list, steps[k].stamp));
        std::vector<uint64_t> got, want;
        for (const LogDataPtr& p : rows.lines()) got.push_back(p->id());
        for (int i : steps[k].want) want.push_back(l[size_t(i)]->id());
        EXPECT_EQ(got, want) << "step " << k;
    }
}

// Whole lists taken at once, in the orders booking makes: streams that interleave closely, and
// lines in no order at all.
TEST(MatchRows, WholeListsInAnyBookingOrder) {
    const Timestamp t0 = from_nanos(int64_t(1'714'557'600) * 1'000'000'000);
    std::mt19937 rng(7);
    struct Case {
        const char* what;
        std::function<int(int)> second_of;  // the k-th booked line's time
    };
    const Case cases[] = {
        // Four streams, each booking 50 lines at a time of the same stretch of time.
        {"interleaved streams", [](int k) { return (k / 200) * 50 + k % 50; }},
        {"reversed", [](int k) { return 100'000 - k; }},
        {"shuffled", [&](int) { return int(rng() % 5000); }},
    };
    for (const Case& c : cases) {
        ResultList list;
        std::vector<std::pair<int, uint64_t>> want;  // (time, id) in store order
        for (int k = 0; k < 4000; ++k) {
            const int second = c.second_of(k);
            list.push_back(LogData::from_text(uint64_t(k + 1), "x", {}, t0 + std::chrono::seconds(second)));
            want.emplace_back(second, uint64_t(k + 1));
        }
        std::sort(want.begin(), want.end());
        MatchRows rows;
        rows.update(rows.take(list, 0));
        std::vector<uint64_t> got, want_ids;
        for (const LogDataPtr& l : rows.lines()) got.push_back(l->id());
        for (const auto& w : want) want_ids.push_back(w.second);
        EXPECT_EQ(got, want_ids) << c.what;
    }
}

TEST_F(Findings, ASearchWithoutMatchesShowsNoData) {
    open_pods({"x"});
    const SearchPtr s = add_search("nothing", "zzz");
    EXPECT_TRUE(shown("chip/nothing"));
    ASSERT_TRUE(click("chip/nothing"));
    frames(2);
    EXPECT_TRUE(shown("findings/name_field"));
    EXPECT_FALSE(window(s).table.first_visible_row);
}

TEST_F(Findings, AddToSavedSearches) {
    open_pods({"alpha"});
    const SearchPtr s = add_search("alpha", "alpha");
    const size_t before = ctx->config->saved_searches.size();
    ASSERT_TRUE(click("chip/alpha"));
    frames(1);
    ASSERT_TRUE(click("findings/add_to_saved"));
    ASSERT_EQ(ctx->config->saved_searches.size(), before + 1);
    const SavedSearch& saved = ctx->config->saved_searches.back();
    EXPECT_EQ(saved.name, "alpha");
    EXPECT_EQ(saved.query.as_str(), "alpha");
    EXPECT_EQ(saved.color, s->color());
    EXPECT_FALSE(saved.default_);
    EXPECT_NE(saved.id, s->id());
    EXPECT_EQ(ctx->toasts.items().back().text, "Added to saved searches");
}

TEST_F(Findings, NoServiceNoChipsNoWindows) {
    frames(2);
    EXPECT_TRUE(findings().windows.empty());
    FindingsView alone;
    ui.frame([&] {
        ImGui::Begin("host");
        alone.show_search_chips(util::free_area());
        alone.show_windows(util::free_area(), constants::default_columns(true));
        ImGui::End();
    });
    EXPECT_TRUE(alone.windows.empty());
}

}  // namespace

// In the light theme the selected chip reads white on the toolbar's blue, also under the pointer
// (the hovered fill there is a light grey, on which white cannot be read).
TEST_F(Findings, TheSelectedChipStaysReadableUnderThePointer) {
    style::set_theme(style::Theme::Light);
    open_pods({"alpha 1"});
    ASSERT_TRUE(add_search("alpha", "alpha"));
    ASSERT_TRUE(click("chip/alpha"));  // the pointer stays on it
    frames(1);
    const auto chip = item_probe::find("chip/alpha");
    ASSERT_TRUE(chip);
    const auto colours = ui.colors_in(chip->min, chip->max);
    const Color32 blue = Color32::rgb(0, 71, 128), white = Color32::rgb(255, 255, 255);
    EXPECT_TRUE(colours.contains(corvane::testing::im_color(blue)));
    EXPECT_TRUE(colours.contains(corvane::testing::im_color(white)));
    EXPECT_FALSE(colours.contains(corvane::testing::im_color(style::current().visuals.widgets.hovered.weak_bg_fill)));
    EXPECT_GE(color_util::contrast(white, blue), 4.5f);
    style::set_theme(style::Theme::Dark);
}
