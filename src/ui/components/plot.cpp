/*
 * Draws bar charts as an ImGui plot with a grid, axis labels, a hover highlight, a crosshair and a
 * tooltip, and provides the bounds fitting, hit testing and colour maths behind it. show takes the
 * charts and an optional Prepared cache. On first use it fits bounds and indexes each chart. It
 * then lays out the axes, picks the bars to draw and records their vertices, reusing each part
 * while its inputs (frame position and size, font, label spacing, draw-list state) stay the same.
 * Transform maps plot values to screen points inside the frame and back. Each call of show stores
 * its Response in a thread-local that last_response reads.
 */
#include "ui/components/plot.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ui/shell/style.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane::plot {

namespace {

using util::im;
using util::with_alpha;

// Beyond this, a plot value only makes spans that overflow; such values are held at it.
constexpr double kMaxValue = 1e300;
// Screen coordinates are kept this far around the frame: drawing clips there anyway, and floats
// far out lose every digit.
constexpr float kScreenSlack = 1e5f;
// Grid lines closer than this say nothing; they fade in up to kStrongGridSpacing.
constexpr double kMinGridSpacing = 4.0;
constexpr double kStrongGridSpacing = 300.0;
constexpr float kHoverRadius = 4.0f;
constexpr float kLabelGap = 6.0f;

// The result of this thread's latest show, written on every return path, including the early ones.
thread_local Response g_last;

bool finite(double v) { return std::isfinite(v); }

// Holding values keeps the sum or difference of two of them finite. For example, 1e300 + 1e300 =
// 2e300, far below the double maximum.
double held(double v) { return std::clamp(v, -kMaxValue, kMaxValue); }

bool bar_is_finite(const Bar& b) { return finite(b.position) && finite(b.value) && finite(b.base) && finite(b.width); }

// An empty or reversed span is first padded to be non-empty. For example, {5, 5} becomes {4.5,
// 5.5}, and a margin of 0.1 then gives {4.4, 5.6}. The relative pad of 1e-9 keeps the padding
// representable for large values. If the margin overflows or fails to widen the range, the
// unmargined range is returned.
Range widen(Range r, double margin) {
    if (!(r.span() > 0.0)) {
        const double pad = std::max(0.5, std::abs(r.min) * 1e-9);
        r = {r.min - pad, r.max + pad};
    }
    const double m = finite(margin) && margin > 0.0 ? margin : 0.0;
    const double pad = r.span() * m;
    const Range out{r.min - pad, r.max + pad};
    return finite(out.min) && finite(out.max) && out.max > out.min ? out : r;
}

struct ScreenRect {
    ImVec2 min;
    ImVec2 max;
};

// The rectangle's min is its top-left corner: the larger of base and top maps to the smaller
// screen y, since y_to_screen grows downward. A bar narrower than one point is widened to one
// point about its centre, so it still shows and can be hit.
ScreenRect bar_rect(const Bar& b, const Transform& t) {
    const double half = std::abs(b.width) / 2.0;
    float x0 = t.x_to_screen(b.position - half);
    float x1 = t.x_to_screen(b.position + half);
    if (x1 - x0 < 1.0f) {
        const float c = (x0 + x1) / 2.0f;
        x0 = c - 0.5f;
        x1 = c + 0.5f;
    }
    const double top = b.top();
    const float y0 = t.y_to_screen(std::max(b.base, top));
    const float y1 = t.y_to_screen(std::min(b.base, top));
    return {ImVec2(x0, y0), ImVec2(x1, y1)};
}

// At most kMaxMarks, the strongest first kept, in the generator's order.
std::vector<Mark> bounded_marks(const Axis& axis, Range r) {
    if (!axis.marks) return {};
    std::vector<Mark> marks = axis.marks(r);
    // Marks with a non-finite value or step are dropped first. Over the limit, those with the
    // largest step_size survive, and the second stable sort puts the survivors in ascending value.
    std::erase_if(marks, [](const Mark& m) { return !finite(m.value) || !finite(m.step_size); });
    if (marks.size() > kMaxMarks) {
        std::stable_sort(marks.begin(), marks.end(),
                         [](const Mark& a, const Mark& b) { return a.step_size > b.step_size; });
        marks.resize(kMaxMarks);
        std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.value < b.value; });
    }
    return marks;
}

