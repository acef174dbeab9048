#pragma once
// The separator that joins the columns of a saved log file's data lines.
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

enum class SeparatorType : uint8_t { Tab = 0, Space = 1, Comma = 2, Pipe = 3, Semicolon = 4 };

inline constexpr SeparatorType kAllSeparatorTypes[] = {SeparatorType::Tab, SeparatorType::Space, SeparatorType::Comma,
                                                       SeparatorType::Pipe, SeparatorType::Semicolon};

// "Tab", "Space", ...: also the stored variant names.
std::string_view display_name(SeparatorType t);
char separator_char(SeparatorType t);

struct ColumnSeparatorConfig {
    SeparatorType separator_type = SeparatorType::Space;
    uint8_t count = 4;

    // Space repeated 4 times: what every reader uses when none is configured.
    static constexpr ColumnSeparatorConfig default_() { return {SeparatorType::Space, 4}; }
    std::string as_string() const { return std::string(count, separator_char(separator_type)); }
    bool operator==(const ColumnSeparatorConfig&) const = default;
};

}  // namespace corvane
