/*
 * Keeps a deque of notifications, oldest first, and draws each one as its own small ImGui window
 * stacked from a corner of the main viewport. add and set_text cut texts before storing them. show
 * runs once per frame: it counts timed entries down, drops the expired ones, lays out the rest,
 * and asks the frame loop for the next frame a countdown needs. Ids start at 1 and only grow, so 0
 * never names a notification.
 */
#include "ui/shell/toasts.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ui/shell/style.hpp"
#include "ui/shell/ui_context.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

namespace {

// Phosphor icons.
constexpr const char* kIconInfo = "\uE2CE";
constexpr const char* kIconSuccess = "\uE184";
constexpr const char* kIconWarning = "\uE4E0";
constexpr const char* kIconError = "\uE4E2";
constexpr const char* kIconClose = "\uE4F6";

// Cuts `s` to at most `max` bytes without splitting a UTF-8 sequence, marking the cut.
void cut_utf8(std::string& s, size_t max) {
    if (s.size() <= max) return;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    s += "\u2026";
}

Color32 kind_color(ToastKind kind) {
    const auto& v = style::current().visuals;
    switch (kind) {
        case ToastKind::Info: return v.hyperlink_color;
        // Success has no style colour of its own: a lighter green on dark themes, a darker one on
        // light themes.
        case ToastKind::Success: return v.dark_mode ? Color32::rgb(90, 190, 110) : Color32::rgb(30, 140, 60);
        case ToastKind::Warning: return v.warn_fg_color;
        case ToastKind::Error: return v.error_fg_color;
    }
    return v.hyperlink_color;
}

const char* kind_icon(ToastKind kind) {
    switch (kind) {
        case ToastKind::Info: return kIconInfo;
        case ToastKind::Success: return kIconSuccess;
        case ToastKind::Warning: return kIconWarning;
        case ToastKind::Error: return kIconError;
    }
    return kIconInfo;
}

}  // namespace

uint64_t Toasts::add(ToastKind kind, std::string text, double duration_s) {
    cut_utf8(text, kMaxTextBytes);
    // Zero, negative, NaN and infinite durations all become kUntilDismissed; duration and
    // remaining start equal, so the progress line starts full.
    const double d = (duration_s > 0.0 && std::isfinite(duration_s)) ? duration_s : kUntilDismissed;
    const uint64_t id = next_id_++;
    toasts_.push_back(Toast{id, kind, std::move(text), d, d, false});
    while (toasts_.size() > std::max<size_t>(options_.max_toasts, 1)) toasts_.pop_front();
    return id;
}

bool Toasts::dismiss(uint64_t id) {
    auto it = std::find_if(toasts_.begin(), toasts_.end(), [id](const Toast& t) { return t.id == id; });
    if (it == toasts_.end()) return false;
    toasts_.erase(it);
    return true;
}

bool Toasts::set_text(uint64_t id, std::string text) {
    auto it = std::find_if(toasts_.begin(), toasts_.end(), [id](const Toast& t) { return t.id == id; });
    if (it == toasts_.end()) return false;
    cut_utf8(text, kMaxTextBytes);
    it->text = std::move(text);
    return true;
}

