#pragma once
// Where named controls were drawn, for tests that point at them. Views name a control right after
// drawing it; nothing is kept unless a test switched the probe on. UI thread only.
#include <optional>
#include <string_view>

#include "ui/shell/util_ui.hpp"

namespace corvane::item_probe {

// On: `note` keeps rectangles. Off (the default) also forgets them.
void enable(bool on);
bool enabled();
// Keeps the last item's rectangle under `name`, replacing an earlier one.
void note(std::string_view name);
// The rectangle kept under `name` in the last frame; none when that frame did not draw it.
std::optional<util::Area> find(std::string_view name);
// Forgets every rectangle.
void clear();

}  // namespace corvane::item_probe
