#include "ui/log_tab/timeline_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "ui/shell/style.hpp"
#include "core/model/util.hpp"

namespace corvane::timeline_view {

namespace {

constexpr int64_t kMinutesPerDay = 1440;
constexpr double kSecondsPerDay = 86'400.0;
// Count marks above this many make the step grow.
constexpr double kMaxCountMarks = 1000.0;

int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t minute_of_day(int64_t seconds) {
    const int64_t m = floor_div(seconds, 60) % kMinutesPerDay;
    return m < 0 ? m + kMinutesPerDay : m;
}

std::optional<std::chrono::hh_mm_ss<std::chrono::seconds>> clock_of(int64_t seconds) {
    const std::optional<UtcTime> t = util::datetime_from_timestamp(seconds);
    if (!t) return std::nullopt;
    const auto day = std::chrono::floor<std::chrono::days>(*t);
    return std::chrono::hh_mm_ss<std::chrono::seconds>(*t - day);
}

void centred(const char* text, ImFont* font) {
    if (font != nullptr) ImGui::PushFont(font);
    const float w = ImGui::CalcTextSize(text).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) / 2.0f);
    ImGui::TextUnformatted(text);
    if (font != nullptr) ImGui::PopFont();
}

}  // namespace

int64_t whole_seconds(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is the first double beyond the range; the largest below it converts exactly.
    if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(std::trunc(value));
}

std::string number_text(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15)
        return fmt::format("{}", int64_t(value));
    return fmt::format("{}", value);
}

