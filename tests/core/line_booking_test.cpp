// Booking a line and taking it back: the service, the facet counts and the filtered store end up
// exactly as if the line had never come.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/pipeline/line_booking.hpp"
#include "search_fixtures.hpp"

namespace corvane {
namespace {

using log_processor::Facts;
using log_processor::Ledger;
using testing::make_search;
using testing::refs_of;

// Everything booking touches, comparable.
struct Booked {
    std::map<std::string, std::vector<const LogData*>> results;
    std::map<std::string, std::map<int64_t, int32_t>> timeline;
    std::set<int64_t> minutes;
    FacetData facets;
    std::vector<const LogData*> filtered;
    bool operator==(const Booked&) const = default;
};

Booked snapshot(const SearchSvc& svc, const LineList& filtered) {
    Booked b;
    for (const auto& [id, list] : svc.results) {
        auto& out = b.results[id.to_string()];
        for (const auto& l : list) out.push_back(l.get());
    }
    for (const auto& [id, counts] : svc.timeline_counts) b.timeline[id.to_string()] = counts;
    b.minutes = svc.minutes;
    b.facets = *svc.facet_data.read();
    for (size_t i = 0; i < filtered.size(); ++i) b.filtered.push_back(&filtered[i]);
    return b;
}

Facts facts_of(LogData& l) {
    return Facts{&l, &l.task_fields(), l.task_matching(), l.sort_key(), l.has_own_timestamp(), false};
}

// Second s of 2024-05-01 10:00 (minute 0) or later minutes.
Timestamp at(int second) { return from_nanos((int64_t(1'714'557'600) + second) * 1'000'000'000); }

FieldsRef pod(const std::string& name) { return FieldSet::make(Json{{"Pod", name}, {"Container", "app"}}); }

TEST(Ledger, UnbookingABookedLineLeavesEverythingAsIfItHadNeverCome) {
    const SearchPtr alpha = make_search("alpha");
    const SearchPtr beta = make_search("beta");
    struct Case {
        const char* what;
        std::string text;
        std::optional<int> second;  // its own timestamp
        std::string pod;             // empty: no fields
        std::vector<SearchPtr> matched;
        bool facets;   // facet columns are set
        bool filters;  // filters in force (they exclude the pod "hidden")
    };
    const Case cases[] = {
        {"filtered out, counted in the facets only", "alpha", 5, "hidden", {alpha}, true, true},
        {"one search, a new minute and a new facet value", "alpha", 125, "new-pod", {alpha}, true, false},
        {"several searches, a minute and a value already booked", "alpha beta", 7, "a", {alpha, beta}, true, false},
        {"several searches under filters, all new", "alpha beta", 300, "new-pod", {alpha, beta}, true, true},
        {"no timestamp of its own", "alpha", std::nullopt, "a", {alpha}, true, false},
        {"no facet columns", "alpha", 400, "a", {alpha}, false, false},
        {"no fields at all", "beta", 400, "", {beta}, true, false},
        {"no search", "plain", 5, "a", {}, true, true},
        {"a value listed with the count 0 stays listed", "alpha", 5, "zero", {alpha}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchSvc svc(TabSender{}, {alpha, beta});
        LineList filtered;
        Ledger ledger;
        if (c.facets) ledger.set_facet_columns({"Pod", "Container"});
        if (c.filters) {
            FacetFilters f;
            f.set("Pod", "hidden", FilterMode::Exclude);
            ledger.set_facet_filters(f);
        }
        svc.facet_data.write()->facets["Pod"]["zero"] = 0;  // as new filters leave a value
        std::vector<uint8_t> passed;
        auto book = [&](const LogDataPtr& l) {
            const Facts fa = facts_of(*l);
            auto facets = svc.facet_data.write();
            ledger.book({&fa, 1}, passed, svc, *facets);
            LogData* const run[] = {l.get()};
            if (passed[0] && c.filters) filtered.merge_sorted(run);
        };
        // Lines booked before: minute 0 with both searches, pod "a".
        std::vector<LogDataPtr> before;
        for (int i = 0; i < 3; ++i) {
            before.push_back(LogData::from_text(uint64_t(i + 1), "alpha beta", pod("a"), at(i)));
            before.back()->set_matching_searches(refs_of({alpha, beta}));
            book(before.back());
        }
        const Booked want = snapshot(svc, filtered);

        const auto x = LogData::from_text(10, c.text, c.pod.empty() ? FieldsRef{} : pod(c.pod),
                                          c.second ? std::optional<Timestamp>(at(*c.second)) : std::nullopt);
        std::vector<WeakSearch> refs(c.matched.begin(), c.matched.end());
        x->set_matching_searches(SearchRefsPtr(new SearchRefs(std::move(refs))));
        book(x);
        ASSERT_NE(snapshot(svc, filtered), want) << "the line was booked";
        {
            auto facets = svc.facet_data.write();
            ledger.unbook(*x, true, svc, *facets, c.filters ? &filtered : nullptr);
        }
        EXPECT_EQ(snapshot(svc, filtered), want);
    }
}

// When other bookings happened since (the ledger forgot which entries the line made), taking the
// line back still takes its counts and lists back; what it alone made stays listed, empty.
TEST(Ledger, UnbookingAfterOtherChangesTakesBackTheCountsAndKeepsTheEntries) {
    const SearchPtr alpha = make_search("alpha");
    SearchSvc svc(TabSender{}, {alpha});
    Ledger ledger;
    ledger.set_facet_columns({"Pod"});
    const auto x = LogData::from_text(1, "alpha", pod("p"), at(65));
    x->set_matching_searches(refs_of({alpha}));
    const Facts fa = facts_of(*x);
    std::vector<uint8_t> passed;
    auto facets = svc.facet_data.write();
    ledger.book({&fa, 1}, passed, svc, *facets);
    ledger.forget_last();
    ledger.unbook(*x, true, svc, *facets, nullptr);
    EXPECT_TRUE(svc.results.at(alpha->id()).empty());
    EXPECT_TRUE(svc.timeline_counts.at(alpha->id()).empty());
    EXPECT_EQ(facets->facets.at("Pod").at("p"), 0u);
    EXPECT_EQ(svc.minutes, (std::set<int64_t>{1'714'557'660}));
}

}  // namespace
}  // namespace corvane
