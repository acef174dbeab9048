// A column set's values as the tab shows, counts, filters, searches and saves them: the values are
// kept as positions in each line's text (or, where the text does not hold them, as texts of their
// own), and every reader gets the same texts a set of copied strings gave.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/model/column_model.hpp"
#include "core/sources/save_log_data_view.hpp"
#include "pipeline_fixture.hpp"

using namespace corvane;
using namespace corvane::testing;

namespace {

using Counts = std::map<std::string, std::map<std::string, uint32_t>>;

Counts facet_counts(const Pipe& p) {
    Counts out;
    auto svc = p.svc->read();
    auto facets = svc->facet_data.read();
    for (const auto& [col, values] : facets->facets) {
        for (const auto& [v, n] : values) out[col][v] = n;
    }
    return out;
}

// The data lines the saver writes for the stored lines, with these custom columns after the
// timestamp and before the content.
std::vector<std::string> saved_lines(const Pipe& p, const std::vector<std::string>& custom) {
    std::vector<ColumnDef> defs{ColumnDef::timestamp(true)};
    for (const auto& n : custom) {
        defs.push_back(ColumnDef::new_(n, LogColumn::Custom(n), ColumnWidth::auto_(80), true, false, false));
    }
    defs.push_back(ColumnDef::content(true));
    const auto columns = save_log_data_view::saved_columns(defs);
    std::vector<std::string> out;
    auto all = p.all->read();
    for (size_t i = 0; i < all->size(); ++i) {
        std::string line;
        save_log_data_view::append_data_line(line, (*all)[i], columns, " | ", false);
        out.push_back(line);
    }
    return out;
}

// Per line in store order, the texts of the named fields ("-" where the line has none).
std::vector<std::string> values_of(const Pipe& p, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    auto all = p.all->read();
    for (size_t i = 0; i < all->size(); ++i) {
        std::string row;
        for (const auto& n : names) {
            if (!row.empty()) row += ' ';
            row += (*all)[i].custom_field_as_string(n).value_or("-");
        }
        out.push_back(row);
    }
    return out;
}

// The lines that carry the search (highlighted in the all-lines view), in store order.
std::vector<std::string> carriers(const Pipe& p, const SearchPtr& s) {
    std::vector<std::string> out;
    auto all = p.all->read();
    for (size_t i = 0; i < all->size(); ++i) {
        for (const auto& w : (*all)[i].matching_searches()->list) {
            if (w.lock() == s) out.emplace_back((*all)[i].content());
        }
    }
    return out;
}

constexpr const char* kPattern =
    R"(level=(?P<level>\w+) code=(?P<code>E\d+)(?: user=(?P<user>\w+))?(?: Pod=(?P<Pod>\w+))? msg=(?P<msg>\w+))";

}  // namespace

