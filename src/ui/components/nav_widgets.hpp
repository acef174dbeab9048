#pragma once
// Small widgets of the navigation side bar: a busy spinner, a label centred in what is left of
// the window, and a record of where named items were drawn in the last frame (for hover texts
// and for tests that point at them). UI thread only.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ui/shell/util_ui.hpp"

namespace corvane::nav_widgets {

// A turning arc centred in the rest of the current window's content region.
void spinner();

// `text` centred horizontally and vertically in the rest of the content region; a text wider than
// the region is wrapped at its width and centred vertically.
void centred_label(std::string_view text);

// Rectangles of the items a view drew in its last frame, by a name the view gives them.
class ItemRects {
public:
    // Starts a frame: forgets the rectangles of the previous one.
    void clear() { rects_.clear(); }
    // The last item drawn, under `name`.
    void note(std::string name);
    void set(std::string name, util::Area area) { rects_[std::move(name)] = area; }
    std::optional<util::Area> get(const std::string& name) const;
    // The centre of the named item; none when it was not drawn.
    std::optional<ImVec2> centre(const std::string& name) const;

private:
    std::map<std::string, util::Area, std::less<>> rects_;
};

}  // namespace corvane::nav_widgets
