#pragma once
// Text in lines, each with its own size, colour and indent: the hover text of a tab. Built by
// the views (a plain value, no drawing), drawn by `rich_text::show` on the UI thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/color.hpp"

namespace corvane {

struct RichLine {
    std::string text;
    float size = 0.0f;              // points; 0: the body text size of the style
    std::optional<Color32> color;   // none: the style's text colour; one that would not read on
                                    // the window's fill gives way to one that does
    float indent = 0.0f;            // points from the left edge
    bool operator==(const RichLine&) const = default;
};

struct RichText {
    std::vector<RichLine> lines;

    // One line per line of `text`, at the body size in the text colour.
    static RichText plain(std::string_view text);
    // The lines joined by line breaks.
    std::string to_string() const;
    bool operator==(const RichText&) const = default;
};

namespace rich_text {

// Draws the lines at the cursor in the proportional font, each under the one before, as one item.
void show(const RichText& text);

}  // namespace rich_text

}  // namespace corvane
