#pragma once
// Files embedded into the program by the build: the fonts and the window icon.
// The bytes live in the program's read-only image and are never copied.
#include <cstdint>
#include <span>

namespace corvane::assets {

std::span<const uint8_t> inter_medium();      // text font, OpenType with CFF outlines
std::span<const uint8_t> plex_mono_medium();  // monospace font
std::span<const uint8_t> phosphor();          // icon font, regular
std::span<const uint8_t> phosphor_fill();     // icon font, filled
std::span<const uint8_t> symbola();           // fallback for the few symbols the text font lacks
std::span<const uint8_t> window_icon_png();   // 128x128 RGBA PNG

}  // namespace corvane::assets
