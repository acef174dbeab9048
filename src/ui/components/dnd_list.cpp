#include "ui/components/dnd_list.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/shell/util_ui.hpp"

namespace corvane::dnd {

namespace {

// The drag in progress, kept in the window's storage under keys made from the list's id.
struct Keys {
    ImGuiID active, id_lo, id_hi, grab_dy, row_h;
};

Keys keys_of(ImGuiID list) {
    return {ImHashStr("active", 0, list), ImHashStr("id_lo", 0, list), ImHashStr("id_hi", 0, list),
            ImHashStr("grab_dy", 0, list), ImHashStr("row_h", 0, list)};
}

struct Drag {
    uint64_t id = 0;
    float grab_dy = 0.0f;  // pointer below the row's top when the drag began
    float row_h = 0.0f;
};

std::optional<Drag> load(ImGuiStorage& s, const Keys& k) {
    if (s.GetInt(k.active, 0) == 0) return std::nullopt;
    Drag d;
    d.id = uint64_t(uint32_t(s.GetInt(k.id_lo))) | (uint64_t(uint32_t(s.GetInt(k.id_hi))) << 32);
    d.grab_dy = s.GetFloat(k.grab_dy);
    d.row_h = s.GetFloat(k.row_h);
    return d;
}

void store(ImGuiStorage& s, const Keys& k, const std::optional<Drag>& d) {
    s.SetInt(k.active, d ? 1 : 0);
    if (!d) return;
    s.SetInt(k.id_lo, int(uint32_t(d->id)));
    s.SetInt(k.id_hi, int(uint32_t(d->id >> 32)));
    s.SetFloat(k.grab_dy, d->grab_dy);
    s.SetFloat(k.row_h, d->row_h);
}

void push_entry_id(uint64_t id) { ImGui::PushID(reinterpret_cast<const void*>(uintptr_t(id))); }

}  // namespace

void Row::handle(std::string_view glyph) {
    const float frame_h = std::max(ImGui::GetFrameHeight(), 1.0f);
    util::IconFont icon_font;
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, 0.0f, glyph.data(), glyph.data() + glyph.size());
    const ImVec2 box(std::max(text.x, 1.0f), std::max(frame_h, text.y));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (preview_) {
        ImGui::Dummy(box);
    } else {
        ImGui::InvisibleButton("##dnd_handle", box);
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            drag_started_ = true;
            grab_dy_ = ImGui::GetIO().MouseClickedPos[0].y - row_top_;
        }
    }
    ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(at.x, at.y + (box.y - text.y) * 0.5f),
                                        ImGui::GetColorU32(ImGuiCol_Text), glyph.data(), glyph.data() + glyph.size());
}

struct ListDraw {
    static std::optional<Move> run(std::string_view id, std::span<const Entry> entries,
                                   const std::function<void(size_t, Row&)>& draw) {
        ImGui::PushID(id.data(), id.data() + id.size());
        ImGuiStorage& storage = *ImGui::GetStateStorage();
        const Keys keys = keys_of(ImGui::GetID("##dnd_state"));
        std::optional<Drag> drag = load(storage, keys);

        // The dragged entry, found again by its identity.
        std::optional<size_t> source;
        if (drag) {
            for (size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].id == drag->id && entries[i].shown) {
                    source = i;
                    break;
                }
            }
            if (!source) drag.reset();
        }

        // Rows that stay in the list while one is dragged, in order.
        std::vector<size_t> rest;
        if (drag) {
            for (size_t i = 0; i < entries.size(); ++i)
                if (entries[i].shown && i != *source) rest.push_back(i);
        }

        const float list_top = ImGui::GetCursorScreenPos().y;
        std::optional<Move> result;
        size_t gap = 0;  // the dragged row goes before the gap-th of `rest`
        if (drag) {
            // The slot under the dragged row's middle: the rows keep their places until it is half
            // a row away from its own.
            const float h = std::max(drag->row_h, 1.0f);
            const float middle = ImGui::GetIO().MousePos.y - list_top - drag->grab_dy + h * 0.5f;
            const float slot = std::floor(middle / h);
            gap = slot <= 0.0f ? 0 : std::min(rest.size(), size_t(slot));

            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
                result = Move{*source, target(rest, *source, gap, entries.size())};
                drag.reset();
            }
        }

        // A drag under way since an earlier frame is drawn: its row floats and a copy stands at the gap.
        const bool dragging = drag.has_value();
        auto draw_copy = [&](const char* where) {
            ImGui::PushID(where);
            Row row(true, ImGui::GetCursorScreenPos().y);
            draw(*source, row);
            ImGui::PopID();
        };

        size_t drawn = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].shown) continue;
            if (dragging && i == *source) {
                // The pressed handle stays the active item while its row is away.
                push_entry_id(entries[i].id);
                ImGui::KeepAliveID(ImGui::GetID("##dnd_handle"));
                ImGui::PopID();
                continue;
            }
            if (dragging && drawn == gap) draw_copy("##dnd_placeholder");
            const float top = ImGui::GetCursorScreenPos().y;
            push_entry_id(entries[i].id);
            Row row(false, top);
            draw(i, row);
            ImGui::PopID();
            ++drawn;
            if (row.drag_started_ && !drag) {
                drag = Drag{entries[i].id, row.grab_dy_, ImGui::GetCursorScreenPos().y - top};
                source = i;
            }
        }
        if (dragging) {
            if (drawn == gap) draw_copy("##dnd_placeholder");
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            ImGui::BeginTooltip();
            draw_copy("##dnd_floating");
            ImGui::EndTooltip();
        }

        store(storage, keys, drag);
        ImGui::PopID();
        return result;
    }

    // The gap in list positions for the gap-th place among the remaining rows.
    static size_t target(const std::vector<size_t>& rest, size_t source, size_t gap, size_t length) {
        if (rest.empty()) return source;
        const bool after_previous = gap == 0 || rest[gap - 1] < source;
        const bool before_next = gap == rest.size() || source < rest[gap];
        if (after_previous && before_next) return source;  // back where it was
        if (gap < rest.size()) return rest[gap];
        return std::min(rest.back() + 1, length);
    }
};

std::optional<Move> list(std::string_view id, std::span<const Entry> entries,
                         const std::function<void(size_t, Row&)>& draw) {
    return ListDraw::run(id, entries, draw);
}

}  // namespace corvane::dnd
