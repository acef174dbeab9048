// Booking a line and taking it back: the service, the facet counts and the filtered store end up
// exactly as if the line had never come.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/pipeline/line_booking.hpp"
#include "pipeline_fixture.hpp"
#include "search_fixtures.hpp"

namespace corvane {
namespace {

using log_processor::Facts;
using log_processor::Ledger;
using testing::make_search;
using testing::Pipe;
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

Facts facts_of(LogData& l) { return Facts::of(l); }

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


// A line whose matching search is gone is booked for the others, and the gone one is said once.
TEST(Ledger, ASearchGoneIsSkippedWithOneWarning) {
    const SearchPtr alpha = make_search("alpha");
    SearchPtr gone = make_search("alpha|beta");
    SearchSvc svc(TabSender{}, {alpha});
    Ledger ledger;
    // Three lines that name the gone search: one warning for the batch, not one per line.
    std::vector<LogDataPtr> lines;
    std::vector<Facts> arrival;
    for (int i = 0; i < 3; ++i) {
        lines.push_back(LogData::from_text(1 + i, "alpha", {}, at(5)));
        lines.back()->set_matching_searches(refs_of({gone, alpha}));
    }
    gone.reset();
    for (const auto& x : lines) arrival.push_back(facts_of(*x));
    std::vector<uint8_t> passed;
    testing::LogCapture log;
    {
        auto facets = svc.facet_data.write();
        ledger.book(arrival, passed, svc, *facets);
    }
    EXPECT_EQ(svc.results.size(), 1u);
    EXPECT_EQ(svc.results.at(alpha->id()).size(), 3u);
    EXPECT_EQ(svc.timeline_counts.at(alpha->id()).size(), 1u);
    EXPECT_EQ(log.text(), "warning Could not upgrade search reference\n");
}

// Column sets and facet filters in any order, with a provisional line (the start of a file's last
// line) taken back after them: the facet counts, the filtered store and the result lists always
// equal what counting the stored lines from scratch under the filters in force gives, so that
// taking a line back takes back exactly what it was counted for.
TEST(Ledger, CountsEqualACountFromScratchAfterColumnSetsUnderFilters) {
    struct Set {
        const char* regex;
        std::set<std::string> facets;
        WorkerMsg msg() const {
            return WorkerMsg::update_column_config(ExtractionConfig::regex(*Regex::compile(regex)), facets);
        }
    };
    const Set ab{R"(a=(?P<A>\w+) b=(?P<B>\w+))", {"A", "B"}};
    // B's digits as a column of another name; A is no facet column any more, B stays one.
    const Set n{R"(a=(?P<A>\w+) b=(?P<N>\d+))", {"B", "N"}};
    using Counts = std::map<std::string, std::map<std::string, uint32_t>>;
    struct Case {
        const char* what;
        const Set& second;  // applied under the filter
        std::optional<std::string> provisional;  // booked under the filter, replaced after the set
        Counts want;  // the counts not 0
    };
    const Case cases[] = {
        {"the same set applied again under a filter", ab, std::nullopt, {{"A", {{"x", 1}, {"y", 3}}}, {"B", {{"1", 1}}}}},
        {"a new column set under a filter", n, std::nullopt, {{"B", {{"1", 1}}}, {"N", {{"1", 1}}}}},
        {"a provisional line that fails the filter, replaced after the same set", ab, "a=y b=9",
         {{"A", {{"x", 1}, {"y", 4}}}, {"B", {{"1", 1}}}}},
        {"a provisional line that passes, replaced after the same set", ab, "a=x b=9",
         {{"A", {{"x", 2}, {"y", 3}}}, {"B", {{"1", 1}, {"9", 1}}}}},
        {"a provisional line that fails the filter, replaced after a new set", n, "a=y b=9",
         {{"B", {{"1", 1}}}, {"N", {{"1", 1}}}}},
        // Its B came from the first set; the whole line has none.
        {"a provisional line that passes, replaced after a new set", n, "a=x b=9",
         {{"B", {{"1", 1}}}, {"N", {{"1", 1}, {"9", 1}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SearchPtr nine = make_search("9");
        const SearchPtr any = make_search("b=");
        Pipe p(false, {nine, any});
        p.send(ab.msg());
        p.line("a=x b=1");
        p.line("a=y b=1");
        p.line("a=y b=2");
        FacetFilters filters;
        filters.set("A", "x", FilterMode::Include);
        p.send(WorkerMsg::apply_facet_filters(filters));
        uint64_t lines = 3;
        if (c.provisional) p.line(*c.provisional);
        p.send(c.second.msg());
        if (c.provisional) {
            p.send(WorkerMsg::replace_last(lines));
            p.line(*c.provisional + " and its end");
            ++lines;
        }
        p.line("a=y b=3");
        ++lines;
        p.finish();
        ASSERT_EQ(p.all->read()->size(), lines);

        // From scratch: each facet column's values of the lines that pass the filters without it;
        // the lines that pass, and those of them each search lists.
        Counts counted;
        std::vector<std::string> passing;
        std::map<const Search*, std::vector<std::string>> listed;
        {
            auto all = p.all->read();
            for (size_t i = 0; i < all->size(); ++i) {
                const LogData& l = (*all)[i];
                const FieldsRef fields = l.custom_fields();
                for (const auto& col : c.second.facets) {
                    const auto v = l.custom_field_as_string(col);
                    if (v && filters.without_dimension(col).matches_fields(*fields, l.content())) ++counted[col][*v];
                }
                if (!filters.matches_fields(*fields, l.content())) continue;
                passing.emplace_back(l.content());
                for (const SearchPtr& s : {nine, any}) {
                    if (s->regex().is_match(l.content())) listed[s.get()].emplace_back(l.content());
                }
            }
        }
        Counts shown;
        {
            auto svc = p.svc->read();
            for (const auto& [col, values] : svc->facet_data.read()->facets) {
                for (const auto& [v, count] : values) {
                    if (count != 0) shown[col][v] = count;
                }
            }
        }
        EXPECT_EQ(shown, counted);
        EXPECT_EQ(shown, c.want);
        EXPECT_EQ(p.contents(p.filtered), passing);
        for (const SearchPtr& s : {nine, any}) EXPECT_EQ(p.result_contents(s), listed[s.get()]) << s->regex().as_str();
    }
}

}  // namespace
}  // namespace corvane