struct Label {
    Mark mark;
    std::string text;
    float alpha = 0.0f;
    ImVec2 size;
};

// The result keeps only marks inside r whose on-screen spacing (step_size * scale points) earns a
// non-zero alpha, and skips empty texts. For example, step 10 at 3 points per unit is 30 points
// apart; with spacing {20, 60} that gives alpha (30 - 20) / 40 = 0.25.
std::vector<Label> axis_labels(const Axis& axis, const std::vector<Mark>& marks, Range r, double scale, Range spacing) {
    std::vector<Label> out;
    if (!axis.label) return out;
    for (const Mark& m : marks) {
        if (m.value < r.min || m.value > r.max) continue;
        const float alpha = label_alpha(m.step_size * scale, spacing);
        if (alpha <= 0.0f) continue;
        std::string text = axis.label(m, r);
        if (text.empty()) continue;
        const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
        out.push_back({m, std::move(text), alpha, size});
    }
    // Stronger marks claim their place first.
    std::stable_sort(out.begin(), out.end(),
                     [](const Label& a, const Label& b) { return a.mark.step_size > b.mark.step_size; });
    return out;
}

// Places labels along one direction without overlaps: [lo, hi) intervals already taken.
class Placement {
public:
    // An interval is refused if it comes within kLabelGap of any taken one. With [0, 40) taken,
    // [44, 80) is refused because 44 < 46, while [46, 80) is accepted.
    bool take(float lo, float hi) {
        for (const auto& [a, b] : taken_)
            if (lo < b + kLabelGap && hi + kLabelGap > a) return false;
        taken_.emplace_back(lo, hi);
        return true;
    }

private:
    std::vector<std::pair<float, float>> taken_;
};

// ascending holds only when every bar is finite and positions never decrease; equal positions keep
// it true. max_half is the widest half-width among finite bars. It widens search windows, so a
// wide bar whose centre lies outside still counts.
Prepared::ChartIndex index_of(const BarChart& c) {
    Prepared::ChartIndex ix;
    ix.ascending = true;
    double last = -std::numeric_limits<double>::infinity();
    for (const Bar& b : c.bars) {
        if (!bar_is_finite(b) || b.position < last) ix.ascending = false;
        if (bar_is_finite(b)) {
            last = b.position;
            ix.max_half = std::max(ix.max_half, std::abs(b.width) / 2.0);
        }
    }
    return ix;
}

std::vector<Prepared::ChartIndex> index_of(std::span<const BarChart> charts) {
    std::vector<Prepared::ChartIndex> out;
    out.reserve(charts.size());
    for (const BarChart& c : charts) out.push_back(index_of(c));
    return out;
}

// The bars of a chart whose positions may lie within [lo, hi]: a binary search in an ascending
// chart, all of them otherwise.
std::pair<size_t, size_t> candidates(const BarChart& c, const Prepared::ChartIndex& ix, double lo, double hi) {
    // With non-finite bounds, every bar is a candidate. The upper search uses the next double
    // above hi, so bars exactly at hi are included and the interval is closed.
    if (!ix.ascending || !finite(lo) || !finite(hi)) return {0, c.bars.size()};
    const auto by_position = [](const Bar& b, double v) { return b.position < v; };
    const auto first = std::lower_bound(c.bars.begin(), c.bars.end(), lo, by_position);
    const auto last = std::lower_bound(first, c.bars.end(), std::nextafter(hi, std::numeric_limits<double>::infinity()),
                                       by_position);
    return {size_t(first - c.bars.begin()), size_t(last - c.bars.begin())};
}

// The result is the bar whose horizontal extent contains x and whose centre is nearest, over all
// charts. Only a strictly smaller distance replaces the current best, so on a tie the earlier
// chart or bar wins.
std::optional<BarRef> bar_at_x(std::span<const BarChart> charts, std::span<const Prepared::ChartIndex> index, double x) {
    if (!finite(x)) return std::nullopt;
    std::optional<BarRef> best;
    double best_d = 0.0;
    for (size_t c = 0; c < charts.size(); ++c) {
        const auto [from, to] = candidates(charts[c], index[c], x - index[c].max_half, x + index[c].max_half);
        for (size_t i = from; i < to; ++i) {
            const Bar& b = charts[c].bars[i];
            if (!bar_is_finite(b)) continue;
            const double d = std::abs(x - b.position);
            if (d > std::abs(b.width) / 2.0) continue;
            if (!best || d < best_d) {
                best = BarRef{c, i};
                best_d = d;
            }
        }
    }
    return best;
}