int64_t get_time_div(double lower, double upper) {
    const int64_t span = std::max<int64_t>(0, whole_seconds(upper - lower));
    if (span < 960) return 1;
    if (span < 3'660) return 5;
    if (span < 7'260) return 10;
    if (span < 14'460) return 30;
    if (span < 43'260) return 60;
    if (span < 86'460) return 120;
    if (span < 172'860) return 240;
    return 720;
}

std::vector<plot::Mark> time_marks(plot::Range visible) {
    std::vector<plot::Mark> out;
    if (!std::isfinite(visible.min) || !std::isfinite(visible.max)) return out;
    const int64_t div = get_time_div(visible.min, visible.max);
    // The first whole minute at or before the low end, in minutes since the epoch; kept where
    // its seconds still fit.
    constexpr int64_t kMaxMinute = std::numeric_limits<int64_t>::max() / 60 - 1;
    const int64_t first_minute =
        std::clamp(floor_div(whole_seconds(std::floor(visible.min)), 60), -kMaxMinute, kMaxMinute);
    const double minutes = (visible.max - double(first_minute) * 60.0) / 60.0;
    int64_t stride = 1;
    int64_t start = first_minute;
    if (minutes > double(plot::kMaxMarks)) {
        // Only labelled minutes, as many divisions apart as it takes.
        const double per_div = std::ceil(minutes / (double(div) * double(plot::kMaxMarks)));
        stride = div * int64_t(std::min(per_div, 1e12));
        start = floor_div(first_minute, stride) * stride;
    }
    // Labelled marks as far apart as they stand, so that their labels show at any span; over more
    // than a day, the day's first minute before the others, so that those labels are kept first
    // where not all fit.
    const double labelled = std::max(kLabelledMinuteStep, double(stride) * 60.0);
    const bool dated = shows_dates(visible);
    for (int64_t m = start;; m += stride) {
        const int64_t seconds = m * 60;
        if (!out.empty() && double(seconds) >= visible.max) break;
        const int64_t minute = minute_of_day(seconds);
        double step = kMinuteStep;
        if (minute % div == 0) step = dated && minute == 0 ? std::max(labelled, kSecondsPerDay) : labelled;
        out.push_back({double(seconds), step});
        if (out.size() > plot::kMaxMarks || m > kMaxMinute - stride) break;
    }
    return out;
}

bool shows_dates(plot::Range visible) { return visible.max - visible.min > kSecondsPerDay; }

std::string time_label(const plot::Mark& mark, plot::Range visible) {
    if (!std::isfinite(mark.value) || std::fmod(mark.value, 60.0) != 0.0) return {};
    const int64_t seconds = whole_seconds(mark.value);
    if (minute_of_day(seconds) % get_time_div(visible.min, visible.max) != 0) return {};
    const std::optional<UtcTime> t = util::datetime_from_timestamp(seconds);
    if (!t) return {};
    const auto day = std::chrono::floor<std::chrono::days>(*t);
    const std::chrono::hh_mm_ss<std::chrono::seconds> clock(*t - day);
    if (!shows_dates(visible)) return fmt::format("{}:{:02}", clock.hours().count(), clock.minutes().count());
    const std::chrono::year_month_day date(day);
    return fmt::format("{:04}-{:02}-{:02} {}:{:02}", int(date.year()), unsigned(date.month()), unsigned(date.day()),
                       clock.hours().count(), clock.minutes().count());
}

int64_t count_step(double upper) {
    const int64_t u = whole_seconds(upper);
    if (u < 0) return 500;
    if (u <= 10) return 1;
    if (u <= 20) return 2;
    if (u <= 100) return 10;
    if (u <= 200) return 20;
    if (u <= 500) return 50;
    if (u <= 1'000) return 100;
    if (u <= 2'000) return 200;
    return 500;
}

std::vector<plot::Mark> count_marks(plot::Range visible) {
    const int64_t u = whole_seconds(visible.max);
    double step = double(count_step(visible.max));
    while (double(u) / step > kMaxCountMarks) step *= 10.0;
    // A mark at a multiple of ten steps, of a hundred and so on, is as strong as that distance
    // (at least kCountStep): where the labels of all marks do not fit, the rounder ones stay.
    const auto strength = [step](double v) {
        double s = step;
        for (double n = std::round(v / step); n >= 10.0 && std::fmod(n, 10.0) == 0.0; n /= 10.0) s *= 10.0;
        return std::max(kCountStep, s);
    };
    // Up to the top of the visible range: counts of 1 still get the mark 1.
    const double top = std::isfinite(visible.max) ? visible.max : double(u);
    std::vector<plot::Mark> out{{0.0, kCountStep}};
    for (double v = step; v <= top; v += step) {
        out.push_back({v, strength(v)});
        // 0 is as round as the roundest.
        out.front().step_size = std::max(out.front().step_size, out.back().step_size);
    }
    return out;
}

std::string count_label(const plot::Mark& mark, plot::Range visible) {
    (void)visible;
    return number_text(mark.value);
}

std::string pointer_label(double seconds) {
    const auto clock = clock_of(whole_seconds(seconds));
    if (!clock) return {};
    return fmt::format("{:02}:{:02}:{:02} UTC", clock->hours().count(), clock->minutes().count(),
                       clock->seconds().count());
}

std::string bar_label(std::string_view name, double count, double minute) {
    const auto clock = clock_of(whole_seconds(minute));
    if (!clock) return {};
    return fmt::format("{}: {} ({:02}:{:02} UTC)", name, number_text(count), clock->hours().count(),
                       clock->minutes().count());
}

std::vector<plot::BarChart> build_charts(const SearchSvc& svc) {
    std::vector<plot::BarChart> charts;
    // The searches' own order keeps piles and colours steady from frame to frame. A search listed
    // twice under one id has one entry of counts: it is drawn once.
    std::unordered_set<Uuid> seen;
    for (const SearchPtr& search : svc.searches) {
        if (!search || !seen.insert(search->id()).second) continue;
        const auto counts = svc.timeline_counts.find(search->id());
        if (counts == svc.timeline_counts.end()) continue;
        plot::BarChart chart;
        chart.name = search->name();
        const Color32 color = search->color();
        const Color32 faint = plot::linear_multiply(color, 0.2f);
        chart.bars.reserve(svc.minutes.size());
        // Both ascend: the search's counts are walked alongside the minutes, no look-up per bar.
        auto c = counts->second.begin();
        const auto end = counts->second.end();
        for (const int64_t minute : svc.minutes) {
            while (c != end && c->first < minute) ++c;
            plot::Bar bar;
            bar.position = double(minute);
            bar.width = kBarWidth;
            bar.outline_width = 1.0f;
            if (c != end && c->first == minute) {
                bar.value = double(c->second);
                bar.fill = color;
                bar.outline = Color32::rgba(color.r, color.g, color.b, 0);
            } else {
                bar.fill = faint;
                bar.outline = color;
            }
            chart.bars.push_back(bar);
        }
        chart.label = [](const plot::BarChart& c, const plot::Bar& b) {
            return bar_label(c.name, b.value, b.position);
        };
        chart.stack_on(charts);
        charts.push_back(std::move(chart));
    }
    return charts;
}

std::optional<UtcTime> show(const util::Area& area, const SearchSvc& svc, Strip& strip) {
    (void)area;
    std::vector<Strip::Source> sources;
    sources.reserve(svc.searches.size());
    for (const SearchPtr& search : svc.searches) {
        if (search) sources.push_back({search->id(), search->name(), search->color()});
    }
    if (!strip.built || strip.version != svc.timeline_version() || strip.sources != sources) {
        strip.charts = build_charts(svc);
        strip.prepared.reset();
        strip.version = svc.timeline_version();
        strip.sources = std::move(sources);
        strip.built = true;
        ++strip.builds;
    }
    if (svc.timeline_counts.empty()) {
        ImGui::Separator();
        centred("No data to display.", style::font(style::TextStyle::Heading));
        centred("Search results will be displayed here.", nullptr);
        ImGui::Separator();
        return std::nullopt;
    }

    const std::vector<plot::BarChart>& charts = strip.charts;
    plot::Plot p;
    p.id = "Timeline";
    p.height = kHeight;
    p.margin_x = 0.005;
    p.margin_y = 0.15;
    p.background = style::is_dark() ? Color32::rgb(0, 0, 0) : Color32::rgb(255, 255, 255);
    p.x_axis = {time_marks, time_label};
    p.y_axis = {count_marks, count_label};
    p.label_spacing = {0.5, 5.0};
    p.pointer_label = [](plot::Point at) { return pointer_label(at.x); };
    const plot::Response r = plot::show(p, charts, &strip.prepared);
    ImGui::Separator();

    if (!r.clicked || !r.pointer) return std::nullopt;
    // A bar stands centred on its minute, so its left half lies in the minute before: a click on
    // a bar means the bar's minute, whichever half it hit.
    if (r.bucket_bar)
        return util::datetime_from_timestamp(
            whole_seconds(charts[r.bucket_bar->chart].bars[r.bucket_bar->bar].position));
    return util::datetime_from_timestamp(whole_seconds(r.pointer->x));
}

}  // namespace corvane::timeline_view
