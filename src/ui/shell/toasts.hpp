#pragma once
// Pop-up notifications: short messages stacked in a corner of the window above everything
// else, each with an icon for its kind and a close button. A timed notification counts down
// while it is shown (not while the pointer rests on it) and then goes away; the frame loop
// keeps drawing while any is visible.
#include <cstdint>
#include <deque>
#include <limits>
#include <string>

#include <imgui.h>

namespace corvane {

enum class ToastKind { Info, Success, Warning, Error };

struct Toast {
    uint64_t id = 0;
    ToastKind kind = ToastKind::Info;
    std::string text;
    double duration = 0.0;   // seconds; infinity: until dismissed
    double remaining = 0.0;  // seconds left
    bool hovered = false;    // the pointer was over it in the last frame
};

class Toasts {
public:
    static constexpr double kDefaultDuration = 4.0;
    static constexpr double kUntilDismissed = std::numeric_limits<double>::infinity();
    static constexpr size_t kMaxTextBytes = 2000;

    enum class Anchor { TopLeft, TopRight, BottomLeft, BottomRight };

    struct Options {
        Anchor anchor = Anchor::BottomRight;
        ImVec2 margin{10.0f, 10.0f};  // from the window's edges
        float spacing = 6.0f;         // between two notifications
        float max_width = 360.0f;
        size_t max_toasts = 12;  // older ones give way
        bool show_progress = true;
    };

    Toasts() = default;
    explicit Toasts(Options options) : options_(options) {}

    // Adds a notification and returns its id. A duration that is not positive, or infinity,
    // keeps it until it is dismissed. Texts longer than kMaxTextBytes are cut.
    uint64_t add(ToastKind kind, std::string text, double duration_s = kDefaultDuration);
    uint64_t info(std::string text, double duration_s = kDefaultDuration) {
        return add(ToastKind::Info, std::move(text), duration_s);
    }
    uint64_t success(std::string text, double duration_s = kDefaultDuration) {
        return add(ToastKind::Success, std::move(text), duration_s);
    }
    uint64_t warning(std::string text, double duration_s = kDefaultDuration) {
        return add(ToastKind::Warning, std::move(text), duration_s);
    }
    uint64_t error(std::string text, double duration_s = kDefaultDuration) {
        return add(ToastKind::Error, std::move(text), duration_s);
    }

    // Removes a notification; false when it is not (or no longer) there.
    bool dismiss(uint64_t id);
    // Gives a notification another text; it keeps its kind, its place and the time it has left.
    // False when it is not (or no longer) there.
    bool set_text(uint64_t id, std::string text);
    void clear() { toasts_.clear(); }

    bool empty() const { return toasts_.empty(); }
    size_t size() const { return toasts_.size(); }
    // Oldest first.
    const std::deque<Toast>& items() const { return toasts_; }
    const Options& options() const { return options_; }

    // Counts down by the frame's time, removes what expired and draws the rest. Once per
    // frame, after everything else has been drawn.
    void show();

private:
    Options options_;
    std::deque<Toast> toasts_;
    uint64_t next_id_ = 1;
};

}  // namespace corvane
