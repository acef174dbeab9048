// Highlights and counts of lines that went through a tab's pipeline, whichever way their searches
// came: matched at intake, added over the stored lines, removed again; over overlapping searches
// and custom columns.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../core/pipeline_fixture.hpp"
#include "ui/components/log_data_table.hpp"

using namespace corvane;
using namespace corvane::testing;

namespace {

// Default text colour handed to every layout here; runs without a search background keep it.
constexpr Color32 kText = Color32::rgb(200, 200, 200);

// A search with a colour of its own, so that runs tell which search painted them.
SearchPtr coloured(const std::string& pattern, int k) {
    // Each call gets a different red channel, 10 + k, so a run's background can be traced back to
    // the search that painted it; k restarts at 0 for every case.
    return std::make_shared<Search>(*Regex::compile(pattern), Uuid::new_v4(), pattern, kSearchIcon,
                                    Color32::rgb(uint8_t(10 + k), 20, 30));
}

// Runs as text: plain ones as they are, highlighted ones as "[text|pattern]".
std::string render(const CellLayout& layout, const std::map<uint32_t, std::string>& by_colour) {
    // Looks up each run's packed background among the search colours. For "error: disk full" with
    // "disk" matched, the runs "error: ", "disk", " full" print as "error: [disk|disk] full".
    std::string out;
    for (const TextRun& r : layout.runs) {
        const auto it = by_colour.find(r.background.packed());
        if (it == by_colour.end()) {
            out += r.text;
        } else {
            out += "[" + std::string(r.text) + "|" + it->second + "]";
        }
    }
    return out;
}

// One way of giving the tab its searches, with the runs and counts it must produce; the
// expectations are the same whichever way the same searches arrive.
struct Case {
    const char* what;
    std::vector<std::string> at_start;  // the tab's searches before its lines
    std::vector<std::string> added;     // added over the stored lines, in order
    std::vector<std::string> removed;   // removed after that
    bool lvl_column = false;            // a column set extracts "lvl" before the searches are added
    std::vector<std::string> content;   // per line
    std::vector<std::string> lvl;       // per line with the column
    // Expected number of matching lines per search name still in the tab; a removed search must
    // not appear at all.
    std::map<std::string, size_t> counts;
};

}  // namespace

TEST(Highlights, SameRunsAndCountsWhicheverWayTheSearchesCame) {
    // The third line's colour escapes must not reach the rendered text. The fourth has "error"
    // only in its pod field, so it can count for "error" without a highlight.
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"error: disk full", "pod-a"},
        {"warn: disk slow", "pod-a"},
        {"\x1b[31merror\x1b[0m again", "pod-b"},
        {"fine", "pod-error"},
    };
    // In the custom-column case "war|n:" is an alternation: on "warn: disk slow" it matches "war"
    // and "n:", two adjacent runs, while the lvl value "warn" has no "n:".
    const Case cases[] = {
        {"overlapping, at intake",
         {"disk", "sk f"},
         {},
         {},
         false,
         {"error: [di|disk][sk f|sk f]ull", "warn: [disk|disk] slow", "error again", "fine"},
         {},
         {{"disk", 2}, {"sk f", 1}}},
        {"overlapping, added later",
         {},
         {"disk", "sk f"},
         {},
         false,
         {"error: [di|disk][sk f|sk f]ull", "warn: [disk|disk] slow", "error again", "fine"},
         {},
         {{"disk", 2}, {"sk f", 1}}},
        {"overlapping, one at intake and one added: the later owns the overlap",
         {"sk f"},
         {"disk"},
         {},
         false,
         {"error: [disk|disk][ f|sk f]ull", "warn: [disk|disk] slow", "error again", "fine"},
         {},
         {{"disk", 2}, {"sk f", 1}}},
        {"a field match counts without a highlight; a removed search leaves neither",
         {"disk", "error"},
         {},
         {"disk"},
         false,
         {"[error|error]: disk full", "warn: disk slow", "[error|error] again", "fine"},
         {},
         {{"error", 3}}},
        {"added and removed again",
         {"error"},
         {"a", "disk"},
         {"a"},
         false,
         {"[error|error]: [disk|disk] full", "warn: [disk|disk] slow", "[error|error] again", "fine"},
         {},
         {{"error", 3}, {"disk", 2}}},
        {"a custom column",
         {"rr"},
         {"war|n:"},
         {},
         true,
         {"e[rr|rr]or: disk full", "[war|war|n:][n:|war|n:] disk slow", "e[rr|rr]or again", "fine"},
         {"e[rr|rr]or", "[war|war|n:]n", "e[rr|rr]or", ""},
         {{"rr", 3}, {"war|n:", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, SearchPtr> searches;
        std::map<uint32_t, std::string> by_colour;
        // Restarts the colours per case so by_colour only holds this case's searches.
        int k = 0;
        auto make = [&](const std::string& pattern) {
            SearchPtr s = coloured(pattern, k++);
            // Keyed by pattern so a later removal sends the very SearchPtr that was added.
            searches[pattern] = s;
            by_colour[s->color().packed()] = pattern;
            return s;
        };
        std::vector<SearchPtr> start;
        for (const auto& p : c.at_start) start.push_back(make(p));
        Pipe p(true, start);
        for (size_t i = 0; i < lines.size(); ++i)
            p.line(stamp(int(i)) + lines[i].first, pod_fields(lines[i].second));
        // The column set arrives after the lines are stored and before any search is added, so
        // added searches must also reach the extracted field.
        if (c.lvl_column)
            p.send(WorkerMsg::update_column_config(ExtractionConfig::regex(*Regex::compile("(?P<lvl>error|warn)")),
                                                   {}));
        // All additions go before all removals, in the order the case lists them.
        for (const auto& a : c.added) p.send(WorkerMsg::add_search(make(a)));
        for (const auto& r : c.removed) p.send(WorkerMsg::remove_search(searches.at(r)));
        p.finish();

        LogDataTable table;
        // Without this the table lays text out with no match highlights.
        table.highlight_matches = true;
        auto all = p.all->read();
        // Every line sent must be stored, whatever the searches did.
        ASSERT_EQ(all->size(), lines.size());
        for (size_t i = 0; i < all->size(); ++i) {
            const LogData& line = (*all)[i];
            EXPECT_EQ(render(table.highlight_search_text(true, line.raw_content(), i, &line, kText, std::nullopt,
                                                         false),
                             by_colour),
                      c.content[i])
                << "line " << i;
            // Only the custom-column case lists lvl values.
            if (c.lvl.empty()) continue;
            // A line whose text has no level, such as "fine", has no lvl field and is expected as
            // an empty string.
            const std::optional<std::string> lvl = line.custom_field_as_string("lvl");
            EXPECT_EQ(lvl ? render(table.highlight_search_text(true, *lvl, i, &line, kText, "lvl", false), by_colour)
                          : "",
                      c.lvl[i])
                << "line " << i;
        }
        auto svc = p.svc->read();
        std::map<std::string, size_t> counts;
        // Counts come from the service's result set for each search it still holds, keyed by the
        // search's name.
        for (const auto& s : svc->searches) counts[s->name()] = svc->results_for(*s)->size();
        EXPECT_EQ(counts, c.counts);
    }
}
