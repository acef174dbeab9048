/*
 * Each embedded file is a span between two symbols that the generated assembly file defines at the
 * file's start and end; its length is the distance between them.
 */
#include "ui/shell/assets.hpp"

// Symbols of the generated assembly file that .incbin's the files.
#define CORVANE_ASSET(name)                                                                 \
    extern "C" const uint8_t corvane_asset_##name[];                                        \
    extern "C" const uint8_t corvane_asset_##name##_end[];                                  \
    std::span<const uint8_t> corvane::assets::name() {                                      \
        return {corvane_asset_##name, static_cast<size_t>(corvane_asset_##name##_end - corvane_asset_##name)}; \
    }

CORVANE_ASSET(inter_medium)
CORVANE_ASSET(plex_mono_medium)
CORVANE_ASSET(phosphor)
CORVANE_ASSET(phosphor_fill)
CORVANE_ASSET(symbola)

extern "C" const uint8_t corvane_asset_window_icon[];
extern "C" const uint8_t corvane_asset_window_icon_end[];
// Written out by hand because the accessor's name, window_icon_png, differs from its symbols'
// name, which the macro cannot express.
std::span<const uint8_t> corvane::assets::window_icon_png() {
    return {corvane_asset_window_icon, static_cast<size_t>(corvane_asset_window_icon_end - corvane_asset_window_icon)};
}