std::optional<BarRef> bar_near(std::span<const BarChart> charts, std::span<const Prepared::ChartIndex> index,
                               const Transform& t, ImVec2 p, float radius) {
    std::optional<BarRef> best;
    float best_d = 0.0f;
    // A bar's rectangle is at least a point wide: half a point more on each side than its width.
    const double scale = t.x_scale();
    // reach turns the radius plus that extra point into plot units. For example, radius 4 at 2
    // points per unit reaches 2.5 units. With no usable scale, every bar is searched.
    const double reach = scale > 0.0 ? (double(radius) + 1.0) / scale : std::numeric_limits<double>::infinity();
    const double x = t.to_plot(p).x;
    for (size_t c = 0; c < charts.size(); ++c) {
        const double r = index[c].max_half + reach;
        const auto [from, to] = candidates(charts[c], index[c], x - r, x + r);
        for (size_t i = from; i < to; ++i) {
            const Bar& b = charts[c].bars[i];
            if (!bar_is_finite(b)) continue;
            const ScreenRect rect = bar_rect(b, t);
            // This is the distance from p to the rectangle: zero inside, otherwise to the nearest
            // edge or corner.
            const float dx = std::max({rect.min.x - p.x, 0.0f, p.x - rect.max.x});
            const float dy = std::max({rect.min.y - p.y, 0.0f, p.y - rect.max.y});
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > radius) continue;
            // Unlike bar_at_x, a tie here goes to the later chart or bar, which is also later in
            // drawing order.
            if (!best || d <= best_d) {
                best = BarRef{c, i};
                best_d = d;
            }
        }
    }
    return best;
}

// The comparison is exact, so a shift of even a fraction of a point counts as a new frame and the
// bars to draw are chosen again.
bool same_area(const util::Area& a, const util::Area& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
}

void draw_bar(ImDrawList* dl, const Bar& b, const Transform& t) {
    const ScreenRect r = bar_rect(b, t);
    dl->AddRectFilled(r.min, r.max, im(b.fill));
    if (b.outline.a > 0 && b.outline_width > 0.0f) dl->AddRect(r.min, r.max, im(b.outline), 0.0f, 0, b.outline_width);
}

// Whether the mesh was recorded with what `dl` would make of the same bars now.
bool mesh_fits(const Prepared::Mesh& m, const ImDrawList* dl) {
    const ImDrawListSharedData* d = dl->_Data;
    return m.ready && m.white_uv.x == d->TexUvWhitePixel.x && m.white_uv.y == d->TexUvWhitePixel.y &&
           m.lines_uv == d->TexUvLines && m.flags == dl->Flags && m.fringe == dl->_FringeScale;
}

// Draws the bars into a scratch list like `dl` and keeps what they came to. Left unready when
// the bars need more vertices than one run of indices reaches.
void record_mesh(Prepared::Mesh& m, const ImDrawList* dl, std::span<const BarChart> charts,
                 const std::vector<BarRef>& drawn, const Transform& t) {
    // The scratch list shares dl's shared data and copies its flags and fringe, so it builds the
    // same vertices dl would. It is clipped to the frame like the live drawing.
    ImDrawList rec(dl->_Data);
    rec._ResetForNewFrame();
    rec.Flags = dl->Flags;
    rec._FringeScale = dl->_FringeScale;
    rec.PushClipRect(t.frame.min, t.frame.max);
    m = Prepared::Mesh{};
    m.pieces.reserve(drawn.size());
    for (const BarRef& ref : drawn) {
        const int v0 = rec.VtxBuffer.Size, i0 = rec.IdxBuffer.Size;
        draw_bar(&rec, charts[ref.chart].bars[ref.bar], t);
        // Each bar's vertex and index counts are kept, so replay can cut runs only between bars.
        m.pieces.emplace_back(uint32_t(rec.VtxBuffer.Size - v0), uint32_t(rec.IdxBuffer.Size - i0));
    }
    // Past 65535 vertices, 16-bit indices cannot number them. The mesh then stays unready, and
    // show draws the bars directly.
    if (sizeof(ImDrawIdx) == 2 && rec.VtxBuffer.Size > 0xFFFF) return;
    m.vtx.assign(rec.VtxBuffer.begin(), rec.VtxBuffer.end());
    m.idx.assign(rec.IdxBuffer.begin(), rec.IdxBuffer.end());
    m.white_uv = dl->_Data->TexUvWhitePixel;
    m.lines_uv = dl->_Data->TexUvLines;
    m.flags = dl->Flags;
    m.fringe = dl->_FringeScale;
    m.ready = true;
}

