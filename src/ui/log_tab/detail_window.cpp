#include "ui/log_tab/detail_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "ui/components/log_data_table.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/style_paint.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane::detail_window {

namespace {

constexpr Color32 kTransparent{0, 0, 0, 0};

// Measured once per display and font size: the widest line decides the field's width.
float text_width(DetailDisplay& d, ImFont* font, float size) {
    if (d.width < 0.0f || d.width_font_size != size) {
        d.width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, d.text.data(), d.text.data() + d.text.size()).x;
        d.width_font_size = size;
    }
    return d.width;
}

// The coloured runs of the lines that fall inside the clip rectangle, from `origin` on. Text that
// the field has selected stands on `selection_fill`, in its colour where that reads there, else in
// one that does; a selected line break shows as a narrow block after its line, as the field's own
// selection would.
void draw_lines(const DetailDisplay& d, ImFont* font, float size, ImVec2 origin,
                std::optional<std::pair<size_t, size_t>> selection, Color32 selection_fill) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 clip_min = dl->GetClipRectMin();
    const ImVec2 clip_max = dl->GetClipRectMax();
    const size_t n = d.line_count();
    if (n == 0 || size <= 0.0f) return;
    const float top = std::max(0.0f, (clip_min.y - origin.y) / size);
    const size_t first = std::min(n, size_t(top));
    const size_t last = std::min(n, size_t(std::max(0.0f, (clip_max.y - origin.y) / size)) + 1);
    const Color32 fg = default_text_color();
    const auto selected = [&](size_t at) { return selection && at >= selection->first && at < selection->second; };
    CellLayout layout;
    for (size_t i = first; i < last; ++i) {
        layout.runs.clear();
        for (size_t r = d.line_runs[i]; r < d.line_runs[i + 1]; ++r) {
            const DetailRun& run = d.runs[r];
            const Color32 colour = run.foreground.value_or(fg);
            const Color32 background = run.background.value_or(kTransparent);
            // The run in pieces at the selection's ends.
            for (size_t b = run.begin; b < run.end;) {
                size_t e = run.end;
                if (selection) {
                    for (const size_t edge : {selection->first, selection->second})
                        if (edge > b && edge < e) e = edge;
                }
                const std::string_view piece = std::string_view(d.text).substr(b, e - b);
                if (selected(b))
                    layout.runs.push_back({piece, util::readable_on(colour, selection_fill), selection_fill});
                else
                    layout.runs.push_back({piece, colour, background});
                b = e;
            }
        }
        const ImVec2 at(origin.x, origin.y + float(i) * size);
        log_data_table::draw_layout(dl, layout, font, size, at, size, clip_min.x, clip_max.x);
        const size_t end = d.line_starts[i + 1];
        if (end > d.line_starts[i] && d.text[end - 1] == '\n' && selected(end - 1)) {
            const float x = at.x + log_data_table::layout_width(layout, font, size);
            const float w = std::floor(font->GetCharAdvance(' ') * (size / font->FontSize) * 0.5f);
            dl->AddRectFilled(ImVec2(x, at.y), ImVec2(x + std::max(w, 1.0f), at.y + size), util::im(selection_fill));
        }
    }
}

// The caret of the text field `id` (an index into its wide text), while the field is being edited.
std::optional<int> caret_of(ImGuiID id) {
    const ImGuiContext& g = *GImGui;
    const ImGuiInputTextState& st = g.InputTextState;
    if (id == 0 || g.ActiveId != id || st.ID != id) return std::nullopt;
    return std::clamp(st.Stb.cursor, 0, st.CurLenW);
}

// Scrolls the current window (the area around the field) so that the caret of the field `id` is in
// view: the field is as large as its text and never scrolls itself. Its text starts at `text_at`;
// lines are `size` high, and characters as wide as the field measures them. Sideways the view
// moves by a quarter of its width beyond the caret, so that the text around it shows too.
void follow_caret(ImGuiID id, ImFont* font, float size, ImVec2 text_at) {
    const std::optional<int> caret = caret_of(id);
    if (!caret) return;
    const ImGuiInputTextState& st = GImGui->InputTextState;
    const ImWchar* text = st.TextW.Data;
    int line_start = *caret;
    while (line_start > 0 && text[line_start - 1] != '\n') --line_start;
    const int line = int(std::count(text, text + line_start, ImWchar('\n')));
    const float scale = size / font->FontSize;
    float x = 0.0f;
    for (int i = line_start; i < *caret; ++i)
        if (text[i] != '\r') x += font->GetCharAdvance(text[i]) * scale;
    const ImVec2 at(text_at.x + x, text_at.y + float(line) * size);

    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const ImRect view = w->InnerRect;
    const float margin = std::floor(view.GetWidth() * 0.25f);
    if (at.x < view.Min.x) {
        ImGui::SetScrollX(w, std::max(0.0f, w->Scroll.x - (view.Min.x - at.x) - margin));
    } else if (at.x + 1.0f > view.Max.x) {
        ImGui::SetScrollX(w, w->Scroll.x + (at.x + 1.0f - view.Max.x) + margin);
    }
    // On the first line, the field's top edge comes into view too.
    const float top = line == 0 ? at.y - ImGui::GetStyle().FramePadding.y : at.y;
    if (top < view.Min.y) {
        ImGui::SetScrollY(w, std::max(0.0f, w->Scroll.y - (view.Min.y - top)));
    } else if (at.y + size > view.Max.y) {
        ImGui::SetScrollY(w, w->Scroll.y + (at.y + size - view.Max.y));
    }
}

}  // namespace

