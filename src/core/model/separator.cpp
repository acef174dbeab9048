/*
 * Maps each separator type to its display name, which is also its stored name, and to the
 * character that ColumnSeparatorConfig repeats between columns.
 */
#include "core/model/separator.hpp"

namespace corvane {

std::string_view display_name(SeparatorType t) {
    switch (t) {
        case SeparatorType::Tab: return "Tab";
        case SeparatorType::Space: return "Space";
        case SeparatorType::Comma: return "Comma";
        case SeparatorType::Pipe: return "Pipe";
        case SeparatorType::Semicolon: return "Semicolon";
    }
    // A value outside the enum falls back to Space, the default type.
    return "Space";
}

char separator_char(SeparatorType t) {
    switch (t) {
        case SeparatorType::Tab: return '\t';
        case SeparatorType::Space: return ' ';
        case SeparatorType::Comma: return ',';
        case SeparatorType::Pipe: return '|';
        case SeparatorType::Semicolon: return ';';
    }
    return ' ';
}

}  // namespace corvane
