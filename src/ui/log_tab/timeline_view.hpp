#pragma once
// The timeline strip of a log tab: per minute, how many lines each live search matched, as piles
// of bars in the searches' colours over an axis of UTC clock times and an axis of line counts.
// A click hands back a time, with which the log view scrolls to that minute's lines.
//
// A month of minutes under a handful of searches makes a quarter of a million bars: they are kept
// in a `Strip` between frames and built again only when the service's counts or minutes moved
// (its timeline version) or a search was added, dropped, renamed or recoloured.
//
// UI thread only; the caller holds the search service's read lock for the whole call.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/components/plot.hpp"
#include "core/pipeline/search_svc.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane::timeline_view {

using UtcTime = std::chrono::sys_seconds;

// Width of a minute's bar, in seconds.
inline constexpr double kBarWidth = 40.0;
inline constexpr float kHeight = 160.0f;
// Step sizes of the axis marks: minutes that carry a label, the other minutes, counts.
inline constexpr double kLabelledMinuteStep = 1500.0;
inline constexpr double kMinuteStep = 50.0;
inline constexpr double kCountStep = 500.0;

// What the strip of one tab keeps between frames: its charts, what they were built from, and
// what the plot worked out from them.
struct Strip {
    std::vector<plot::BarChart> charts;
    plot::Prepared prepared;
    bool built = false;
    uint64_t version = 0;  // the service's timeline version
    struct Source {
        Uuid id;
        std::string name;
        Color32 color;
        bool operator==(const Source&) const = default;
    };
    std::vector<Source> sources;  // the service's searches, in order
    // How often the charts were built (for tests).
    uint64_t builds = 0;
};

// Draws the strip: the plot, or the empty state while no search has counts. Returns the time
// clicked in this frame: the minute of the bar clicked on, else the pointer's time cut to whole
// seconds; none without a click or outside the date-time range.
std::optional<UtcTime> show(const util::Area& area, const SearchSvc& svc, Strip& strip);

// One chart per live search with counts (in the order of the service's searches), one bar per
// minute of the service's minutes, ascending, each chart stacked on those before it.
std::vector<plot::BarChart> build_charts(const SearchSvc& svc);

// Minutes between two labelled marks for a visible range from `lower` to `upper` seconds.
int64_t get_time_div(double lower, double upper);
// A mark at every whole minute from the one at or before the range's low end while below its
// high end (the first is always made); minutes of the UTC day that are multiples of the division
// are the strong ones. Over very long ranges only those are made, at a stride that keeps the
// marks at most plot::kMaxMarks, each as strong as the distance between them; over more than a
// day, a day's first minute is stronger still.
std::vector<plot::Mark> time_marks(plot::Range visible);
// Whether the labels of a visible range carry the date: it covers more than a day.
bool shows_dates(plot::Range visible);
// "H:MM" for a strong mark's minute, "YYYY-MM-DD H:MM" where the range shows dates; else empty.
std::string time_label(const plot::Mark& mark, plot::Range visible);
// The distance between count marks for an upper count bound.
int64_t count_step(double upper);
// 0, step, 2 x step, ... up to the top of the visible range (0 always). Above a thousand marks
// the step grows tenfold until they fit. Rounder values are stronger marks.
std::vector<plot::Mark> count_marks(plot::Range visible);
std::string count_label(const plot::Mark& mark, plot::Range visible);
// "HH:MM:SS UTC", or empty outside the date-time range.
std::string pointer_label(double seconds);
// "Errors: 12 (14:03 UTC)", or empty when the minute is outside the date-time range.
std::string bar_label(std::string_view name, double count, double minute);
// A value cut to whole seconds towards zero; beyond the 64-bit range the nearest end, NaN 0.
int64_t whole_seconds(double value);
// A number in its shortest form: whole numbers without a fraction ("5", "1000000").
std::string number_text(double value);

}  // namespace corvane::timeline_view
