#include "ui/components/log_data_table.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "core/text/ansi_parser.hpp"
#include "core/text/color_util.hpp"
#include "ui/shell/keys.hpp"
#include "core/base/logging.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/style_paint.hpp"
#include "core/text/utf8.hpp"
#include "core/model/util.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

namespace {

using util::im;

constexpr Color32 kTransparent{0, 0, 0, 0};
// Glyphs of the icon font.
constexpr char32_t kBookmarkMark = U'\uE0EA';
constexpr char32_t kShowInLog = U'\uE1D8';
constexpr char32_t kDeleteBookmark = U'\uE4A6';
constexpr char32_t kNoMatch = U'\u23FA';
// The line number is drawn at this size.
constexpr float kLineNumberSize = 12.0f;
// Bytes of a layout measured glyph by glyph before the rest is estimated.
constexpr size_t kExactWidthBytes = 8192;

// One decoded character: its code point and byte length (at least 1, also for bad bytes).
unsigned decode(const char* s, const char* end, unsigned* cp) {
    // Most log text is ASCII: no call into the decoder for it.
    if (static_cast<unsigned char>(*s) < 0x80) {
        *cp = static_cast<unsigned char>(*s);
        return 1;
    }
    const int n = ImTextCharFromUtf8(cp, s, end);
    return n > 0 ? unsigned(n) : 1u;
}

// Line breaks inside a cell's text are not drawn (the row has room for one line).
bool is_break(unsigned cp) { return cp == '\n' || cp == '\r'; }

float advance(ImFont* font, float scale, unsigned cp) {
    if (is_break(cp)) return 0.0f;
    return font->GetCharAdvance(ImWchar(cp <= IM_UNICODE_CODEPOINT_MAX ? cp : IM_UNICODE_CODEPOINT_INVALID)) * scale;
}

// The glyph drawn for a code point: the font's own, else its fallback (as the font draws text).
const ImFontGlyph* glyph_of(const ImFont* font, unsigned cp) {
    if (cp < unsigned(font->IndexLookup.Size)) {
        const ImWchar i = font->IndexLookup.Data[cp];
        if (i != ImWchar(-1)) return &font->Glyphs.Data[i];
    }
    return font->FallbackGlyph;
}

// A segment of a cell's text before matches are laid over it.
struct Segment {
    std::string_view text;
    std::optional<Color32> fg;
    std::optional<Color32> bg;
};

float text_style_size(style::TextStyle ts, float fallback) {
    const auto& sizes = style::current().text_styles;
    auto it = sizes.find(ts);
    return it == sizes.end() ? fallback : it->second;
}

// How the table's widgets look under the pointer: an outline 0.4 wide in the style's colour for
// hovered outlines, and text drawn by the widget in rgb(240,240,240) (dark) / rgb(110,110,110)
// (light).
constexpr float kHoverOutlineWidth = 0.4f;

Color32 hover_text_color() { return style::is_dark() ? Color32::rgb(240, 240, 240) : Color32::rgb(110, 110, 110); }

void hover_outline(ImVec2 min, ImVec2 max) {
    const style::WidgetVisuals& h = style::current().visuals.widgets.hovered;
    ImGui::GetWindowDrawList()->AddRect(min, max, im(h.bg_stroke.color), h.rounding, 0, kHoverOutlineWidth);
}

// Where text in `font` at `size` starts below a row's top so that it stands on the line of the
// row's text cells (`mono` at `mono_size`, vertically centred as draw_layout puts them): fonts of
// other heights, and glyphs merged into another font, which stand on that font's line, would sit
// higher or lower when centred alike.
float on_text_line(float row_top, ImFont* font, float size, ImFont* mono, float mono_size) {
    const float row = log_data_table::kRowHeight;
    if (font == nullptr || mono == nullptr || font->FontSize <= 0.0f || mono->FontSize <= 0.0f)
        return row_top + (row - size) * 0.5f;
    // A font's glyphs stand on its rounded ascent below the top, in its own pixels.
    const auto baseline = [](const ImFont* f, float s) { return std::floor(f->Ascent + 0.5f) * s / f->FontSize; };
    return std::floor(row_top + (row - mono_size) * 0.5f) + baseline(mono, mono_size) - baseline(font, size);
}

// A frameless button showing `text` in `font` at `size`, its top at `text_y` (centred in the button
// when none); under the pointer a pointing hand, the hover outline, and the text in the hover
// colour.
bool text_button(const char* id, std::string_view text, ImFont* font, float size, Color32 color,
                 const char* tooltip = nullptr, std::optional<float> text_y = std::nullopt) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    const ImVec2 box(std::max(ts.x, 1.0f), log_data_table::kRowHeight);
    const bool clicked = ImGui::InvisibleButton(id, box);
    if (!ImGui::IsItemVisible()) return clicked;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    Color32 shown = color;
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        hover_outline(pos, ImVec2(pos.x + box.x, pos.y + box.y));
        shown = hover_text_color();
        if (tooltip != nullptr) ImGui::SetTooltip("%s", tooltip);
    }
    dl->AddText(font, size, ImVec2(pos.x, text_y.value_or(pos.y + (box.y - size) * 0.5f)), im(shown), text.data(),
                text.data() + text.size());
    return clicked;
}

}  // namespace

