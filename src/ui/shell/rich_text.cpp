/*
 * Splits text into RichLines at line breaks, joins lines back, and draws them. `plain` and
 * `to_string` undo each other: "a\nb" gives two lines and joins back to "a\nb". `show` draws each
 * line straight into the window's draw list, then reserves the whole block at once.
 */
#include "ui/shell/rich_text.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <utility>

#include "ui/shell/style.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

RichText RichText::plain(std::string_view text) {
    RichText out;
    size_t start = 0;
    // Every break ends one line and starts another: empty text gives one empty line, and "a\n"
    // gives "a" and "".
    while (true) {
        const size_t end = text.find('\n', start);
        RichLine line;
        line.text = std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
        out.lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

std::string RichText::to_string() const {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i].text;
    }
    return out;
}

namespace rich_text {

void show(const RichText& text) {
    ImFont* font = style::font(style::TextStyle::Body);
    // Without the body font nothing is drawn and the cursor does not move.
    if (font == nullptr) return;
    const float body = util::get_body_font_size();
    const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    // A line's own colour only where it reads on the window's fill.
    const bool popup = (ImGui::GetCurrentWindow()->Flags & (ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup)) != 0;
    const Color32 fill = util::color_of(ImGui::GetStyleColorVec4(popup ? ImGuiCol_PopupBg : ImGuiCol_WindowBg));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float y = origin.y;
    float width = 0.0f;
    for (const RichLine& line : text.lines) {
        // A size of zero or less falls back to the body size.
        const float size = line.size > 0.0f ? line.size : body;
        const char* b = line.text.data();
        const char* e = b + line.text.size();
        const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, b, e);
        dl->AddText(font, size, ImVec2(origin.x + line.indent, y),
                    line.color ? util::im(util::readable_on(*line.color, fill)) : text_colour, b, e);
        width = std::max(width, line.indent + extent.x);
        // Advancing by the larger of measured height and size keeps empty lines at full height.
        y += std::max(extent.y, size);
    }
    // One Dummy, as wide as the widest indent plus text, makes the block a single item.
    ImGui::Dummy(ImVec2(width, y - origin.y));
}

}  // namespace rich_text

}  // namespace corvane
