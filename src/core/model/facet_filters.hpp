#pragma once
// The user's facet filters of a tab: per column ("dimension"), each value's mode.
//
// The facet view keeps one copy and edits it; a copy travels to the processing task, which tests
// every line against it. The counters are 32-bit: a 16-bit counter that wrapped to 0 would read as
// "no filter in force" and let every line through.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class LogData;
class FieldSet;

enum class FilterMode : uint8_t { Neutral = 0, Include = 1, Exclude = 2 };

struct FacetFilters {
    using Values = std::map<std::string, FilterMode, std::less<>>;

    std::map<std::string, Values, std::less<>> filters;
    std::map<std::string, uint32_t, std::less<>> dimension_counts;
    // Values over all dimensions whose mode is not neutral; 0 means no filter is in force.
    uint32_t total_count = 0;

    // Sets the mode of one value, creating the dimension and the value (neutral) when missing.
    void set(std::string_view dimension, std::string_view value, FilterMode mode);
    // Whether the line passes: no filter in force, or for every dimension its value is excluded
    // nowhere and, where the dimension includes values, is one of them (a line without a value
    // then fails that dimension). Values compare as the text of `custom_field_as_string`.
    bool matches(const LogData& line) const;
    // The same for a line's fields (the processing task reads them without a reference).
    bool matches_fields(const FieldSet& fields, std::string_view content) const;
    // The same filters without one dimension, counters rebuilt.
    FacetFilters without_dimension(std::string_view dimension) const;
    // Drops a dimension as a whole (the facet view's "clear" of one column).
    void remove_dimension(std::string_view dimension);
    // Removes neutral values and the dimensions left without values; the counters stay right.
    void remove_neutral();

    bool operator==(const FacetFilters&) const = default;
};

}  // namespace corvane