// ------------------------------------------------------------------------------------- layouts

std::string CellLayout::text() const {
    std::string s;
    for (const TextRun& r : runs) s += r.text;
    return s;
}

namespace log_data_table {

Color32 target_background(bool dark) { return dark ? Color32::rgb(126, 124, 2) : Color32::rgb(226, 224, 102); }

Color32 chosen_text_color(Color32 background) {
    return color_util::COLOR_MAP().get_or_insert_with(background, [](Color32 b) {
        const Color32 white = Color32::rgb(255, 255, 255);
        const Color32 grey = Color32::rgb(160, 160, 160);
        return color_util::contrast(b, white) > color_util::contrast(b, grey) ? white : Color32::rgb(0, 0, 0);
    });
}

float layout_width(const CellLayout& layout, ImFont* font, float size) {
    if (font == nullptr) return 0.0f;
    const float scale = size / font->FontSize;
    float w = 0.0f;
    size_t budget = kExactWidthBytes;
    for (const TextRun& r : layout.runs) {
        const char* s = r.text.data();
        const char* end = s + r.text.size();
        while (s < end && budget > 0) {
            unsigned cp = 0;
            const unsigned n = decode(s, end, &cp);
            w += advance(font, scale, cp);
            s += n;
            budget = n < budget ? budget - n : 0;
        }
        if (s < end) {
            // The rest at the width of a digit per character: only its order of size matters.
            size_t chars = 0;
            for (; s < end; ++s) chars += (static_cast<unsigned char>(*s) & 0xC0) != 0x80;
            w += float(chars) * font->GetCharAdvance('0') * scale;
        }
    }
    return w + float(layout.rest_bytes) * font->GetCharAdvance('0') * scale;
}

void draw_layout(ImDrawList* dl, const CellLayout& layout, ImFont* font, float size, ImVec2 pos, float height,
                 float clip_min_x, float clip_max_x) {
    if (font == nullptr || dl == nullptr) return;
    const float scale = size / font->FontSize;
    const float text_y = std::floor(pos.y + (height - size) * 0.5f);
    float x = pos.x;
    for (const TextRun& r : layout.runs) {
        if (x >= clip_max_x) return;
        const char* s = r.text.data();
        const char* end = s + r.text.size();
        // Step over what lies left of the clip rectangle.
        while (s < end) {
            unsigned cp = 0;
            const unsigned n = decode(s, end, &cp);
            const float a = advance(font, scale, cp);
            if (x + a > clip_min_x) break;
            x += a;
            s += n;
        }
        if (s >= end) continue;
        if (r.background.a != 0) {
            // The background goes under the glyphs: its extent first.
            float bx = x;
            for (const char* t = s; t < end && bx < clip_max_x;) {
                unsigned cp = 0;
                t += decode(t, end, &cp);
                bx += advance(font, scale, cp);
            }
            dl->AddRectFilled(ImVec2(x, pos.y), ImVec2(std::min(bx, clip_max_x), pos.y + height), im(r.background));
        }
        // The run's glyphs up to the first one past the right edge, written straight into the
        // list: each character is decoded once, here, not again by the font's own text drawing.
        const ImU32 col = im(r.color);
        if ((col & IM_COL32_A_MASK) == 0) {
            while (s < end && x < clip_max_x) {
                unsigned cp = 0;
                s += decode(s, end, &cp);
                x += advance(font, scale, cp);
            }
            continue;
        }
        // Room is reserved for a glyph per byte, a bounded number at a time.
        constexpr int kChunk = 256;
        int room = 0;
        // Glyphs stand on whole points, from where the visible part begins.
        float gx = std::floor(x);
        while (s < end && x < clip_max_x) {
            unsigned cp = 0;
            const char* at = s;
            s += decode(s, end, &cp);
            if (is_break(cp)) continue;
            const ImFontGlyph* g = glyph_of(font, cp);
            const float a = g != nullptr ? g->AdvanceX * scale : advance(font, scale, cp);
            if (g != nullptr && g->Visible) {
                const float x1 = gx + g->X0 * scale, x2 = gx + g->X1 * scale;
                if (x1 <= clip_max_x && x2 >= clip_min_x) {
                    if (room == 0) {
                        room = int(std::min<ptrdiff_t>(end - at, kChunk));
                        dl->PrimReserve(room * 6, room * 4);
                    }
                    const float y1 = text_y + g->Y0 * scale, y2 = text_y + g->Y1 * scale;
                    const ImU32 c = g->Colored ? (col | ~IM_COL32_A_MASK) : col;
                    const ImDrawIdx i = ImDrawIdx(dl->_VtxCurrentIdx);
                    dl->PrimWriteIdx(i), dl->PrimWriteIdx(ImDrawIdx(i + 1)), dl->PrimWriteIdx(ImDrawIdx(i + 2));
                    dl->PrimWriteIdx(i), dl->PrimWriteIdx(ImDrawIdx(i + 2)), dl->PrimWriteIdx(ImDrawIdx(i + 3));
                    dl->PrimWriteVtx(ImVec2(x1, y1), ImVec2(g->U0, g->V0), c);
                    dl->PrimWriteVtx(ImVec2(x2, y1), ImVec2(g->U1, g->V0), c);
                    dl->PrimWriteVtx(ImVec2(x2, y2), ImVec2(g->U1, g->V1), c);
                    dl->PrimWriteVtx(ImVec2(x1, y2), ImVec2(g->U0, g->V1), c);
                    --room;
                }
            }
            x += a;
            gx += a;
        }
        if (room > 0) dl->PrimUnreserve(room * 6, room * 4);
    }
}

}  // namespace log_data_table

