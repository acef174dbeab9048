/*
 * Drives ImGui headlessly for view tests. The constructor creates a private context with no ini or
 * log file, a fixed display size, the mouse off-screen, the program's styles, and real or default
 * fonts with a placeholder texture id. frames runs NewFrame, draw and Render n times. The input
 * methods write IO state, and click and press queue their releases to be applied after the next
 * frame. colors_in and seen_glyphs read the vertices and triangles of the last rendered frame. The
 * methods that touch ImGui make this harness's context current first, so the destructor restores
 * the context that was current before.
 */
#include "ui_harness.hpp"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "ui/shell/style_paint.hpp"
#include "ui/shell/ui_context.hpp"

namespace corvane::testing {

UiHarness::UiHarness() : UiHarness(Options{}) {}

UiHarness::UiHarness(Options options) : options_(options) {
    // Saved so the destructor can put back whatever context was current when the harness was made.
    previous_ = ImGui::GetCurrentContext();
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    // With no ini file, window positions and sizes are not carried from one test to the next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = options_.display;
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    keys::install_key_map(io);
    style::set_styles(style::dark_style(), style::light_style());
    style::set_theme(options_.theme);
    if (options_.fonts) {
        style::install_fonts();
        style::ensure_fonts(1.0f);
        if (!style::fonts_installed()) throw std::runtime_error("fonts not installed");
    } else {
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
    }
    // Draw data never reaches a renderer, so any non-null id satisfies the atlas.
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t(1)));
}

UiHarness::~UiHarness() {
    ui::release(ctx_);
    ImGui::DestroyContext(ctx_);
    // Falls back to no context when the saved pointer equals this one, since that context was just
    // destroyed.
    ImGui::SetCurrentContext(previous_ != ctx_ ? previous_ : nullptr);
}

ImGuiIO& UiHarness::io() {
    ImGui::SetCurrentContext(ctx_);
    return ImGui::GetIO();
}

void UiHarness::frames(int n, const std::function<void()>& draw) {
    ImGui::SetCurrentContext(ctx_);
    for (int i = 0; i < n; ++i) {
        ImGuiIO& io = ImGui::GetIO();
        // A frame_time of zero or below becomes 1e-4 s per frame.
        io.DeltaTime = options_.frame_time > 0.0f ? options_.frame_time : 1e-4f;
        // A zoom change rebuilds the atlas as the shell would (textures are not needed here).
        if (style::fonts_installed() && style::ensure_fonts(1.0f))
            io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t(1)));
        ImGui::NewFrame();
        if (draw) draw();
        ImGui::Render();
        ++frame_count_;
        // Held inputs are released after the frame that saw them pressed. A click is down in frame
        // N and up in frame N+1, which ImGui reads as a click, and a wheel delta counts for one
        // frame only.
        apply_releases();
    }
}

void UiHarness::apply_releases() {
    ImGuiIO& io = ImGui::GetIO();
    for (int b : release_buttons_) io.MouseDown[b] = false;
    for (keys::Key k : release_keys_) io.KeysDown[int(k)] = false;
    if (release_mods_) io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
    release_buttons_.clear();
    release_keys_.clear();
    release_mods_ = false;
    io.MouseWheel = 0.0f;
    io.MouseWheelH = 0.0f;
}

void UiHarness::mouse_move(ImVec2 pos) { io().MousePos = pos; }

void UiHarness::mouse_leave() { io().MousePos = ImVec2(-FLT_MAX, -FLT_MAX); }

void UiHarness::mouse_down(int button) { io().MouseDown[button] = true; }

void UiHarness::mouse_up(int button) { io().MouseDown[button] = false; }

// Only presses; the release waits for the next frames call, so the button stays down until frames
// runs.
void UiHarness::click(ImVec2 pos, int button) {
    mouse_move(pos);
    mouse_down(button);
    release_buttons_.push_back(button);
}

void UiHarness::wheel(float dy, float dx) {
    // Deltas add up across calls until the next frame zeroes them.
    io().MouseWheel += dy;
    io().MouseWheelH += dx;
}

void UiHarness::key_down(keys::Key k) { io().KeysDown[int(k)] = true; }

void UiHarness::key_up(keys::Key k) { io().KeysDown[int(k)] = false; }

void UiHarness::set_mods(keys::Mods m) {
    ImGuiIO& io = this->io();
    io.KeyCtrl = m.ctrl;
    io.KeyShift = m.shift;
    io.KeyAlt = m.alt;
    io.KeySuper = m.super;
}

// The key and all four modifiers are cleared after the next frame, even those that m left unset.
void UiHarness::press(keys::Key k, keys::Mods m) {
    set_mods(m);
    key_down(k);
    release_keys_.push_back(k);
    release_mods_ = true;
}

void UiHarness::type(std::string_view utf8) {
    // Copied because a string_view need not be null-terminated, and the ImGui call takes a C
    // string.
    std::string s(utf8);
    io().AddInputCharactersUTF8(s.c_str());
}

ImDrawData* UiHarness::draw_data() const {
    ImGui::SetCurrentContext(ctx_);
    return ImGui::GetDrawData();
}

