/*
 * Holds facet filters as dimension-to-value-to-mode maps, together with counts of active
 * (non-Neutral) values per dimension and in total, and tests lines against them. `set` keeps the
 * counts in step with each mode change. `matches_fields` rejects a line when any dimension
 * excludes its value, or includes values that the line has none of. A zero total lets every line
 * through without reading its fields.
 */
#include "core/model/facet_filters.hpp"

#include <algorithm>

#include "core/model/log_data.hpp"

namespace corvane {

void FacetFilters::set(std::string_view dimension, std::string_view value, FilterMode mode) {
    auto dim = filters.find(dimension);
    if (dim == filters.end()) dim = filters.emplace(std::string(dimension), Values{}).first;
    auto cnt = dimension_counts.find(dimension);
    if (cnt == dimension_counts.end()) cnt = dimension_counts.emplace(std::string(dimension), 0u).first;
    auto v = dim->second.find(value);
    // A value set to Neutral stays stored; `remove_neutral` clears such entries.
    if (v == dim->second.end()) v = dim->second.emplace(std::string(value), FilterMode::Neutral).first;
    // The counts change only when a mode crosses Neutral; switching between Include and Exclude
    // leaves them as they are.
    const bool was_active = v->second != FilterMode::Neutral;
    const bool is_active = mode != FilterMode::Neutral;
    if (was_active && !is_active) {
        --total_count;
        --cnt->second;
    } else if (!was_active && is_active) {
        ++total_count;
        ++cnt->second;
    }
    v->second = mode;
}

bool FacetFilters::matches_fields(const FieldSet& fields, std::string_view content) const {
    if (total_count == 0) return true;
    std::string scratch;
    for (const auto& [dimension, values] : filters) {
        // A line without the field has no value, which fails every Include and no Exclude.
        // Example: Include a, Include b, Exclude c on one dimension passes value b, but rejects c
        // and a missing field.
        std::optional<std::string_view> value = fields.field_text(dimension, content, scratch);
        bool has_include = false;
        bool hit = false;
        for (const auto& [candidate, mode] : values) {
            if (mode == FilterMode::Neutral) continue;
            const bool equal = value && *value == candidate;
            if (mode == FilterMode::Exclude) {
                if (equal) return false;
            } else {
                has_include = true;
                hit = hit || equal;
            }
        }
        if (has_include && !hit) return false;
    }
    return true;
}

bool FacetFilters::matches(const LogData& line) const {
    if (total_count == 0) return true;
    return matches_fields(*line.custom_fields(), line.content());
}

FacetFilters FacetFilters::without_dimension(std::string_view dimension) const {
    FacetFilters out;
    out.filters = filters;
    if (auto it = out.filters.find(dimension); it != out.filters.end()) out.filters.erase(it);
    for (const auto& [dim, values] : out.filters) {
        // The counts are worked out again from the copied map, not copied, so the removed
        // dimension's values drop out of the total.
        auto active = uint32_t(
            std::count_if(values.begin(), values.end(), [](const auto& v) { return v.second != FilterMode::Neutral; }));
        if (active > 0) {
            out.dimension_counts.emplace(dim, active);
            out.total_count += active;
        }
    }
    return out;
}

void FacetFilters::remove_dimension(std::string_view dimension) {
    if (auto it = dimension_counts.find(dimension); it != dimension_counts.end()) {
        // The `min` keeps the total from wrapping below zero if it is smaller than the dimension's
        // count.
        total_count -= std::min(total_count, it->second);
        dimension_counts.erase(it);
    }
    if (auto it = filters.find(dimension); it != filters.end()) filters.erase(it);
}

void FacetFilters::remove_neutral() {
    for (auto dim = filters.begin(); dim != filters.end();) {
        std::erase_if(dim->second, [](const auto& v) { return v.second == FilterMode::Neutral; });
        // A dimension left without values is erased entirely.
        if (dim->second.empty()) {
            dim = filters.erase(dim);
        } else {
            ++dim;
        }
    }
}

}  // namespace corvane