namespace {

// The segments of a cell's text, and what keeps them alive in the layout; only the first `limit`
// bytes (cut back to a character boundary), the rest counted in the layout's `rest_bytes`.
std::vector<Segment> segments_for(CellLayout& out, std::string_view text, const LogData* line, bool dark,
                                  size_t limit, DrawnLines* drawn) {
    std::vector<Segment> segs;
    const bool is_raw = line != nullptr && text.size() == line->raw_content().size() &&
                        (text.data() == line->raw_content().data() || text == line->raw_content());
    const std::vector<AnsiSegment>* kept = nullptr;
    if (is_raw && line->has_ansi()) {
        kept = drawn != nullptr ? &drawn->ansi_segments(*line, dark) : &out.keep(line->get_ansi_segments(dark));
    } else if (!is_raw && std::memchr(text.data(), 0x1B, text.size()) != nullptr) {
        kept = &out.keep(ansi_parser::parse_ansi_themed(text, dark));
    }
    auto add = [&](std::string_view t, std::optional<Color32> fg, std::optional<Color32> bg, size_t& used) {
        if (used >= limit) {
            out.rest_bytes += t.size();
            return;
        }
        if (t.size() > limit - used) {
            const size_t cut = utf8::boundary_at_or_before(t, limit - used);
            out.rest_bytes += t.size() - cut;
            t = t.substr(0, cut);
        }
        used += t.size();
        segs.push_back({t, fg, bg});
    };
    size_t used = 0;
    if (kept == nullptr) {
        // No escape sequences: the text is its own single plain segment.
        add(text, std::nullopt, std::nullopt, used);
        return segs;
    }
    segs.reserve(kept->size());
    for (const AnsiSegment& a : *kept) add(a.text, a.foreground, a.background, used);
    return segs;
}

void append_run(CellLayout& out, std::string_view t, size_t from, size_t to, Color32 fg, Color32 bg) {
    if (from >= to) return;
    // A piece that would split a character is left out.
    if (!utf8::on_boundary(t, from) || !utf8::on_boundary(t, to)) return;
    out.runs.push_back({t.substr(from, to - from), fg, bg});
}

}  // namespace

CellLayout LogDataTable::highlight_selected_row(size_t target_line, std::optional<Clock::time_point> target_since,
                                                bool dark, std::string_view text, size_t row, Color32 text_color,
                                                const LogData* line, size_t byte_limit, DrawnLines* drawn) {
    CellLayout out;
    const bool target = target_since && target_line == row;
    const Color32 target_bg = log_data_table::target_background(dark);
    for (const Segment& s : segments_for(out, text, line, dark, byte_limit, drawn)) {
        if (s.text.empty()) continue;
        out.runs.push_back({s.text, s.fg.value_or(text_color), target ? target_bg : s.bg.value_or(kTransparent)});
    }
    return out;
}

