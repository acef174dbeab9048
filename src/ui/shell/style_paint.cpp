#include "ui/shell/style_paint.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/shell/style.hpp"
#include "ui/shell/ui_context.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane::style_paint {

namespace {

using util::im;
using util::with_alpha;

// ImGui's inner margin between a slider's frame and its handle.
constexpr float kGrabPadding = 2.0f;

struct PaintState {
    // Shadow draw lists, reused frame after frame, and the list of draw lists handed to the
    // renderer with them in place.
    std::vector<std::unique_ptr<ImDrawList>> shadow_lists;
    ImVector<ImDrawList*> lists;
    // The frame's windows that cast a shadow: their draw list, the window and its shadow.
    struct Casting {
        const ImDrawList* list;
        const ImGuiWindow* window;
        const style::Shadow* shadow;
    };
    std::vector<Casting> casting;
    // The text field whose cursor blinks, and since when (ImGui time).
    ImGuiID cursor_field = 0;
    double cursor_since = 0.0;
};

std::unordered_map<ImGuiContext*, std::unique_ptr<PaintState>>& states() {
    static auto* s = new std::unordered_map<ImGuiContext*, std::unique_ptr<PaintState>>();
    return *s;
}

PaintState* state_of(ImGuiContext* ctx) {
    auto it = states().find(ctx);
    return it == states().end() ? nullptr : it->second.get();
}

// ---------------------------------------------------------------- shadows

// Steps of each rounded corner of a shadow's outline.
constexpr int kCornerSteps = 6;

// A rounded rectangle's outline, clockwise from the top-left corner, `kCornerSteps + 1` points a
// corner; a radius of 0 repeats the corner point, so two outlines always pair point by point.
void rounded_outline(ImVector<ImVec2>& out, ImVec2 min, ImVec2 max, float radius) {
    radius = std::clamp(radius, 0.0f, std::min(max.x - min.x, max.y - min.y) * 0.5f);
    const ImVec2 centres[4] = {ImVec2(min.x + radius, min.y + radius), ImVec2(max.x - radius, min.y + radius),
                               ImVec2(max.x - radius, max.y - radius), ImVec2(min.x + radius, max.y - radius)};
    out.resize(0);
    for (int c = 0; c < 4; ++c) {
        const float from = IM_PI * (1.0f + 0.5f * float(c));
        for (int i = 0; i <= kCornerSteps; ++i) {
            const float a = from + IM_PI * 0.5f * float(i) / float(kCornerSteps);
            out.push_back(ImVec2(centres[c].x + std::cos(a) * radius, centres[c].y + std::sin(a) * radius));
        }
    }
}

// A rectangle's shadow: offset, its edge fading out linearly across the blur width (one band
// whose vertices carry the fade), the colour at full strength inside. Over an opaque rectangle
// the inside is drawn only where it shows beside the rectangle: a software renderer pays for
// every pixel it blends, also for those the window then hides.
void draw_shadow(ImDrawList* dl, const ImRect& r, float rounding, const style::Shadow& s, bool opaque) {
    if (s.color.a == 0) return;
    const ImVec2 off(s.offset_x, s.offset_y);
    const float half = std::max(s.blur, 0.0f) * 0.5f;
    const ImU32 full = im(s.color);
    const ImU32 none = with_alpha(im(s.color), 0.0f);
    rounding = std::max(rounding, 0.0f);
    // The fade runs from `inner` (full colour) to `outer` (none).
    const float grow_in = s.spread - half, grow_out = s.spread + half;
    const ImVec2 in_min(r.Min.x + off.x - grow_in, r.Min.y + off.y - grow_in);
    const ImVec2 in_max(r.Max.x + off.x + grow_in, r.Max.y + off.y + grow_in);
    const ImVec2 out_min(r.Min.x + off.x - grow_out, r.Min.y + off.y - grow_out);
    const ImVec2 out_max(r.Max.x + off.x + grow_out, r.Max.y + off.y + grow_out);
    if (out_max.x <= out_min.x || out_max.y <= out_min.y) return;
    const bool has_inside = in_max.x > in_min.x && in_max.y > in_min.y;
    const ImVec2 white = dl->_Data->TexUvWhitePixel;

    if (half > 0.0f) {
        ImVector<ImVec2> outer, inner;
        rounded_outline(outer, out_min, out_max, rounding + grow_out);
        if (has_inside) {
            rounded_outline(inner, in_min, in_max, std::max(rounding + grow_in, 0.0f));
        } else {
            // A blur wider than the rectangle: the fade starts at its centre.
            const ImVec2 c((out_min.x + out_max.x) * 0.5f, (out_min.y + out_max.y) * 0.5f);
            inner.resize(outer.Size, c);
        }
        const int n = outer.Size;
        dl->PrimReserve(n * 6, n * 2);
        const ImDrawIdx base = ImDrawIdx(dl->_VtxCurrentIdx);
        for (int i = 0; i < n; ++i) {
            dl->PrimWriteVtx(outer[i], white, none);
            dl->PrimWriteVtx(inner[i], white, full);
        }
        for (int i = 0; i < n; ++i) {
            const ImDrawIdx o0 = ImDrawIdx(base + 2 * i), i0 = ImDrawIdx(o0 + 1);
            const ImDrawIdx o1 = ImDrawIdx(base + 2 * ((i + 1) % n)), i1 = ImDrawIdx(o1 + 1);
            dl->PrimWriteIdx(o0), dl->PrimWriteIdx(o1), dl->PrimWriteIdx(i1);
            dl->PrimWriteIdx(o0), dl->PrimWriteIdx(i1), dl->PrimWriteIdx(i0);
        }
    }
    if (!has_inside) return;
    const float in_round = std::max(rounding + grow_in, 0.0f);
    if (!opaque) {
        dl->AddRectFilled(in_min, in_max, full, in_round);
        return;
    }
    // Over an opaque rectangle the full-colour inside shows only where the offset carries it
    // past the rectangle's edge: only that band is drawn, as four strips around a hole far
    // enough inside the rectangle that its rounded corners lie outside it.
    if (std::hypot(off.x, off.y) <= -grow_in) return;
    const float inset = rounding + std::max(std::fabs(off.x), std::fabs(off.y)) + 1.0f;
    if (r.GetWidth() <= 2.0f * inset || r.GetHeight() <= 2.0f * inset) {
        dl->AddRectFilled(in_min, in_max, full, in_round);
        return;
    }
    const ImVec2 hole_min(std::max(r.Min.x + inset, in_min.x), std::max(r.Min.y + inset, in_min.y));
    const ImVec2 hole_max(std::min(r.Max.x - inset, in_max.x), std::min(r.Max.y - inset, in_max.y));
    dl->AddRectFilled(in_min, ImVec2(in_max.x, hole_min.y), full, in_round, ImDrawFlags_RoundCornersTop);
    dl->AddRectFilled(ImVec2(in_min.x, hole_max.y), in_max, full, in_round, ImDrawFlags_RoundCornersBottom);
    dl->AddRectFilled(ImVec2(in_min.x, hole_min.y), ImVec2(hole_min.x, hole_max.y), full, 0.0f);
    dl->AddRectFilled(ImVec2(hole_max.x, hole_min.y), ImVec2(in_max.x, hole_max.y), full, 0.0f);
}

// Which shadow a window casts, if any: pop-ups, menus and tooltips the pop-up shadow, windows of
// their own (with a title bar) the window shadow; panels and child windows none.
const style::Shadow* shadow_of(const ImGuiWindow& w, const style::Visuals& v) {
    if (!w.Active || w.Hidden || (w.Flags & ImGuiWindowFlags_ChildWindow) != 0) return nullptr;
    if ((w.Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) != 0) return &v.popup_shadow;
    if ((w.Flags & ImGuiWindowFlags_NoTitleBar) == 0) return &v.window_shadow;
    return nullptr;
}

// After the draw data is made: a shadow list right before the list of each window that casts one.
void add_shadows(ImGuiContext* ctx, ImGuiContextHook* hook) {
    ImGuiContext& g = *ctx;
    auto& ps = *static_cast<PaintState*>(hook->UserData);
    ImDrawData* dd = ImGui::GetDrawData();
    if (dd == nullptr || !dd->Valid || dd->CmdListsCount == 0) return;
    const style::Visuals& v = style::current().visuals;
    // A handful of windows: a list searched in place, kept from frame to frame.
    auto& casting = ps.casting;
    casting.clear();
    for (const ImGuiWindow* w : g.Windows)
        if (const style::Shadow* shadow = shadow_of(*w, v)) casting.push_back({w->DrawList, w, shadow});
    if (casting.empty()) return;

    ps.lists.resize(0);
    size_t used = 0;
    for (int i = 0; i < dd->CmdListsCount; ++i) {
        ImDrawList* list = dd->CmdLists[i];
        const auto it = std::find_if(casting.begin(), casting.end(), [list](const auto& c) { return c.list == list; });
        if (it != casting.end()) {
            const ImGuiWindow& w = *it->window;
            if (used == ps.shadow_lists.size())
                ps.shadow_lists.push_back(std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData()));
            ImDrawList* s = ps.shadow_lists[used++].get();
            s->_ResetForNewFrame();
            s->_OwnerName = kShadowListOwner;
            s->Flags = list->Flags;
            s->PushTextureID(g.IO.Fonts->TexID);
            s->PushClipRect(dd->DisplayPos, ImVec2(dd->DisplayPos.x + dd->DisplaySize.x,
                                                   dd->DisplayPos.y + dd->DisplaySize.y));
            const bool popup = (w.Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) != 0;
            // The window's fill hides what lies under it, unless it lets things through.
            const ImVec4 fill = g.Style.Colors[popup ? ImGuiCol_PopupBg : ImGuiCol_WindowBg];
            const bool opaque = fill.w >= 1.0f && g.Style.Alpha >= 1.0f && !w.Collapsed &&
                                (w.Flags & ImGuiWindowFlags_NoBackground) == 0;
            draw_shadow(s, w.Rect(), popup ? g.Style.PopupRounding : w.WindowRounding, *it->shadow, opaque);
            s->PopClipRect();
            s->_PopUnusedDrawCmd();
            if (s->CmdBuffer.Size > 0) {
                ps.lists.push_back(s);
                dd->TotalVtxCount += s->VtxBuffer.Size;
                dd->TotalIdxCount += s->IdxBuffer.Size;
            }
        }
        ps.lists.push_back(list);
    }
    dd->CmdLists = ps.lists.Data;
    dd->CmdListsCount = ps.lists.Size;
}

