/*
 * Holds a tab's searches and their results, and sends the tab's worker the messages that change
 * them. TabSender wraps each request in a WorkerMsg and passes it through its channel. Its
 * search() compiles the pattern and picks a colour before adding the search. SearchSvc keeps one
 * result list per search id, along with timeline and facet counts, and clear_results() empties all
 * three together.
 */
#include "search_svc.hpp"

#include <random>

#include "logging.hpp"
#include "util.hpp"

namespace corvane {

namespace {

Color32 random_color() {
    // One generator per thread, seeded once, so threads never share generator state.
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> byte(0, 255);
    const auto r = uint8_t(byte(rng));
    const auto g = uint8_t(byte(rng));
    const auto b = uint8_t(byte(rng));
    return Color32::rgb(r, g, b);
}

}  // namespace

void FacetData::inc_facet(std::string_view column, std::string_view value) {
    auto col = facets.find(column);
    // Lookups take the views through the transparent comparator; a string key is built only for a
    // new column or value, whose count starts at 0 before the increment.
    if (col == facets.end()) col = facets.emplace(std::string(column), std::map<std::string, uint32_t, std::less<>>{}).first;
    auto v = col->second.find(value);
    if (v == col->second.end()) v = col->second.emplace(std::string(value), 0u).first;
    ++v->second;
}

// ------------------------------------------------------------------------------------- sending

Result<void> TabSender::send(WorkerMsg msg) { return tx_.send(std::move(msg)); }

Result<void> TabSender::add_search(SearchPtr search) { return send(WorkerMsg::add_search(std::move(search))); }

Result<void> TabSender::remove_search(const SearchPtr& search) { return send(WorkerMsg::remove_search(search)); }

void TabSender::apply_facet_filters(FacetFilters filters) {
    if (auto r = send(WorkerMsg::apply_facet_filters(std::move(filters))); !r) {
        LOG_WARN("Failed to apply facet filters: {}", r.error().message);
    }
}

Result<void> TabSender::update_column_config(ExtractionConfig extraction, std::set<std::string> facet_columns) {
    return send(WorkerMsg::update_column_config(std::move(extraction), std::move(facet_columns)));
}

Result<void> TabSender::close() { return send(WorkerMsg::close()); }

Result<void> TabSender::search(std::optional<Uuid> id, std::string name, std::string_view pattern,
                               std::optional<Color32> color) {
    auto regex = Regex::compile(pattern);
    // A pattern that does not compile sends nothing and returns the compile error.
    if (!regex) return fail(regex.error());
    Color32 c;
    if (color) {
        c = *color;
    } else if (auto known = util::COLORS.get(pattern)) {
        c = *known;
    } else {
        c = random_color();
        util::COLORS.insert(std::string(pattern), c);
    }
    auto s = std::make_shared<Search>(std::move(*regex), id ? *id : Uuid::new_v4(), std::move(name), kSearchIcon, c);
    return add_search(std::move(s));
}

// ------------------------------------------------------------------------------------- service

SearchSvc::SearchSvc(TabSender sender, std::vector<SearchPtr> initial)
    : searches(std::move(initial)), sender_(std::move(sender)) {
    // Each initial search gets an empty result list, so results_for finds it before any line has
    // arrived.
    for (const auto& s : searches) results.try_emplace(s->id());
}

const std::vector<LogDataPtr>* SearchSvc::results_for(const Search& search) const {
    auto it = results.find(search.id());
    return it == results.end() ? nullptr : &it->second;
}

void SearchSvc::clear_results() {
    // Lists are emptied, not erased, so each search keeps its entry and results_for still returns
    // a list.
    for (auto& [id, lines] : results) lines.clear();
    timeline_counts.clear();
    facet_data.write()->clear();
}

}  // namespace corvane