namespace log_data_table {

CellLayout layout_with_matches(std::string_view text, const std::vector<SearchMatch>* matches, Color32 text_color,
                               bool dark, const LogData* line, size_t byte_limit, DrawnLines* drawn) {
    CellLayout out;
    const std::vector<Segment> segs = segments_for(out, text, line, dark, byte_limit, drawn);
    std::vector<const SearchMatch*> overlapping;
    // Matches are sorted by start: those before `lo` ended before the current segment.
    size_t lo = 0;
    size_t o = 0;
    for (const Segment& seg : segs) {
        const std::string_view t = seg.text;
        const size_t e = o + t.size();
        const Color32 plain_fg = seg.fg.value_or(text_color);
        const Color32 plain_bg = seg.bg.value_or(kTransparent);
        overlapping.clear();
        if (matches != nullptr) {
            while (lo < matches->size() && (*matches)[lo].end <= o) ++lo;
            for (size_t i = lo; i < matches->size() && (*matches)[i].start < e; ++i)
                if (o < (*matches)[i].end) overlapping.push_back(&(*matches)[i]);
        }
        size_t p = 0;
        for (const SearchMatch* m : overlapping) {
            const size_t local_start = m->start > o ? m->start - o : 0;
            const size_t local_end = std::min<size_t>(m->end, e) - o;
            if (local_end <= p) continue;
            const size_t begin = std::max(local_start, p);
            append_run(out, t, p, begin, plain_fg, plain_bg);
            const SearchPtr search = m->search.lock();
            const Color32 bg = search ? search->color() : kTransparent;
            append_run(out, t, begin, local_end, chosen_text_color(bg), bg);
            p = local_end;
        }
        append_run(out, t, p, t.size(), plain_fg, plain_bg);
        o = e;
    }
    return out;
}

size_t visible_byte_limit(float x, float clip_max_x, ImFont* font, float size) {
    if (font == nullptr || !(clip_max_x > x)) return 0;
    // A quarter of a digit's width stands for the narrowest glyph; four bytes per character.
    const float narrowest = std::max(font->GetCharAdvance('0') * (size / font->FontSize) * 0.25f, 0.5f);
    const double chars = std::ceil(double(clip_max_x - x) / double(narrowest));
    return chars >= double(SIZE_MAX / 8) ? SIZE_MAX : size_t(chars) * 4 + 16;
}

}  // namespace log_data_table

CellLayout LogDataTable::highlight_search_text(bool dark, std::string_view text, size_t row, const LogData* line,
                                               Color32 text_color, std::optional<std::string_view> column,
                                               bool is_default, size_t byte_limit) const {
    if (!highlight_matches || is_target_row(row) || line == nullptr)
        return highlight_selected_row(target_line, target_line_since, dark, text, row, text_color, line, byte_limit,
                                      &drawn_);
    const std::vector<SearchMatch>* matches = drawn_.matches(*line, column, is_default);
    return log_data_table::layout_with_matches(text, matches, text_color, dark, line, byte_limit, &drawn_);
}

void LogDataTable::no_highlighter_icon(float size) {
    ImFont* font = style::font(style::TextStyle::Body);
    const std::string glyph = utf8::encode(kNoMatch);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, glyph.c_str());
    ImGui::Dummy(ImVec2(std::max(ts.x, 1.0f), log_data_table::kRowHeight));
    if (!ImGui::IsItemVisible()) return;
    const Color32 c = style::is_dark() ? Color32::rgb(49, 49, 53) : Color32::rgb(200, 200, 200);
    ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(pos.x, pos.y + (log_data_table::kRowHeight - size) * 0.5f),
                                        im(c), glyph.c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("No match");
}

// ---------------------------------------------------------------------------------------- table

float LogDataTable::row_stride() { return log_data_table::kRowHeight + 2.0f * ImGui::GetStyle().CellPadding.y; }