// ---------------------------------------------------------------- scroll bars and the cursor

// Before the frame's widgets: ImGui's own text cursor stays in the off phase of its blinking
// (it shows only in a frame in which the text was edited or the cursor moved; `text_cursor`
// then draws over it). Only in the field `text_cursor` draws for: any other keeps ImGui's.
void hide_imgui_cursor(ImGuiContext* ctx, ImGuiContextHook* hook) {
    ImGuiContext& g = *ctx;
    const auto& ps = *static_cast<const PaintState*>(hook->UserData);
    ImGuiInputTextState& st = g.InputTextState;
    // ImGui adds the frame's time, then shows the cursor for the first 0.8 s of every 1.2 s.
    if (st.ID != 0 && st.ID == g.ActiveId && st.ID == ps.cursor_field && st.CursorAnim >= 0.0f)
        st.CursorAnim = 1.0f - g.IO.DeltaTime;
}

// After the frame's widgets: the handles of the windows' scroll bars, floating.
void draw_window_scrollbars(ImGuiContext* ctx, ImGuiContextHook*) {
    ImGuiContext& g = *ctx;
    for (ImGuiWindow* w : g.Windows) {
        if (!w->Active || w->Hidden || (!w->ScrollbarX && !w->ScrollbarY)) continue;
        for (const ImGuiAxis axis : {ImGuiAxis_X, ImGuiAxis_Y}) {
            if (!(axis == ImGuiAxis_X ? w->ScrollbarX : w->ScrollbarY)) continue;
            const ImRect track = ImGui::GetWindowScrollbarRect(w, axis);
            const bool hot = (g.HoveredWindow == w && track.Contains(g.IO.MousePos)) ||
                             g.ActiveId == ImGui::GetWindowScrollbarID(w, axis);
            // As ImGui's own bar measures the view (whole points).
            const double avail = double(ImS64(w->InnerRect.Max[axis] - w->InnerRect.Min[axis]));
            const double contents = double(ImS64(w->ContentSize[axis] + w->WindowPadding[axis] * 2.0f));
            w->DrawList->PushClipRect(w->OuterRectClipped.Min, w->OuterRectClipped.Max, false);
            scroll_handle(w->DrawList, track, axis, double(ImS64(w->Scroll[axis])), avail, contents, hot);
            w->DrawList->PopClipRect();
        }
    }
}

