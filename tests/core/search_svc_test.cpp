#include "core/pipeline/search_svc.hpp"

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "core/model/util.hpp"

using namespace corvane;

namespace {

struct Tab {
    TabChannel ch = tab_channel(16);
    TabSender& sender = ch.sender;
    SearchPtr next_search() {
        std::vector<WorkerMsg> got;
        if (ch.receiver.try_recv_batch(got, 1) == 0) return nullptr;
        auto* add = std::get_if<WorkerMsg::AddSearch>(&got[0].payload);
        return add ? add->search : nullptr;
    }
};

}  // namespace

TEST(SearchSvc, PatternKeepsItsColourAcrossTabs) {
    Tab one, two;
    ASSERT_TRUE(one.sender.search(std::nullopt, "first", "colour-across-tabs", std::nullopt));
    ASSERT_TRUE(two.sender.search(std::nullopt, "second", "colour-across-tabs", std::nullopt));
    auto a = one.next_search();
    auto b = two.next_search();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->color(), b->color());
    EXPECT_EQ(a->color().a, 255);
    EXPECT_NE(a->id(), b->id());
    EXPECT_EQ(util::COLORS.get("colour-across-tabs"), a->color());
    EXPECT_EQ(a->icon(), kSearchIcon);
    EXPECT_EQ(a->name(), "first");
}

TEST(SearchSvc, GivenColourAndIdLeaveTheTableAlone) {
    Tab tab;
    auto id = Uuid::new_v4();
    ASSERT_TRUE(tab.sender.search(id, "n", "given-colour-pattern", Color32::rgb(9, 9, 9)));
    auto s = tab.next_search();
    EXPECT_EQ(s->id(), id);
    EXPECT_EQ(s->color(), Color32::rgb(9, 9, 9));
    EXPECT_EQ(util::COLORS.get("given-colour-pattern"), std::nullopt);
}

TEST(SearchSvc, InvalidPatternSendsNothing) {
    Tab tab;
    auto r = tab.sender.search(std::nullopt, "bad", "(unclosed", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("regex"), std::string::npos);
    EXPECT_EQ(tab.ch.receiver.len(), 0u);
    EXPECT_EQ(util::COLORS.get("(unclosed"), std::nullopt);
}

TEST(SearchSvc, NewServiceHasAnEmptyListPerSearch) {
    Tab tab;
    auto a = Search::from(SavedSearch{Uuid::new_v4(), "a", *Regex::compile("a"), Color32::rgb(1, 1, 1)});
    auto b = Search::from(SavedSearch{Uuid::new_v4(), "b", *Regex::compile("b"), Color32::rgb(1, 1, 1)});
    SearchSvc svc(tab.sender, {a, b});
    EXPECT_EQ(svc.searches.size(), 2u);
    ASSERT_TRUE(svc.results_for(*a));
    EXPECT_TRUE(svc.results_for(*a)->empty());
    EXPECT_TRUE(svc.results_for(*b)->empty());
    EXPECT_TRUE(svc.timeline_counts.empty());
    EXPECT_TRUE(svc.minutes.empty());
    EXPECT_FALSE(svc.filters_active);
    EXPECT_FALSE(svc.facet_view_shown);
}

TEST(SearchSvc, SendsFailOnceTheTaskIsGone) {
    Tab tab;
    SharedSearchSvc svc(tab.sender, std::vector<SearchPtr>{});
    tab.ch.receiver = TabReceiver();  // the processing task ended
    TabSender tx = svc.read()->sender();
    EXPECT_FALSE(
        tx.add_search(std::make_shared<Search>(*Regex::compile("x"), Uuid::new_v4(), "x", kSearchIcon, Color32{})));
    EXPECT_FALSE(tx.search(std::nullopt, "x", "x", std::nullopt));
    EXPECT_FALSE(tx.close());
    corvane::testing::LogCapture log;
    tx.apply_facet_filters(FacetFilters{});  // returns nothing: the failure is in the log
    EXPECT_EQ(log.text(), std::string("warning Failed to apply facet filters: ") + std::string(kSendClosedText) + "\n");
}