void LogDataTable::show(LineView lines, const std::vector<ColumnDef>& columns,
                        const std::unordered_set<LogColumn>* hidden, const std::unordered_set<uint64_t>* bookmarks) {
    // What the last frame drew stays for this one; lines drawn only before it go.
    drawn_.end_frame();
    const auto now = Clock::now();
    if (target_line_since && now - *target_line_since >= log_data_table::kTargetLifetime) target_line_since.reset();

    text_color_ = style::text_color(style::current().visuals);
    dark_ = style::is_dark();
    fonts_ = FrameFonts{style::font(style::TextStyle::Monospace),
                        text_style_size(style::TextStyle::Monospace, style::kMonoSize),
                        style::font(style::TextStyle::Body),
                        text_style_size(style::TextStyle::Body, util::kDefaultBodyFontSize),
                        util::get_body_font_size() + 1.0f, style::icon_font()};
    const float header_h = text_style_size(style::TextStyle::Heading, 20.0f);

    std::vector<const ColumnDef*> shown;
    for (const ColumnDef& c : columns) {
        if (!c.visible || (hidden != nullptr && hidden->contains(c.kind))) continue;
        if (shown.size() == log_data_table::kMaxColumns) break;
        shown.push_back(&c);
    }
    // Other columns make another table for the widget: it keeps widths and measured content widths
    // by column position, and a short column would inherit the width of the long one that stood
    // there before.
    const bool same_columns =
        std::equal(shown.begin(), shown.end(), shown_names_.begin(), shown_names_.end(),
                   [](const ColumnDef* c, const std::string& name) { return c->name == name; });
    if (!same_columns) {
        if (!shown_names_.empty()) table_name_ = fmt::format("log_data_table_{}", ++generation_);
        shown_names_.clear();
        for (const ColumnDef* c : shown) shown_names_.push_back(c->name);
    }

    const size_t n = std::min<size_t>(lines.size(), size_t(INT_MAX));
    const float stride = row_stride();
    // The row to bring to the top in this frame, if any; SIZE_MAX: the end of the list.
    std::optional<size_t> wanted_top;
    if (scroll_request) {
        stick_to_bottom = false;
        const ScrollRequest req = *scroll_request;
        if (req.mark_target) {
            target_line = req.row;
            target_line_since = now;
        }
        const size_t first = first_visible_row.value_or(0);
        const size_t last = last_visible_row;
        if (req.row < first || req.row > last || !req.mark_target) {
            LOG_DEBUG("Scroll to row: {}. Current range: {}-{}.", req.row, first, last);
            wanted_top = req.row;
        }
    } else if (scroll_to_end) {
        wanted_top = SIZE_MAX;
        scroll_to_end = false;
    }

    first_visible_row.reset();
    last_visible_row = 0;
    drawn_rows_.clear();
    drawn_columns_.clear();
    drawn_stride_ = stride;
    // The table widget needs at least one column.
    if (shown.empty()) return;

    // While a menu is open the rows hold still: following the end would carry the line that a
    // cell's menu belongs to out of view, and the menu would vanish with it.
    const bool menu_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    const ImGuiID table_id = ImGui::GetID(table_name_.c_str());
    if (reset_column_widths) {
        if (ImGuiTable* t = ImGui::TableFindByID(table_id)) ImGui::TableResetSettings(t);
        user_sized_.clear();
        last_natural_.reset();
        reset_column_widths = false;
    }

    const ImGuiStyle& st = ImGui::GetStyle();
    const float header_row_h = std::max(header_h, ImGui::GetTextLineHeight() + 2.0f * st.CellPadding.y);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();

    // Rows scroll by whole rows, counted exactly: the table's own window never scrolls
    // vertically (pixel offsets in floats lose whole rows past a few million lines), and the
    // vertical scroll bar beside it moves `top_row_`. The bar's geometry is the last frame's.
    const size_t est_fit =
        rows_in_view_ > 0 ? rows_in_view_
                          : size_t(std::max(1.0f, std::floor((avail.y - header_row_h) / std::max(stride, 1.0f))));
    const bool bar = n > est_fit;
    const float bar_w = st.ScrollbarSize;
    const ImGuiID bar_id = ImGui::GetID("##rows_scroll");
    if (bar) {
        const ImVec2 bar_min(origin.x + std::max(avail.x - bar_w, 1.0f), origin.y + header_row_h);
        const ImVec2 bar_max(bar_min.x + bar_w, std::max(bar_min.y + 1.0f, origin.y + avail.y - hbar_height_));
        ImS64 v = ImS64(std::min(top_row_, n - est_fit));
        const ImRect track(bar_min, bar_max);
        ImGui::ScrollbarEx(track, bar_id, ImGuiAxis_Y, &v, ImS64(est_fit), ImS64(n), ImDrawFlags_RoundCornersAll);
        const bool held = ImGui::GetActiveID() == bar_id;
        if (size_t(v) != top_row_ && held) wanted_top = size_t(std::max<ImS64>(v, 0));
        // Drawn as the windows' bars are: floating, wide under the pointer.
        const bool hot = held || (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(bar_min, bar_max, false));
        style_paint::scroll_handle(ImGui::GetWindowDrawList(), track, ImGuiAxis_Y, double(v), double(est_fit),
                                   double(n), hot);
        bar_area_ = util::Area{bar_min, bar_max};
    } else {
        bar_area_.reset();
    }

    // The content is exactly as high as the visible part, so the widget shows no vertical scroll
    // bar of its own and the wheel is left to this table.
    ImGui::SetNextWindowContentSize(ImVec2(0.0f, 1.0f));
    const ImGuiNextWindowData& next = GImGui->NextWindowData;
    const float scroll_x = (next.Flags & ImGuiNextWindowDataFlags_HasScroll) ? next.ScrollVal.x : -1.0f;
    ImGui::SetNextWindowScroll(ImVec2(scroll_x, 0.0f));
    // Still a table that scrolls both ways: one that scrolls only across sets its content height
    // itself, and the rows below the visible part would then bring a vertical scroll bar back.
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY |
                                  ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_BordersInnerV |
                                  ImGuiTableFlags_NoSavedSettings;
    const ImVec2 outer(bar ? std::max(avail.x - bar_w, 1.0f) : 0.0f, 0.0f);
    if (!ImGui::BeginTable(table_name_.c_str(), int(shown.size()), flags, outer)) return;
    ImGuiTable* table = ImGui::GetCurrentTable();

    ImGui::TableSetupScrollFreeze(0, 1);
    for (const ColumnDef* c : shown) {
        ImGuiTableColumnFlags cf = ImGuiTableColumnFlags_WidthFixed;
        if (c->width.resizable && !*c->width.resizable) cf |= ImGuiTableColumnFlags_NoResize;
        const float init = std::clamp(c->width.size, c->width.min, c->width.max);
        ImGui::TableSetupColumn(c->name.c_str(), cf, init);
    }
    // Automatic columns grow to fit what they showed, unless the user sized them by hand; the last
    // one also takes the width the others leave.
    if (!table->IsInitializing) {
        const int last = int(shown.size()) - 1;
        float grown = 0.0f;
        for (int i = 0; i < last; ++i) {
            const ColumnDef& c = *shown[size_t(i)];
            if (c.width.initial != ColumnWidth::Initial::Auto || user_sized_.contains(c.name) ||
                table->ResizedColumn == i)
                continue;
            ImGuiTableColumn& col = table->Columns[i];
            const float want = std::clamp(ImGui::TableGetColumnWidthAuto(table, &col), c.width.min, c.width.max);
            if (want > col.WidthRequest + 0.5f) {
                grown += want - col.WidthRequest;
                ImGui::TableSetColumnWidth(i, want);
            }
        }
        fill_last_column(*table, *shown[size_t(last)], last, grown);
    }

    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, std::max(0.0f, header_h - 2.0f * st.CellPadding.y));
    for (int i = 0; i < int(shown.size()); ++i) {
        if (!ImGui::TableSetColumnIndex(i)) continue;
        ImGui::PushID(i);
        ImGui::TableHeader(shown[size_t(i)]->name.c_str());
        ImGui::PopID();
    }

    ImGuiWindow* inner = ImGui::GetCurrentWindow();
    // The first body row starts where the header ended, which is where the body starts.
    if (n > 0) ImGui::TableNextRow(ImGuiTableRowFlags_None, log_data_table::kRowHeight);
    const float body_top = n > 0 ? table->RowPosY1 : inner->InnerClipRect.Min.y + header_row_h;
    const float body_bottom = inner->InnerClipRect.Max.y;
    hbar_height_ = inner->ScrollbarX ? inner->ScrollbarSizes.y : 0.0f;
    // Whole rows that fit; at least one, so that a tiny table still scrolls.
    const size_t fit = size_t(std::max(1.0f, std::floor((body_bottom - body_top) / std::max(stride, 1.0f))));
    rows_in_view_ = fit;
    const size_t max_top = n > fit ? n - fit : 0;

    if (wanted_top) {
        top_row_ = *wanted_top;
    } else if (stick_to_bottom && was_at_bottom_ && !menu_open) {
        top_row_ = max_top;
    }
    // The wheel over the rows or their scroll bar moves by rows.
    ImGuiContext& g = *GImGui;
    const ImGuiIO& io = ImGui::GetIO();
    const bool over_rows = g.HoveredWindow == inner && ImGui::IsMouseHoveringRect(inner->Rect().Min, inner->Rect().Max);
    const bool over_bar = bar_area_ && g.HoveredWindow == inner->ParentWindow &&
                          ImGui::IsMouseHoveringRect(bar_area_->min, bar_area_->max);
    if (io.MouseWheel != 0.0f && !io.KeyShift && !io.KeyCtrl && (over_rows || over_bar)) {
        wheel_rows_ -= io.MouseWheel * log_data_table::kWheelRows;
        const float steps = std::trunc(wheel_rows_);
        wheel_rows_ -= steps;
        if (steps < 0.0f) {
            const size_t up = size_t(-steps);
            top_row_ = std::min(top_row_, max_top);
            top_row_ = top_row_ > up ? top_row_ - up : 0;
        } else {
            top_row_ += size_t(steps);
        }
    }
    top_row_ = std::min(top_row_, max_top);

    // The rows in view, the last one possibly cut by the bottom edge (never at the end of the
    // list: there the last row stands whole at the bottom).
    const size_t end = std::min(n, top_row_ + fit + 1);
    for (size_t r = top_row_; r < end; ++r) {
        if (r != top_row_) ImGui::TableNextRow(ImGuiTableRowFlags_None, log_data_table::kRowHeight);
        const float y0 = table->RowPosY1;
        if (y0 + stride > body_top + 0.5f && y0 < body_bottom - 0.5f) {
            if (!first_visible_row) first_visible_row = r;
            first_visible_row = std::min(*first_visible_row, r);
            last_visible_row = std::max(last_visible_row, r);
            drawn_rows_.emplace_back(r, y0);
        }
        ImGui::PushID(int(r));
        for (int i = 0; i < int(shown.size()); ++i) {
            if (!ImGui::TableSetColumnIndex(i)) continue;
            ImGui::PushID(i);
            draw_cell(*shown[size_t(i)], lines, r, bookmarks);
            ImGui::PopID();
        }
        ImGui::PopID();
    }
    for (int i = 0; i < int(shown.size()); ++i)
        drawn_columns_.emplace_back(std::max(table->Columns[i].MinX, inner->InnerClipRect.Min.x),
                                    std::min(table->Columns[i].MaxX, inner->InnerClipRect.Max.x));

    if (table->ResizedColumn >= 0 && table->ResizedColumn < int(shown.size()))
        user_sized_.insert(shown[size_t(table->ResizedColumn)]->name);
    if (!menu_open) was_at_bottom_ = top_row_ >= max_top;
    ImGui::EndTable();
}

