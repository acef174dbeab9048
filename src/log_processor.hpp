#pragma once
// The processing side of a log tab: the message type of its queue, custom-column extraction, and
// (further down) the processing task that turns queued lines into the tab's ordered line stores.
// The line record itself is in log_data.hpp.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "facet_filters.hpp"
#include "json.hpp"
#include "log_data.hpp"
#include "regex.hpp"
#include "search.hpp"
#include "timestamp.hpp"

namespace corvane {

// How the applied column set extracts its custom columns from a line's content.
struct ExtractionConfig {
    // One regular expression; each named group is a column.
    struct Regex {
        corvane::Regex regex;
    };
    // Field paths into a JSON line ("a.b", "items[2].name"); each path names its column.
    struct Json {
        std::vector<std::string> paths;
    };
    std::variant<Regex, Json> rule;

    static ExtractionConfig regex(corvane::Regex r) { return {Regex{std::move(r)}}; }
    static ExtractionConfig json(std::vector<std::string> paths) { return {Json{std::move(paths)}}; }
};

// A message of a tab's queue.
struct WorkerMsg {
    struct AddSearch {
        SearchPtr search;
    };
    struct RemoveSearch {
        SearchPtr search;
    };
    // A received line. `extras` are the extra fields that come with it (pod streams: "Pod" and
    // "Container"); a reading task makes them once per container and shares them with every line.
    struct LogLine {
        std::string text;
        FieldsRef extras;  // none: an empty object
        std::optional<Timestamp> timestamp;
    };
    struct UpdateColumnConfig {
        ExtractionConfig extraction;
        std::set<std::string> facet_columns;
    };
    struct ApplyFacetFilters {
        FacetFilters filters;
    };
    struct InitializeFacets {
        std::set<std::string> columns;
    };
    struct Close {};

    // The two large payloads are boxed, so that a queue slot stays the size of a line message.
    std::variant<AddSearch, RemoveSearch, LogLine, std::unique_ptr<UpdateColumnConfig>,
                 std::unique_ptr<ApplyFacetFilters>, InitializeFacets, Close>
        payload;

    static WorkerMsg add_search(SearchPtr s) { return {AddSearch{std::move(s)}}; }
    static WorkerMsg remove_search(SearchPtr s) { return {RemoveSearch{std::move(s)}}; }
    static WorkerMsg log_line(std::string text, FieldsRef extras = {}, std::optional<Timestamp> ts = std::nullopt) {
        return {LogLine{std::move(text), std::move(extras), ts}};
    }
    static WorkerMsg log_line(std::string text, corvane::Json extras, std::optional<Timestamp> ts = std::nullopt) {
        return log_line(std::move(text), FieldSet::make(std::move(extras)), ts);
    }
    static WorkerMsg update_column_config(ExtractionConfig e, std::set<std::string> facets) {
        return {std::make_unique<UpdateColumnConfig>(UpdateColumnConfig{std::move(e), std::move(facets)})};
    }
    static WorkerMsg apply_facet_filters(FacetFilters f) {
        return {std::make_unique<ApplyFacetFilters>(ApplyFacetFilters{std::move(f)})};
    }
    static WorkerMsg initialize_facets(std::set<std::string> columns) { return {InitializeFacets{std::move(columns)}}; }
    static WorkerMsg close() { return {Close{}}; }
};

namespace log_processor {

// Sets one custom field per named group of `regex` that took part in its leftmost match in the
// line's content. No match, or no named group: nothing changes.
void extract_custom_column_data_regex(LogData& line, const Regex& regex);
// Sets one custom field per path that leads to a value in the line's content read as JSON; the
// field is named by the whole path and holds the value reached. Not JSON: nothing changes.
void extract_custom_column_data_json(LogData& line, const std::vector<std::string>& paths);
// The fields either rule gives for a content, without setting them.
std::vector<std::pair<std::string, Json>> extract_fields(const ExtractionConfig& config, std::string_view content);
// The value a field path leads to in `root`, or none.
const Json* walk_json_path(const Json& root, std::string_view path);

// Whether the search matches the value or any value nested in it (member names are not tested):
// null as "null", booleans as "true"/"false", numbers as their JSON text, strings as they are.
bool any_value_matches(const Json& value, const Search& search);

}  // namespace log_processor

}  // namespace corvane
