#pragma once
// ANSI escape sequences in log lines: removal for matching, and colour runs for drawing.
//
// Texts are UTF-8. Only whole characters are ever removed, so valid input gives valid output.
// Invalid bytes outside escape sequences are passed through untouched (the line's own repair is
// the caller's business); they never cause a read past the end of the text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/color.hpp"

namespace corvane {

// One run of text with one style.
struct AnsiSegment {
    std::string text;                     // escape sequences removed
    std::optional<Color32> foreground;    // none: the view's default text colour
    std::optional<Color32> background;    // none: no background
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const AnsiSegment&) const = default;
};

namespace ansi_parser {

// The text without any ESC '[' sequence: ESC, '[' and everything up to and including the first
// ASCII letter; a sequence without a letter swallows the rest of the text. An ESC not followed by
// '[' stays. One allocation (the result); linear time.
std::string strip_ansi(std::string_view text);

// The runs of equal styling for the dark (true) or light (false) theme. Never empty: a text
// without any run gives one empty segment in the plain style. Every ESC '[' ends the current run.
// Allocates the result only: the list and one string per segment; linear time.
std::vector<AnsiSegment> parse_ansi_themed(std::string_view text, bool is_dark);

// Colour of a 256-colour index: 0-15 from the theme's palettes as they stand, 16-255 from the
// colour cube and grey ramp, adjusted for the theme.
Color32 color_256(uint8_t index, bool is_dark);

// A 24-bit colour made readable on the theme's background: unchanged on dark; on light, colours
// brighter than 0.6 (luminance-weighted) are scaled down to 0.6, keeping their proportions.
// Opaque. Computed in float32 step by step; the pinned results depend on that.
Color32 adjust_rgb_for_theme(uint8_t red, uint8_t green, uint8_t blue, bool is_dark);

}  // namespace ansi_parser
}  // namespace corvane