// Goes by vertices: a colour counts when any of its non-transparent vertices lies in the closed
// rectangle. A filled box whose corners all lie outside the query area adds nothing, even if it
// covers it.
std::set<ImU32> UiHarness::colors_in(ImVec2 min, ImVec2 max) const {
    std::set<ImU32> out;
    const ImDrawData* dd = draw_data();
    if (dd == nullptr) return out;
    for (int i = 0; i < dd->CmdListsCount; ++i) {
        const ImDrawList* list = dd->CmdLists[i];
        // Shadows reach under their window's opaque edge, where nobody sees them; they have tests
        // of their own.
        if (list->_OwnerName != nullptr && std::strcmp(list->_OwnerName, style_paint::kShadowListOwner) == 0) continue;
        for (const ImDrawVert& v : list->VtxBuffer) {
            // Anti-aliased edges fade to alpha 0; those are not a colour anyone sees.
            if ((v.col >> IM_COL32_A_SHIFT) == 0) continue;
            if (v.pos.x >= min.x && v.pos.x <= max.x && v.pos.y >= min.y && v.pos.y <= max.y) out.insert(v.col);
        }
    }
    return out;
}

std::vector<UiHarness::SeenGlyph> UiHarness::seen_glyphs(ImVec2 min, ImVec2 max) const {
    struct Tri {
        ImVec2 a, b, c;
        ImU32 col;
        bool glyph;  // textured from the font, not the white pixel
    };
    std::vector<Tri> tris;
    const ImDrawData* dd = draw_data();
    if (dd == nullptr) return {};
    // Solid shapes sample the atlas's white pixel, so a triangle whose first vertex uses any other
    // UV is taken as font-textured.
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    for (int i = 0; i < dd->CmdListsCount; ++i) {
        const ImDrawList* list = dd->CmdLists[i];
        if (list->_OwnerName != nullptr && std::strcmp(list->_OwnerName, style_paint::kShadowListOwner) == 0) continue;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) continue;
            // Indices come in threes, each triple one triangle; a trailing partial triple is
            // ignored.
            for (unsigned k = 0; k + 2 < cmd.ElemCount; k += 3) {
                const ImDrawVert* v[3];
                for (unsigned j = 0; j < 3; ++j)
                    v[j] = &list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + k + j)])];
                const bool glyph = v[0]->uv.x != white.x || v[0]->uv.y != white.y;
                tris.push_back({v[0]->pos, v[1]->pos, v[2]->pos, v[0]->col, glyph});
            }
        }
    }
    const auto inside = [](const Tri& t, ImVec2 p) {
        const auto side = [](ImVec2 a, ImVec2 b, ImVec2 q) { return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x); };
        const float d1 = side(t.a, t.b, p), d2 = side(t.b, t.c, p), d3 = side(t.c, t.a, p);
        // Point-in-triangle by the signs of three cross products. It works for either winding, and
        // points on an edge count as inside.
        return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
    };
    const auto opaque = [](ImU32 c) { return (c >> IM_COL32_A_SHIFT) == 0xFF; };
    std::vector<SeenGlyph> out;
    // A glyph is two triangles; its first one stands for it.
    for (size_t g = 0; g < tris.size(); ++g) {
        const Tri& t = tris[g];
        // Needs a visible glyph triangle followed directly by another glyph triangle; anything
        // else is skipped as a single triangle.
        if (!t.glyph || (t.col >> IM_COL32_A_SHIFT) == 0 || g + 1 >= tris.size() || !tris[g + 1].glyph) continue;
        const Tri& u = tris[g + 1];
        // The glyph's centre is the middle of the bounding box of both triangles.
        const ImVec2 c((std::min({t.a.x, t.b.x, t.c.x, u.a.x, u.b.x, u.c.x}) + std::max({t.a.x, t.b.x, t.c.x, u.a.x, u.b.x, u.c.x})) / 2,
                       (std::min({t.a.y, t.b.y, t.c.y, u.a.y, u.b.y, u.c.y}) + std::max({t.a.y, t.b.y, t.c.y, u.a.y, u.b.y, u.c.y})) / 2);
        // Steps over the second triangle, so with the loop's own increment the next check starts
        // at the next pair.
        ++g;
        if (c.x < min.x || c.x > max.x || c.y < min.y || c.y > max.y) continue;
        bool covered = false;
        // A later opaque solid triangle over the centre was painted on top, so the glyph is hidden
        // and not reported.
        for (size_t k = g + 1; k < tris.size() && !covered; ++k)
            covered = !tris[k].glyph && opaque(tris[k].col) && inside(tris[k], c);
        if (covered) continue;
        ImU32 under = 0;
        // The last earlier opaque solid triangle under the centre is the background colour, or 0
        // when none. Here g points at the second triangle, so the bound g - 1 stops before the
        // glyph's own first triangle.
        for (size_t k = 0; k < g - 1; ++k)
            if (!tris[k].glyph && opaque(tris[k].col) && inside(tris[k], c)) under = tris[k].col;
        out.push_back({c, t.col, under});
    }
    return out;
}

ImU32 im_color(Color32 c) { return IM_COL32(c.r, c.g, c.b, c.a); }

}  // namespace corvane::testing