void forget(ImGuiContext* ctx, ImGuiContextHook*) { states().erase(ctx); }

}  // namespace

void install() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (ctx == nullptr || state_of(ctx) != nullptr) return;
    PaintState* ps = states().emplace(ctx, std::make_unique<PaintState>()).first->second.get();
    auto add = [&](ImGuiContextHookType type, ImGuiContextHookCallback cb) {
        ImGuiContextHook hook;
        hook.Type = type;
        hook.Owner = 0;
        hook.Callback = cb;
        hook.UserData = ps;
        ImGui::AddContextHook(ctx, &hook);
    };
    add(ImGuiContextHookType_NewFramePost, hide_imgui_cursor);
    add(ImGuiContextHookType_RenderPre, draw_window_scrollbars);
    add(ImGuiContextHookType_RenderPost, add_shadows);
    add(ImGuiContextHookType_Shutdown, forget);
}

void scroll_handle(ImDrawList* dl, const ImRect& track, ImGuiAxis axis, double scroll, double avail, double contents,
                   bool hot) {
    const style::Style& st = style::current();
    const style::ScrollStyle& sc = st.spacing.scroll;
    // ImGui's own arithmetic: a bar inset by up to 3 points, a handle at least GrabMinSize long.
    ImRect bb = track;
    bb.Expand(ImVec2(-ImClamp(IM_FLOOR((track.GetWidth() - 2.0f) * 0.5f), 0.0f, 3.0f),
                     -ImClamp(IM_FLOOR((track.GetHeight() - 2.0f) * 0.5f), 0.0f, 3.0f)));
    const float length = bb.Max[axis] - bb.Min[axis];
    if (length <= 0.0f) return;
    const double view = std::max(std::max(contents, avail), 1.0);
    const float handle = ImClamp(float(double(length) * (avail / view)), ImGui::GetStyle().GrabMinSize, length);
    const double scroll_max = std::max(1.0, contents - avail);
    const float ratio = float(std::clamp(scroll / scroll_max, 0.0, 1.0));
    const float start = bb.Min[axis] + ratio * (length - handle);

    const ImGuiAxis across = axis == ImGuiAxis_X ? ImGuiAxis_Y : ImGuiAxis_X;
    const float thickness = hot ? sc.bar_width : sc.floating_width;
    const float centre = (track.Min[across] + track.Max[across]) * 0.5f;
    ImVec2 min, max;
    min[axis] = start;
    max[axis] = start + handle;
    min[across] = centre - thickness * 0.5f;
    max[across] = centre + thickness * 0.5f;
    const style::Visuals& v = st.visuals;
    const Color32 colour = style::text_color(v);
    const float opacity = hot ? sc.interact_handle_opacity : sc.dormant_handle_opacity;
    dl->AddRectFilled(min, max, with_alpha(im(colour), opacity), thickness * 0.5f);
}