// Lines stored before the set and lines that arrive after it get the same values; a colour code in
// the line moves no value; a group named Pod shows over the Pod the line came with, which is still
// what searches read; a line the pattern does not read keeps only its own fields.
TEST(ColumnSetValues, ShownCountedFilteredSearchedAndSavedAsTheLinesHoldThem) {
    const std::vector<std::string> texts = {
        "level=info code=E1 user=ann msg=ok",
        "level=warn code=E22 msg=slow",
        "\x1b[31mlevel=error\x1b[0m code=E3 user=bob msg=fail",
        "no fields here",
        "level=info code=E1 user=ann Pod=override msg=ok",
    };
    for (const bool set_first : {false, true}) {
        SCOPED_TRACE(set_first ? "set before the lines" : "set over the stored lines");
        Pipe p;
        auto set = [&] {
            p.send(WorkerMsg::update_column_config(ExtractionConfig::regex(*Regex::compile(kPattern)),
                                                   {"level", "Pod"}));
        };
        if (set_first) set();
        for (size_t i = 0; i < texts.size(); ++i) {
            p.line(stamp(int(i)) + texts[i], pod_fields(i % 2 ? "web-1" : "web-2"));
        }
        if (!set_first) set();
        auto by_text = make_search("E1|ann");
        auto by_pod = make_search("^web-1$");
        auto by_value = make_search("^override$");
        for (const auto& s : {by_text, by_pod, by_value}) p.send(WorkerMsg::add_search(s));
        FacetFilters f;
        f.set("level", "info", FilterMode::Include);
        p.send(WorkerMsg::apply_facet_filters(f));
        p.finish();

        EXPECT_EQ(values_of(p, {"level", "code", "user", "Pod", "msg"}),
                  (std::vector<std::string>{
                      "info E1 ann web-2 ok",
                      "warn E22 - web-1 slow",
                      "error E3 bob web-2 fail",
                      "- - - web-1 -",
                      "info E1 ann override ok",
                  }));
        EXPECT_EQ(facet_counts(p), (Counts{{"level", {{"info", 2}, {"warn", 1}, {"error", 1}}},
                                           {"Pod", {{"web-1", 0}, {"web-2", 1}, {"override", 1}}}}))
            << "counted under the filter of the other column";
        EXPECT_EQ(p.contents(p.filtered), (std::vector<std::string>{texts[0], texts[4]}));
        EXPECT_EQ(p.result_contents(by_text), (std::vector<std::string>{texts[0], texts[4]}));
        EXPECT_EQ(carriers(p, by_pod), (std::vector<std::string>{texts[1], texts[3]}))
            << "the Pod the line came with is searched";
        EXPECT_EQ(p.result_contents(by_pod), (std::vector<std::string>{})) << "the filter holds them out of the list";
        EXPECT_EQ(carriers(p, by_value), (std::vector<std::string>{})) << "extracted values are not searched";
        EXPECT_EQ(saved_lines(p, {"level", "code", "user", "Pod", "msg"}),
                  (std::vector<std::string>{
                      "2024-05-01 10:00:00 UTC | info | E1 | ann | web-2 | ok | " + texts[0] + "\n",
                      "2024-05-01 10:00:01 UTC | warn | E22 |  | web-1 | slow | " + texts[1] + "\n",
                      "2024-05-01 10:00:02 UTC | error | E3 | bob | web-2 | fail | " + texts[2] + "\n",
                      "2024-05-01 10:00:03 UTC |  |  |  | web-1 |  | " + texts[3] + "\n",
                      "2024-05-01 10:00:04 UTC | info | E1 | ann | override | ok | " + texts[4] + "\n",
                  }));
    }
}

// A JSON set's values: those the line writes as they read come from the line, those it writes
// otherwise (an escaped quote, a number with a trailing zero, a blank in an array) are kept as
// texts of their own; they read the same either way.
TEST(ColumnSetValues, JsonValuesWrittenOtherwiseInTheLineReadAsTheirText) {
    Pipe p(false);
    p.line(R"({"a":"x\"y","n":1.50,"o":{"k":[1, 2]},"s":"plain","t":true,"z":null})");
    p.line(R"({"s":"other"})");
    p.line("not json");
    p.send(WorkerMsg::update_column_config(ExtractionConfig::json({"a", "n", "o", "s", "t", "z", "o.k[1]"}), {"s"}));
    p.finish();
    EXPECT_EQ(values_of(p, {"a", "n", "o", "s", "t", "z", "o.k[1]"}),
              (std::vector<std::string>{
                  R"(x"y 1.5 {"k":[1,2]} plain true null 2)",
                  "- - - other - - -",
                  "- - - - - - -",
              }));
    EXPECT_EQ(facet_counts(p), (Counts{{"s", {{"plain", 1}, {"other", 1}}}}));
}

// A set applied over another keeps the earlier values where the new one finds none, and counts
// and saves the new ones.
TEST(ColumnSetValues, ALaterSetKeepsTheEarlierValuesItDoesNotReplace) {
    Pipe p;
    p.line(stamp(1) + "level=info code=E1 msg=ok", pod_fields("web-1"));
    p.line(stamp(2) + "plain words", pod_fields("web-1"));
    p.send(WorkerMsg::update_column_config(ExtractionConfig::regex(*Regex::compile(kPattern)), {"level"}));
    p.send(WorkerMsg::update_column_config(
        ExtractionConfig::regex(*Regex::compile(R"(code=(?P<code>E\d)|(?P<word>words)|(?P<level>nothing))")),
        {"level", "word"}));
    p.finish();
    EXPECT_EQ(values_of(p, {"level", "code", "msg", "word"}),
              (std::vector<std::string>{"info E1 ok -", "- - - words"}));
    EXPECT_EQ(facet_counts(p), (Counts{{"level", {{"info", 1}}}, {"word", {{"words", 1}}}}));
    EXPECT_EQ(saved_lines(p, {"level", "word"}),
              (std::vector<std::string>{
                  "2024-05-01 10:00:01 UTC | info |  | level=info code=E1 msg=ok\n",
                  "2024-05-01 10:00:02 UTC |  | words | plain words\n",
              }));
}