void Toasts::show() {
    const ImGuiIO& io = ImGui::GetIO();
    const double dt = std::max(0.0, double(io.DeltaTime));
    for (Toast& t : toasts_)
        if (!t.hovered && std::isfinite(t.remaining)) t.remaining -= dt;
    std::erase_if(toasts_, [](const Toast& t) { return t.remaining <= 0.0; });
    if (toasts_.empty()) return;

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const bool right = options_.anchor == Anchor::TopRight || options_.anchor == Anchor::BottomRight;
    const bool bottom = options_.anchor == Anchor::BottomLeft || options_.anchor == Anchor::BottomRight;
    const ImVec2 pivot(right ? 1.0f : 0.0f, bottom ? 1.0f : 0.0f);
    float x = right ? vp->Pos.x + vp->Size.x - options_.margin.x : vp->Pos.x + options_.margin.x;
    float y = bottom ? vp->Pos.y + vp->Size.y - options_.margin.y : vp->Pos.y + options_.margin.y;
    // Width limit is at least 80 and at most max_width, shrinking with a narrow viewport: with
    // margin 10 and a 300-wide viewport it is 280.
    const float max_w = std::max(80.0f, std::min(options_.max_width, vp->Size.x - 2.0f * options_.margin.x));
    const float icon_w = util::kIconSize + ImGui::GetStyle().ItemSpacing.x;

    double next_expiry = kUntilDismissed;
    uint64_t dismissed = 0;
    for (Toast& t : toasts_) {
        ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always, pivot);
        ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(200.0f, max_w), 0.0f), ImVec2(max_w, FLT_MAX));
        char name[40];
        // Name comes from the id, so each toast keeps the same ImGui window across frames as
        // others come and go.
        ImFormatString(name, sizeof(name), "##toast%llu", static_cast<unsigned long long>(t.id));
        constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                           ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
        ImGui::Begin(name, nullptr, flags);
        ImGui::PopStyleVar();
        // Above every other window, menus included.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());

        util::icon(kind_icon(t.kind), kind_color(t.kind));
        ImGui::SameLine();
        const float close_w = util::kIconSize + 2.0f * ImGui::GetStyle().FramePadding.x;
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + max_w - icon_w - close_w - 3.0f * ImGui::GetStyle().WindowPadding.x);
        ImGui::TextUnformatted(t.text.data(), t.text.data() + t.text.size());
        ImGui::PopTextWrapPos();
        // The close button sits at the right edge, whatever the text's length.
        const float text_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetStyle().ItemSpacing.x;
        // Puts the button at the content region's right edge less its width, or just after the
        // text when the text reaches farther.
        ImGui::SameLine(std::max(text_end, ImGui::GetWindowContentRegionMax().x - close_w));
        ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
        // Only noted here and removed after the loop, because erasing from the deque would break
        // this range-for.
        if (util::icon_button(kIconClose, "close")) dismissed = t.id;
        ImGui::PopStyleColor();

        if (options_.show_progress && std::isfinite(t.duration)) {
            // What is left of the time, as a line along the bottom edge.
            ImGuiWindow* w = ImGui::GetCurrentWindow();
            // With 1 s left of 4 s the line covers a quarter of the width; it is 2 pixels tall at
            // alpha 160.
            const float frac = float(std::clamp(t.remaining / t.duration, 0.0, 1.0));
            const ImVec2 a(w->Pos.x + 1.0f, w->Pos.y + w->Size.y - 3.0f);
            const ImVec2 b(a.x + (w->Size.x - 2.0f) * frac, w->Pos.y + w->Size.y - 1.0f);
            const Color32 c = kind_color(t.kind);
            w->DrawList->AddRectFilled(a, b, IM_COL32(c.r, c.g, c.b, 160));
        }

        // These flags let a toast still count as hovered, and so pause, while a popup or an active
        // item blocks hovering.
        t.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem |
                                           ImGuiHoveredFlags_AllowWhenBlockedByPopup);
        const float h = ImGui::GetWindowHeight();
        ImGui::End();

        // Next toast goes above this one when anchored at the bottom, below otherwise, one window
        // height plus spacing away.
        y += (bottom ? -1.0f : 1.0f) * (h + options_.spacing);
        if (!t.hovered && std::isfinite(t.remaining)) next_expiry = std::min(next_expiry, t.remaining);
    }
    if (dismissed != 0) dismiss(dismissed);
    // A progress line needs a new frame at once; without it, a frame is needed only when the
    // nearest countdown ends.
    if (std::isfinite(next_expiry)) ui::request_repaint_after(options_.show_progress ? 0.0 : next_expiry);
}

}  // namespace corvane