// Copies the mesh into the draw list, in runs of whole bars small enough for its indices.
void replay_mesh(ImDrawList* dl, const Prepared::Mesh& m) {
    // Each run takes whole bars until the next would pass kRun vertices, though a larger single
    // bar still gets a run of its own (nv == 0). Recorded indices count from the mesh start and
    // are rebased by subtracting v and adding the list's current index. For example, index 8200 in
    // a run starting at vertex 8192, with the list at 100, becomes 108.
    constexpr uint32_t kRun = 8192;
    size_t v = 0, i = 0, p = 0;
    while (p < m.pieces.size()) {
        uint32_t nv = 0, ni = 0;
        size_t q = p;
        while (q < m.pieces.size() && (nv == 0 || nv + m.pieces[q].first <= kRun)) {
            nv += m.pieces[q].first;
            ni += m.pieces[q].second;
            ++q;
        }
        dl->PrimReserve(int(ni), int(nv));
        // This is read after PrimReserve, because reserving may begin a new draw command with its
        // own vertex numbering.
        const uint32_t base = dl->_VtxCurrentIdx;
        std::memcpy(dl->_VtxWritePtr, m.vtx.data() + v, nv * sizeof(ImDrawVert));
        const ImDrawIdx* src = m.idx.data() + i;
        for (uint32_t k = 0; k < ni; ++k) dl->_IdxWritePtr[k] = ImDrawIdx(src[k] - v + base);
        dl->_VtxWritePtr += nv;
        dl->_IdxWritePtr += ni;
        dl->_VtxCurrentIdx += nv;
        v += nv;
        i += ni;
        p = q;
    }
}