Color32 default_text_color() {
    if (style::is_dark()) return Color32::rgb(230, 230, 230);
    return style::text_color(style::current().visuals);
}

bool show(DetailLogView& view, size_t store_len, std::string_view separator) {
    if (!view.data || !view.open || view.window_id.empty()) return false;
    if (view.placement) {
        const WindowGeometry& g = *view.placement;
        ImGui::SetNextWindowSize(ImVec2(g.width, g.height), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowPos(ImVec2(g.x, g.y), ImGuiCond_FirstUseEver);
    }
    const std::string title = "Log Details###" + view.window_id;
    const bool expanded = util::begin_window(title.c_str(), &view.open);
    bool more = false;
    if (expanded) {
        if (std::exchange(view.scroll_to_top, false)) ImGui::SetNextWindowScroll(ImVec2(-1.0f, 0.0f));
        if (ImGui::BeginChild("##detail_scroll", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar)) {
            ImGui::PushFont(style::font(style::TextStyle::Monospace));
            ImFont* font = ImGui::GetFont();
            const float size = ImGui::GetFontSize();
            DetailDisplay* display = view.current_display(separator, style::is_dark());
            if (display != nullptr) {
                const ImVec2 pad = ImGui::GetStyle().FramePadding;
                const float avail = ImGui::GetContentRegionAvail().x;
                // As large as the text (the field counts the empty line after the last line break):
                // the field never scrolls itself, the area around it does.
                const ImVec2 field(std::max(avail, text_width(*display, font, size) + 2.0f * pad.x + size),
                                   float(display->line_count() + 1) * size + 2.0f * pad.y);
                const ImVec2 at = ImGui::GetCursorScreenPos();
                // The field draws nothing of its own but the cursor: its text and selection are
                // drawn in colour under it, after it (below).
                const Color32 selection_fill = util::color_of(ImGui::GetStyleColorVec4(ImGuiCol_TextSelectedBg));
                ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
                ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
                ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, IM_COL32(0, 0, 0, 0));
                ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
                // The field edits a copy; an edit replaces the shown text and the data's text
                // (until the data is built again).
                if (!view.edit_buffer) {
                    view.edit_buffer = display->text;
                    // A field being edited holds its own copy of the text it had: let go of it.
                    if (ImGui::GetActiveID() == ImGui::GetID("##detail_text")) ImGui::ClearActiveID();
                }
                std::string& edited = *view.edit_buffer;
                const std::optional<int> caret_before = caret_of(ImGui::GetID("##detail_text"));
                const bool changed = ImGui::InputTextMultiline("##detail_text", &edited, field);
                const ImGuiID field_id = ImGui::GetItemID();
                // A key or an edit moved the caret: the view follows it (from the next frame).
                if (changed || caret_of(field_id) != caret_before)
                    follow_caret(field_id, font, size, ImVec2(at.x + pad.x, at.y + pad.y));
                ImGui::PopStyleVar();
                ImGui::PopStyleColor(3);
                style_paint::text_cursor();
                if (changed) {
                    // The field's text never holds a NUL (the display shows none): one would be
                    // padding of a buffer longer than its text, not text.
                    if (const size_t nul = edited.find('\0'); nul != std::string::npos) edited.resize(nul);
                    display->apply_edit(edited);
                    view.data->text = display->text;
                }
                // Into the window around the field: what the field draws (its cursor) stays on top.
                draw_lines(*display, font, size, ImVec2(at.x + pad.x, at.y + pad.y),
                           style_paint::field_selection(field_id), selection_fill);
            }
            ImGui::PopFont();
            if (view.has_more_rows(store_len)) {
                ImGui::TextUnformatted("Loading");
                if (ImGui::IsItemVisible()) {
                    view.rows_to_show += DetailLogView::kRowsStep;
                    more = true;
                }
            }
        }
        ImGui::EndChild();
    }
    ImGui::End();
    return more;
}

}  // namespace corvane::detail_window