void LogDataTable::fill_last_column(ImGuiTable& table, const ColumnDef& c, int index, float grown) {
    ImGuiTableColumn& col = table.Columns[index];
    if (last_name_ != c.name) {
        last_name_ = c.name;
        last_natural_.reset();
    }
    if (table.ResizedColumn == index) {
        // The user drags its border: that width is what it needs from now on.
        last_natural_ = col.WidthRequest;
        return;
    }
    float natural = last_natural_.value_or(0.0f);
    if (c.width.initial == ColumnWidth::Initial::Auto && !user_sized_.contains(c.name)) {
        natural = std::max(natural, ImGui::TableGetColumnWidthAuto(&table, &col));
    } else if (!last_natural_) {
        natural = c.width.size;
    }
    last_natural_ = natural;
    // What is left of the visible width right of it in the last frame, measured without the
    // horizontal scroll so the width does not follow the scroll position, less what the columns
    // before it grew by in this frame (else the row is too wide for a frame, and a horizontal
    // scroll bar comes and goes).
    const float scroll_x = table.InnerWindow != nullptr ? table.InnerWindow->Scroll.x : 0.0f;
    const float fill = col.WidthGiven + (table.InnerClipRect.Max.x - (col.MaxX + scroll_x)) - grown;
    const float want = std::clamp(std::max(natural, std::floor(fill)), std::max(c.width.min, 1.0f), c.width.max);
    if (std::fabs(want - col.WidthRequest) > 0.5f) ImGui::TableSetColumnWidth(index, want);
}