void text_cursor() {
    ImGuiContext& g = *GImGui;
    const ImGuiID id = g.LastItemData.ID;
    ImGuiInputTextState& st = g.InputTextState;
    if (id == 0 || g.ActiveId != id || st.ID != id) return;
    if ((st.Flags & (ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_Password)) != 0) return;
    PaintState* ps = state_of(&g);
    if (ps == nullptr) return;

    // Blinking starts over with every edit or move of the cursor, as ImGui's does.
    const double now = ImGui::GetTime();
    if (ps->cursor_field != id || st.CursorAnim < 0.5f) {
        ps->cursor_field = id;
        ps->cursor_since = now;
    }
    const style::TextCursor& tc = style::current().visuals.text_cursor;
    const double period = double(tc.on_duration + tc.off_duration);
    const double phase = period > 0.0 ? std::fmod(now - ps->cursor_since, period) : 0.0;
    const bool on = !tc.blink || period <= 0.0 || phase < double(tc.on_duration);
    if (tc.blink && period > 0.0) ui::request_repaint_after(on ? double(tc.on_duration) - phase : period - phase);
    if (!on) return;

    // Where ImGui puts its cursor: after the text up to it on its line, one line high.
    ImGuiWindow* window = g.CurrentWindow;
    ImGuiWindow* draw_window = window;
    ImVec2 origin(g.LastItemData.NavRect.Min.x + g.Style.FramePadding.x,
                  g.LastItemData.NavRect.Min.y + g.Style.FramePadding.y);
    ImRect clip = g.LastItemData.NavRect;
    if ((st.Flags & ImGuiInputTextFlags_Multiline) != 0) {
        draw_window = nullptr;
        for (ImGuiWindow* child : window->DC.ChildWindows)
            if (child->ChildId == id) draw_window = child;
        if (draw_window == nullptr) return;
        origin = ImVec2(draw_window->DC.CursorStartPos.x + g.Style.FramePadding.x,
                        draw_window->DC.CursorStartPos.y + g.Style.FramePadding.y);
        clip = draw_window->InnerClipRect;
    }
    const int cursor = std::clamp(st.Stb.cursor, 0, st.CurLenW);
    int line = 0;
    int line_start = 0;
    for (int i = 0; i < cursor; ++i) {
        if (st.TextW[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    // The advances of the characters before it on its line, summed as ImGui measures text (a line
    // of a long log text is not encoded again every frame for it).
    const float scale = g.FontSize / g.Font->FontSize;
    float width = 0.0f;
    for (int i = line_start; i < cursor; ++i)
        if (st.TextW[i] != '\r') width += g.Font->GetCharAdvance(st.TextW[i]) * scale;
    const float x = origin.x - st.ScrollX + width;
    const float top = origin.y + float(line) * g.FontSize + 0.5f;
    const float bottom = origin.y + float(line + 1) * g.FontSize - 1.5f;
    // Centred on the point wide line ImGui draws at x, which it covers.
    const float half = tc.stroke.width * 0.5f;
    ImDrawList* dl = draw_window->DrawList;
    dl->PushClipRect(clip.Min, clip.Max, true);
    dl->AddRectFilled(ImVec2(x + 0.5f - half, top), ImVec2(x + 0.5f + half, bottom), im(tc.stroke.color));
    dl->PopClipRect();
}

std::optional<std::pair<size_t, size_t>> field_selection(ImGuiID id) {
    const ImGuiContext& g = *GImGui;
    const ImGuiInputTextState& st = g.InputTextState;
    if (id == 0 || g.ActiveId != id || st.ID != id || st.Stb.select_start == st.Stb.select_end) return std::nullopt;
    const int a = std::clamp(std::min(st.Stb.select_start, st.Stb.select_end), 0, st.CurLenW);
    const int b = std::clamp(std::max(st.Stb.select_start, st.Stb.select_end), 0, st.CurLenW);
    const ImWchar* text = st.TextW.Data;
    const size_t begin = size_t(ImTextCountUtf8BytesFromStr(text, text + a));
    return std::pair{begin, begin + size_t(ImTextCountUtf8BytesFromStr(text + a, text + b))};
}

bool filled_slider(const char* id, ImGuiDataType type, void* value, const void* min, const void* max,
                   std::string_view text, ImGuiSliderFlags flags, Color32 fill) {
    auto as_double = [type](const void* p) -> double {
        switch (type) {
            case ImGuiDataType_S8: return *static_cast<const ImS8*>(p);
            case ImGuiDataType_U8: return *static_cast<const ImU8*>(p);
            case ImGuiDataType_S16: return *static_cast<const ImS16*>(p);
            case ImGuiDataType_U16: return *static_cast<const ImU16*>(p);
            case ImGuiDataType_S32: return *static_cast<const ImS32*>(p);
            case ImGuiDataType_U32: return *static_cast<const ImU32*>(p);
            case ImGuiDataType_S64: return double(*static_cast<const ImS64*>(p));
            case ImGuiDataType_U64: return double(*static_cast<const ImU64*>(p));
            case ImGuiDataType_Float: return *static_cast<const float*>(p);
            default: return *static_cast<const double*>(p);
        }
    };
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The frame and the fill go under the handle ImGui draws: the widget draws on the upper
    // channel with a transparent frame, the frame and fill follow on the lower one.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    const bool changed = ImGui::SliderScalar(id, type, value, min, max, "", flags);
    ImGui::PopStyleColor(3);
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());

    // Where ImGui puts the handle's centre.
    const ImGuiStyle& st = ImGui::GetStyle();
    const double lo = as_double(min), hi = as_double(max), v = std::clamp(as_double(value), std::min(lo, hi), std::max(lo, hi));
    const float slider = frame.GetWidth() - 2.0f * kGrabPadding;
    const bool integer = type != ImGuiDataType_Float && type != ImGuiDataType_Double;
    float grab = st.GrabMinSize;
    if (integer && std::fabs(hi - lo) < 1e15) grab = std::max(float(double(slider) / (std::fabs(hi - lo) + 1.0)), grab);
    grab = std::min(grab, slider);
    double t = 0.0;
    if (hi != lo) {
        if ((flags & ImGuiSliderFlags_Logarithmic) != 0 && lo > 0.0 && hi > 0.0)
            t = std::log(v / lo) / std::log(hi / lo);
        else
            t = (v - lo) / (hi - lo);
    }
    const float split = frame.Min.x + kGrabPadding + grab * 0.5f + float(std::clamp(t, 0.0, 1.0)) * (slider - grab);

    dl->ChannelsSetCurrent(0);
    const ImU32 bg = ImGui::GetColorU32(active ? ImGuiCol_FrameBgActive : hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg);
    dl->AddRectFilled(frame.Min, frame.Max, bg, st.FrameRounding);
    dl->AddRectFilled(frame.Min, ImVec2(split, frame.Max.y), im(fill), st.FrameRounding, ImDrawFlags_RoundCornersLeft);
    dl->ChannelsMerge();

    // The value over both: readable on the fill and on the rail.
    if (!text.empty()) {
        const char* b = text.data();
        const char* e = text.data() + text.size();
        const ImVec2 size = ImGui::CalcTextSize(b, e);
        const ImVec2 pos(std::floor((frame.Min.x + frame.Max.x - size.x) * 0.5f),
                         std::floor((frame.Min.y + frame.Max.y - size.y) * 0.5f));
        const Color32 on_fill = util::selected_text_color(fill);
        const ImU32 beside = ImGui::GetColorU32(ImGuiCol_Text);
        dl->PushClipRect(frame.Min, ImVec2(split, frame.Max.y), true);
        dl->AddText(pos, im(on_fill), b, e);
        dl->PopClipRect();
        dl->PushClipRect(ImVec2(split, frame.Min.y), frame.Max, true);
        dl->AddText(pos, beside, b, e);
        dl->PopClipRect();
    }
    return changed;
}

}  // namespace corvane::style_paint
