/*
 * Keeps, only while switched on, each named control's rectangle with the frame number it was noted
 * in, in one map shared by note, find and clear; find answers only for rectangles noted in the
 * current frame.
 */
#include "ui/shell/item_probe.hpp"

#include <imgui.h>

#include <map>
#include <string>

namespace corvane::item_probe {

namespace {

bool on = false;

struct Noted {
    util::Area area;
    int frame = 0;
};

std::map<std::string, Noted, std::less<>>& rects() {
    static std::map<std::string, Noted, std::less<>> r;
    return r;
}

}  // namespace

void enable(bool v) {
    on = v;
    if (!v) rects().clear();
}

bool enabled() { return on; }

void note(std::string_view name) {
    if (!on) return;
    const Noted a{{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, ImGui::GetFrameCount()};
    auto& r = rects();
    // Looked up by view first, so a name already kept allocates no new string.
    if (auto it = r.find(name); it != r.end()) {
        it->second = a;
    } else {
        r.emplace(std::string(name), a);
    }
}

std::optional<util::Area> find(std::string_view name) {
    const auto& r = rects();
    const auto it = r.find(name);
    // Only what the last frame drew: a control that is gone has no place.
    if (it == r.end() || it->second.frame != ImGui::GetFrameCount()) return std::nullopt;
    return it->second.area;
}

void clear() { rects().clear(); }

}  // namespace corvane::item_probe