std::optional<util::Area> LogDataTable::cell_rect(size_t row, size_t column) const {
    if (column >= drawn_columns_.size()) return std::nullopt;
    for (const auto& [r, y] : drawn_rows_) {
        if (r != row) continue;
        const auto [x0, x1] = drawn_columns_[column];
        if (x1 <= x0) return std::nullopt;
        return util::Area{ImVec2(x0, y), ImVec2(x1, y + drawn_stride_)};
    }
    return std::nullopt;
}

// Of a text cell at the cursor, only what reaches the clip rectangle's right edge is laid out.
size_t LogDataTable::cell_byte_limit() const {
    return log_data_table::visible_byte_limit(ImGui::GetCursorScreenPos().x,
                                              ImGui::GetWindowDrawList()->GetClipRectMax().x, fonts_.mono,
                                              fonts_.mono_size);
}

void LogDataTable::draw_cell(const ColumnDef& col, LineView lines, size_t row,
                             const std::unordered_set<uint64_t>* bookmarks) {
    const LogData& line = lines[row];
    switch (col.kind.kind) {
        case LogColumn::Kind::Line: {
            const size_t number = line.index() == 0 ? row + 1 : size_t(line.index()) + 1;
            const fmt::format_int digits(number);
            if (!line_numbers_toggle_bookmarks) {
                ImFont* font = fonts_.body;
                const ImVec2 pos = ImGui::GetCursorScreenPos();
                const float size = fonts_.body_size;
                const char* end = digits.data() + digits.size();
                const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, digits.data(), end);
                ImGui::Dummy(ImVec2(std::max(ts.x, 1.0f), log_data_table::kRowHeight));
                if (ImGui::IsItemVisible())
                    ImGui::GetWindowDrawList()->AddText(
                        font, size, ImVec2(pos.x, on_text_line(pos.y, font, size, fonts_.mono, fonts_.mono_size)),
                        im(text_color_), digits.data(), end);
                return;
            }
            std::string text = digits.str();
            if (bookmarks != nullptr && bookmarks->contains(line.id())) text += " " + utf8::encode(kBookmarkMark);
            const float top = ImGui::GetCursorScreenPos().y;
            if (text_button("##line", text, fonts_.icons, kLineNumberSize, text_color_, nullptr,
                            on_text_line(top, fonts_.icons, kLineNumberSize, fonts_.mono, fonts_.mono_size)))
                bookmark_request = lines.ptr(row);
            return;
        }
        case LogColumn::Kind::Matches: {
            const float size = fonts_.match_size;
            const SearchRefsPtr refs = line.matching_searches();
            // Kept between cells: a row's icons need no allocation.
            std::vector<SearchPtr>& alive = alive_;
            alive.clear();
            for (const WeakSearch& w : refs->list)
                if (SearchPtr s = w.lock()) alive.push_back(std::move(s));
            if (alive.empty()) {
                no_highlighter_icon(size);
                return;
            }
            ImFont* font = fonts_.body;
            const ImVec2 pos = ImGui::GetCursorScreenPos();
            const float overlap = 1.0f - size / 2.0f;
            const float scale = size / font->FontSize;
            float x = pos.x;
            for (size_t i = 0; i < alive.size(); ++i) {
                if (i > 0) x += overlap;
                x += advance(font, scale, unsigned(alive[i]->icon()));
            }
            ImGui::Dummy(ImVec2(std::max(x - pos.x, 1.0f), log_data_table::kRowHeight));
            if (!ImGui::IsItemVisible()) {
                alive.clear();
                return;
            }
            ImDrawList* dl = ImGui::GetWindowDrawList();
            x = pos.x;
            const float y = pos.y + (log_data_table::kRowHeight - size) * 0.5f;
            for (size_t i = 0; i < alive.size(); ++i) {
                if (i > 0) x += overlap;
                const unsigned cp = unsigned(alive[i]->icon());
                char g[5] = {};
                ImTextCharToUtf8(g, cp <= IM_UNICODE_CODEPOINT_MAX ? cp : IM_UNICODE_CODEPOINT_INVALID);
                dl->AddText(font, size, ImVec2(x, y), im(alive[i]->color()), g);
                x += advance(font, scale, cp);
            }
            if (ImGui::IsItemHovered()) {
                std::string names;
                for (size_t i = 0; i < alive.size(); ++i) {
                    if (i > 0) names += " / ";
                    names += alive[i]->name();
                }
                ImGui::SetTooltip("%s", names.c_str());
            }
            alive.clear();
            return;
        }
        case LogColumn::Kind::Timestamp: {
            const auto ts = line.own_time();
            if (!ts) return;
            const std::string text = util::timestamp_text(*ts);
            const CellLayout layout = highlight_selected_row(target_line, target_line_since, dark_, text, row,
                                                             text_color_, nullptr, cell_byte_limit());
            detail_view_click_handler(layout, lines, row);
            return;
        }
        case LogColumn::Kind::Actions: {
            const float size = util::kIconSize;
            static const std::string show_glyph = utf8::encode(kShowInLog);
            static const std::string delete_glyph = utf8::encode(kDeleteBookmark);
            if (text_button("##show", show_glyph, fonts_.icons, size, text_color_, "Show in log"))
                line_request = LineRequest{line.id(), line.index(), LineRequestKind::ShowInLog};
            if (show_delete_bookmark) {
                ImGui::SameLine();
                if (text_button("##delete", delete_glyph, fonts_.icons, size, text_color_,
                                "Delete bookmark"))
                    bookmark_request = lines.ptr(row);
            }
            return;
        }
        case LogColumn::Kind::Content: {
            const CellLayout layout = highlight_search_text(dark_, line.raw_content(), row, &line, text_color_,
                                                            std::nullopt, col.is_default, cell_byte_limit());
            detail_view_click_handler(layout, lines, row);
            return;
        }
        case LogColumn::Kind::Custom: {
            const std::optional<std::string> value = line.custom_field_as_string(col.kind.name);
            if (!value && !col.is_default) return;
            const std::string_view text = value ? std::string_view(*value) : line.raw_content();
            const CellLayout layout = highlight_search_text(dark_, text, row, &line, text_color_,
                                                            std::string_view(col.kind.name), col.is_default,
                                                            cell_byte_limit());
            detail_view_click_handler(layout, lines, row);
            return;
        }
    }
}