// Lines closer than kMinGridSpacing are skipped. Alpha rises from 0.06 at 4 points to 0.30 at 300
// points or more; for example, 152 points gives strength 0.5 and alpha 0.18. Positions are rounded
// to a pixel centre (+0.5) so one-point lines stay sharp.
void draw_grid(ImDrawList* dl, const std::vector<Mark>& marks, const Transform& t, bool vertical, ImU32 text_col) {
    const double scale = vertical ? t.x_scale() : t.y_scale();
    const Range r = vertical ? t.bounds.x : t.bounds.y;
    for (const Mark& m : marks) {
        if (m.value < r.min || m.value > r.max) continue;
        const double spacing = m.step_size * scale;
        if (spacing < kMinGridSpacing) continue;
        const float strength =
            float(std::clamp((spacing - kMinGridSpacing) / (kStrongGridSpacing - kMinGridSpacing), 0.0, 1.0));
        const ImU32 col = with_alpha(text_col, 0.06f + 0.24f * strength);
        if (vertical) {
            const float x = std::round(t.x_to_screen(m.value)) + 0.5f;
            dl->AddLine(ImVec2(x, t.frame.min.y), ImVec2(x, t.frame.max.y), col, 1.0f);
        } else {
            const float y = std::round(t.y_to_screen(m.value)) + 0.5f;
            dl->AddLine(ImVec2(t.frame.min.x, y), ImVec2(t.frame.max.x, y), col, 1.0f);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------- transform

double Transform::x_scale() const {
    // Points per plot unit. It is 0 for an empty, reversed or infinite span, and the other
    // Transform methods treat 0 as no scale.
    const double span = bounds.x.span();
    return span > 0.0 && finite(span) ? double(frame.max.x - frame.min.x) / span : 0.0;
}

double Transform::y_scale() const {
    const double span = bounds.y.span();
    return span > 0.0 && finite(span) ? double(frame.max.y - frame.min.y) / span : 0.0;
}

float Transform::x_to_screen(double x) const {
    // The value is held first, and results more than kScreenSlack outside the frame are clamped so
    // the float keeps its precision. A non-finite result lands on the frame's left edge.
    const double s = double(frame.min.x) + (held(x) - bounds.x.min) * x_scale();
    if (!finite(s)) return frame.min.x;
    return float(std::clamp(s, double(frame.min.x - kScreenSlack), double(frame.max.x + kScreenSlack)));
}

float Transform::y_to_screen(double y) const {
    // The y axis is flipped, so bounds.y.min sits on the frame's bottom edge.
    const double s = double(frame.max.y) - (held(y) - bounds.y.min) * y_scale();
    if (!finite(s)) return frame.max.y;
    return float(std::clamp(s, double(frame.min.y - kScreenSlack), double(frame.max.y + kScreenSlack)));
}

Point Transform::to_plot(ImVec2 p) const {
    // This is the inverse of the *_to_screen maps. With no scale on an axis, it gives that axis's
    // minimum.
    const double sx = x_scale();
    const double sy = y_scale();
    return {sx > 0.0 ? bounds.x.min + double(p.x - frame.min.x) / sx : bounds.x.min,
            sy > 0.0 ? bounds.y.min + double(frame.max.y - p.y) / sy : bounds.y.min};
}

// --------------------------------------------------------------------------------------- maths

void BarChart::stack_on(std::span<const BarChart> below) {
    // Bar i rests on the highest top() among bar i of the charts below; charts with fewer bars are
    // skipped. For example, tops of 3 and 5 below give a base of 5. A bar with nothing below it
    // keeps its base.
    for (size_t i = 0; i < bars.size(); ++i) {
        std::optional<double> highest;
        for (const BarChart& c : below) {
            if (i >= c.bars.size()) continue;
            const double top = c.bars[i].top();
            if (!highest || top > *highest) highest = top;
        }
        if (highest) bars[i].base = *highest;
    }
}

Bounds fit_bounds(std::span<const BarChart> charts, double margin_x, double margin_y) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Range x{inf, -inf};
    Range y{inf, -inf};
    for (const BarChart& c : charts) {
        for (const Bar& b : c.bars) {
            // Non-finite bars are ignored. y covers both base and top, so bars with negative
            // values extend the range downward.
            if (!bar_is_finite(b)) continue;
            const double pos = held(b.position);
            const double half = std::min(std::abs(b.width), kMaxValue) / 2.0;
            const double base = held(b.base);
            const double top = held(held(b.base) + held(b.value));
            x.min = std::min(x.min, pos - half);
            x.max = std::max(x.max, pos + half);
            y.min = std::min({y.min, base, top});
            y.max = std::max({y.max, base, top});
        }
    }
    // With no finite bar at all, both axes default to 0..1.
    if (x.min > x.max) return {{0.0, 1.0}, {0.0, 1.0}};
    return {widen(x, margin_x), widen(y, margin_y)};
}

// Alpha is 0 below the minimum spacing and rises linearly to 1 at the maximum. For example, with
// {20, 60}, 40 points gives 0.5. A zero or reversed spacing range gives full alpha once the
// minimum is met.
float label_alpha(double spacing_points, Range label_spacing) {
    if (!finite(spacing_points) || spacing_points < label_spacing.min) return 0.0f;
    if (!(label_spacing.span() > 0.0)) return 1.0f;
    return float(std::clamp((spacing_points - label_spacing.min) / label_spacing.span(), 0.0, 1.0));
}

std::optional<BarRef> bar_at_x(std::span<const BarChart> charts, double x) {
    // The index is built again on every call, whereas show keeps one in its Prepared.
    return bar_at_x(charts, index_of(charts), x);
}

std::optional<BarRef> bar_near(std::span<const BarChart> charts, const Transform& t, ImVec2 p, float radius) {
    return bar_near(charts, index_of(charts), t, p, radius);
}

// If all the bars fit within max_bars, every finite bar is drawn in chart order. Otherwise the
// frame width is cut into max_bars / (number of non-empty charts) bins. Each bin keeps the
// position of its tallest bar across all charts, and every bar at that exact position is drawn
// until max_bars is reached. For example, 3 charts, a limit of 3000 and a frame 500 points wide
// give 1000 bins of 0.5 points each.
std::vector<BarRef> bars_to_draw(std::span<const BarChart> charts, const Transform& t, size_t max_bars) {
    std::vector<BarRef> out;
    size_t total = 0;
    size_t non_empty = 0;
    for (const BarChart& c : charts) {
        total += c.bars.size();
        if (!c.bars.empty()) ++non_empty;
    }
    if (total <= max_bars) {
        out.reserve(total);
        for (size_t c = 0; c < charts.size(); ++c)
            for (size_t i = 0; i < charts[c].bars.size(); ++i)
                if (bar_is_finite(charts[c].bars[i])) out.push_back({c, i});
        return out;
    }
    if (max_bars == 0) return out;
    const size_t bins = std::max<size_t>(1, max_bars / std::max<size_t>(1, non_empty));
    const double width = std::max(1.0, double(t.frame.max.x - t.frame.min.x));
    const double bin_w = width / double(bins);
    const auto bin_of = [&](const Bar& b) {
        const double sx = (double(t.x_to_screen(b.position)) - double(t.frame.min.x)) / bin_w;
        return size_t(std::clamp(sx, 0.0, double(bins - 1)));
    };
    struct Best {
        double top = -std::numeric_limits<double>::infinity();
        double position = 0.0;
        bool set = false;
    };
    std::vector<Best> best(bins);
    for (const BarChart& c : charts) {
        for (const Bar& b : c.bars) {
            if (!bar_is_finite(b)) continue;
            Best& slot = best[bin_of(b)];
            // A bar that extends below its base is measured by its base.
            const double top = std::max(b.top(), b.base);
            if (!slot.set || top > slot.top) slot = {top, b.position, true};
        }
    }
    for (size_t c = 0; c < charts.size(); ++c) {
        for (size_t i = 0; i < charts[c].bars.size(); ++i) {
            const Bar& b = charts[c].bars[i];
            if (!bar_is_finite(b)) continue;
            const Best& slot = best[bin_of(b)];
            if (!slot.set || slot.position != b.position) continue;
            out.push_back({c, i});
            if (out.size() == max_bars) return out;
        }
    }
    return out;
}

Color32 linear_multiply(Color32 c, float f) {
    // Colour is scaled in linear light: each channel is decoded from sRGB, multiplied, capped at 1
    // and encoded again, while alpha is multiplied directly. A negative or non-finite factor gives
    // transparent black.
    const float k = finite(f) ? std::max(f, 0.0f) : 0.0f;
    const auto channel = [k](uint8_t v) {
        const float s = float(v) / 255.0f;
        const float lin = s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
        const float l = std::min(lin * k, 1.0f);
        const float back = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
        return uint8_t(std::lround(std::clamp(back, 0.0f, 1.0f) * 255.0f));
    };
    return {channel(c.r), channel(c.g), channel(c.b), uint8_t(std::lround(std::clamp(float(c.a) * k, 0.0f, 255.0f)))};
}

const Response& last_response() { return g_last; }

// ---------------------------------------------------------------------------------------- draw

namespace {

// Where the frame, the grid's marks and the axes' labels go for a plot at `origin`, `width` x
// `height`, in the current font: the count labels decide how much room the left axis needs; the
// labels go below the frame for x and left of it for y, and a label that would touch one already
// placed (stronger marks first) is left out.
Prepared::Axes lay_out_axes(const Plot& plot, const Bounds& bounds, ImVec2 origin, float width, float height) {
    Prepared::Axes a;
    a.ready = true;
    a.origin = origin;
    a.width = width;
    a.height = height;
    a.font = ImGui::GetFont();
    a.text_h = ImGui::GetTextLineHeight();
    a.label_spacing = plot.label_spacing;

    const ImVec2 corner(origin.x + width, origin.y + height);
    const float x_axis_h = a.text_h + 4.0f;
    // The frame starts half a line down, so a y label centred on the top mark still fits above it.
    const float frame_top = origin.y + std::ceil(a.text_h / 2.0f);
    const float frame_bottom = corner.y - x_axis_h;
    a.y_marks = bounded_marks(plot.y_axis, bounds.y);
    // The frame's left edge depends on the widest y label, so label spacing is estimated from the
    // frame height before the frame exists.
    const double y_scale_guess =
        bounds.y.span() > 0.0 ? double(std::max(frame_bottom - frame_top, 0.0f)) / bounds.y.span() : 0.0;
    float y_axis_w = 4.0f;
    for (const Label& l : axis_labels(plot.y_axis, a.y_marks, bounds.y, y_scale_guess, plot.label_spacing))
        y_axis_w = std::max(y_axis_w, std::ceil(l.size.x) + 8.0f);

    a.frame = util::Area{ImVec2(origin.x + y_axis_w, frame_top), ImVec2(corner.x - 2.0f, frame_bottom)};
    // A frame under one point on either side gets no marks or labels; show then draws an empty
    // area.
    a.has_frame = a.frame.max.x - a.frame.min.x >= 1.0f && a.frame.max.y - a.frame.min.y >= 1.0f;
    if (!a.has_frame) return a;
    const Transform t{a.frame, bounds};
    a.x_marks = bounded_marks(plot.x_axis, bounds.x);

    Placement x_place;
    for (Label& l : axis_labels(plot.x_axis, a.x_marks, bounds.x, t.x_scale(), plot.label_spacing)) {
        const float cx = t.x_to_screen(l.mark.value);
        // Labels are clamped to stay within the plot's width, so edge labels shift inward instead
        // of being cut off.
        const float lo = std::clamp(cx - l.size.x / 2.0f, origin.x, corner.x - l.size.x);
        if (!x_place.take(lo, lo + l.size.x)) continue;
        a.labels.push_back({ImVec2(lo, a.frame.max.y + 2.0f), l.alpha, std::move(l.text)});
    }
    Placement y_place;
    for (Label& l : axis_labels(plot.y_axis, a.y_marks, bounds.y, t.y_scale(), plot.label_spacing)) {
        const float cy = t.y_to_screen(l.mark.value);
        const float top = std::clamp(cy - l.size.y / 2.0f, origin.y, corner.y - l.size.y);
        if (!y_place.take(top, top + l.size.y)) continue;
        a.labels.push_back({ImVec2(a.frame.min.x - 4.0f - l.size.x, top), l.alpha, std::move(l.text)});
    }
    return a;
}

}  // namespace

// Position, size, font, line height and label spacing are compared exactly, and any difference
// lays out the axes again.
bool Prepared::Axes::fits(ImVec2 at, float w, float h, const ImFont* f, float line_h, Range spacing) const {
    return ready && origin.x == at.x && origin.y == at.y && width == w && height == h && font == f &&
           text_h == line_h && label_spacing == spacing;
}

// Without a caller's Prepared, a local one is filled and discarded on each call. Bounds and index
// are computed only while the Prepared's ready flag is false.
Response show(const Plot& plot, std::span<const BarChart> charts, Prepared* prepared) {
    Prepared fresh;
    Prepared& prep = prepared != nullptr ? *prepared : fresh;
    if (!prep.ready) {
        prep.bounds = fit_bounds(charts, plot.margin_x, plot.margin_y);
        prep.index = index_of(charts);
        prep.ready = true;
    }
    Response resp;
    const float width = std::floor(ImGui::GetContentRegionAvail().x);
    const float height = plot.height;
    // A zero width or height, or an empty id, returns an empty Response and draws nothing.
    if (!(width >= 1.0f) || !(height >= 1.0f) || plot.id.empty()) {
        g_last = resp;
        return resp;
    }

    // A child window of its own: its own draw list for the bars, and the wheel passes through to
    // the window around it.
    const ImGuiWindowFlags child_flags =
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    const bool open = ImGui::BeginChild(plot.id.c_str(), ImVec2(width, height), false, child_flags);
    ImGui::PopStyleVar();
    // ImGui needs EndChild even when BeginChild returns false.
    if (!open) {
        ImGui::EndChild();
        g_last = resp;
        return resp;
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 corner(origin.x + width, origin.y + height);
    const float text_h = ImGui::GetTextLineHeight();
    const ImU32 text_col = ImGui::GetColorU32(ImGuiCol_Text);
    const Bounds bounds = prep.bounds;
    Prepared::Axes& axes = prep.axes;
    if (!axes.fits(origin, width, height, ImGui::GetFont(), text_h, plot.label_spacing))
        axes = lay_out_axes(plot, bounds, origin, width, height);
    const util::Area frame = axes.frame;
    if (!axes.has_frame) {
        ImGui::Dummy(ImVec2(width, height));
        ImGui::EndChild();
        g_last = resp;
        return resp;
    }
    const Transform t{frame, bounds};
    resp.transform = t;

    ImGui::SetCursorScreenPos(frame.min);
    // The invisible button covers only the frame, so hover and click ignore the axis margins.
    resp.clicked = ImGui::InvisibleButton("##area", ImVec2(frame.max.x - frame.min.x, frame.max.y - frame.min.y),
                                          ImGuiButtonFlags_MouseButtonLeft);
    resp.hovered = ImGui::IsItemHovered();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // IsMousePosValid excludes the position ImGui uses when there is no mouse.
    if (resp.hovered && ImGui::IsMousePosValid()) {
        resp.pointer = t.to_plot(mouse);
        resp.hovered_bar = bar_near(charts, prep.index, t, mouse, kHoverRadius);
        // Only the pointer's x is used, so the bar whose column holds the pointer is found even
        // far above the bar itself.
        resp.bucket_bar = bar_at_x(charts, prep.index, resp.pointer->x);
    }

    // Background and grid.
    dl->AddRectFilled(frame.min, frame.max, im(plot.background));
    dl->PushClipRect(frame.min, frame.max, true);
    draw_grid(dl, axes.x_marks, t, true, text_col);
    draw_grid(dl, axes.y_marks, t, false, text_col);

    // Bars, then the one under the pointer once more on top.
    if (!prep.drawn_ready || !same_area(prep.drawn_frame, frame)) {
        prep.drawn = bars_to_draw(charts, t, kMaxDrawnBars);
        prep.drawn_frame = frame;
        prep.drawn_ready = true;
        prep.mesh.ready = false;
    }
    // Recorded only for a caller that keeps it: for one frame, drawing straight away is cheaper.
    if (prepared != nullptr && !mesh_fits(prep.mesh, dl)) record_mesh(prep.mesh, dl, charts, prep.drawn, t);
    if (prep.mesh.ready) {
        replay_mesh(dl, prep.mesh);
    } else {
        // This path serves one-off calls and meshes too large to record.
        for (const BarRef& ref : prep.drawn) draw_bar(dl, charts[ref.chart].bars[ref.bar], t);
    }
    if (resp.hovered_bar) {
        const ScreenRect r = bar_rect(charts[resp.hovered_bar->chart].bars[resp.hovered_bar->bar], t);
        // The highlight lies one point outside the bar so it doesn't hide the bar's own outline.
        dl->AddRect(ImVec2(r.min.x - 1.0f, r.min.y - 1.0f), ImVec2(r.max.x + 1.0f, r.max.y + 1.0f), text_col, 0.0f, 0,
                    1.5f);
    }
    if (resp.pointer) {
        const ImU32 cross = with_alpha(text_col, 0.35f);
        dl->AddLine(ImVec2(std::round(mouse.x) + 0.5f, frame.min.y), ImVec2(std::round(mouse.x) + 0.5f, frame.max.y),
                    cross);
        dl->AddLine(ImVec2(frame.min.x, std::round(mouse.y) + 0.5f), ImVec2(frame.max.x, std::round(mouse.y) + 0.5f),
                    cross);
    }
    dl->PopClipRect();
    // The border is drawn after the clip is popped, so its outer half is not clipped away.
    dl->AddRect(frame.min, frame.max, ImGui::GetColorU32(ImGuiCol_Separator));

    for (const Prepared::Axes::Placed& l : axes.labels)
        dl->AddText(l.pos, with_alpha(text_col, l.alpha), l.text.c_str());

    // What the pointer is on: the bar's own text, else the pointer's position.
    if (resp.hovered_bar) {
        const BarChart& c = charts[resp.hovered_bar->chart];
        const Bar& b = c.bars[resp.hovered_bar->bar];
        // Without a label function, the chart's name is used, and an empty text shows no tooltip.
        const std::string text = c.label ? c.label(c, b) : c.name;
        if (!text.empty()) ImGui::SetTooltip("%s", text.c_str());
    } else if (resp.pointer && plot.pointer_label) {
        const std::string text = plot.pointer_label(*resp.pointer);
        if (!text.empty()) {
            const ImVec2 size = ImGui::CalcTextSize(text.c_str());
            float x = mouse.x + 10.0f;
            // The label flips to the pointer's left when it would pass the frame's right edge, and
            // it is never placed above the frame's top.
            if (x + size.x > frame.max.x) x = mouse.x - 10.0f - size.x;
            const float y = std::max(frame.min.y, mouse.y - size.y - 4.0f);
            dl->AddText(ImVec2(x, y), text_col, text.c_str());
        }
    }

    // The Dummy from the origin makes the child's content cover the whole plot, wherever the
    // invisible button left the cursor.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, height));
    ImGui::EndChild();
    g_last = resp;
    return resp;
}

}  // namespace corvane::plot