void LogDataTable::detail_view_click_handler(const CellLayout& layout, LineView lines, size_t row) {
    ImFont* font = fonts_.mono;
    const float size = fonts_.mono_size;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // At least a point wide: an empty text still takes the click, and the widget needs a size.
    const float w = std::max(log_data_table::layout_width(layout, font, size), 1.0f);
    const bool clicked = ImGui::InvisibleButton("##text", ImVec2(w, log_data_table::kRowHeight));
    if (ImGui::IsItemVisible()) {
        // The text keeps its own colours; the cell gets the hover outline.
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            hover_outline(pos, ImVec2(pos.x + w, pos.y + log_data_table::kRowHeight));
        }
        ImDrawList* dl = ImGui::GetWindowDrawList();
        log_data_table::draw_layout(dl, layout, font, size, pos, log_data_table::kRowHeight, dl->GetClipRectMin().x,
                                    dl->GetClipRectMax().x);
    }
    if (clicked) {
        const LogData& line = lines[row];
        selected_row = row;
        line_request = LineRequest{line.id(), line.index(), LineRequestKind::ShowDetails};
    }
    if (ImGui::BeginPopupContextItem("##cell_menu")) {
        if (ImGui::Button("Configure custom columns")) {
            context_menu_action = ContextMenuAction{ContextMenuAction::Kind::ConfigureCustomColumns, lines.ptr(row)};
            ImGui::CloseCurrentPopup();
        } else if (keys::pressed(keys::Key::Escape)) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

}  // namespace corvane
