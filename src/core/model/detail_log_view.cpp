/*
 * Turns a run of log lines into the details window's text in two stages. `detail_data` joins each
 * line's used column values with the separator into plain text. `DetailDisplay::build` renders the
 * same lines again as shown text with colour runs, replaced characters and a per-line byte cap.
 * `DetailLogView` keeps the data and drops the display and edit buffer whenever the data is
 * rebuilt. The display is rebuilt lazily in `current_display` once the theme or separator differ.
 * `apply_edit` carries colour runs across a single-span edit and rebuilds the line index.
 */
#include "core/model/detail_log_view.hpp"

#include <algorithm>
#include <cstring>

#include "core/text/ansi_parser.hpp"
#include "core/text/utf8.hpp"
#include "core/model/util.hpp"

namespace corvane {

namespace {

bool used_in_details(const ColumnDef& c) {
    // Line, Matches and Actions columns never reach the details text, and hidden columns of any
    // kind are skipped.
    if (!c.visible) return false;
    switch (c.kind.kind) {
        case LogColumn::Kind::Timestamp:
        case LogColumn::Kind::Content:
        case LogColumn::Kind::Custom: return true;
        default: return false;
    }
}

// The text field holds characters of the basic plane only, as UTF-8 it writes itself: a value
// holding anything else would come back from the field other than it went in, and an edit would
// then seem to change all that follows.
bool needs_cleaning(std::string_view t) {
    // A line break or NUL anywhere in the value forces cleaning, however valid the rest is.
    if (std::memchr(t.data(), '\n', t.size()) != nullptr || std::memchr(t.data(), 0, t.size()) != nullptr)
        return true;
    for (const char c : t)
        if (static_cast<unsigned char>(c) >= 0xF0) return true;
    return !utf8::is_valid(t);
}

// Appends the runs of one shown line, cutting it at DetailDisplay::kMaxShownLineBytes.
class LineBuilder {
public:
    // `begin_` marks where this line starts in the shared text, so the cap counts only this line's
    // bytes, separators included.
    explicit LineBuilder(DetailDisplay& d) : d_(d), begin_(d.text.size()) {}

    void add(std::string_view t, std::optional<Color32> fg = std::nullopt, std::optional<Color32> bg = std::nullopt) {
        // Once a line has been cut and its ellipsis added, every later piece of the same line is
        // dropped.
        if (cut_ || t.empty()) return;
        std::string clean;
        if (needs_cleaning(t)) {
            clean.reserve(t.size());
            for (size_t i = 0; i < t.size();) {
                const size_t at = i;
                // `decode` moves `i` past one character, so `t.substr(at, i - at)` is that
                // character's original bytes, copied as they are when kept.
                const char32_t c = utf8::decode(t, i);
                if (c == U'\n') {
                    clean += "\u21B5";
                } else if (c == U'\0' || c > 0xFFFF || c == U'\uFFFD') {
                    clean += "\uFFFD";  // also for bytes that are no text
                } else {
                    clean.append(t.substr(at, i - at));
                }
            }
            t = clean;
        }
        // Example: with 32768 bytes allowed and 32760 already in this line, a 20-byte piece leaves
        // room for 8, is cut back to the last character boundary at or before byte 8, and gets the
        // ellipsis after it.
        const size_t room = DetailDisplay::kMaxShownLineBytes - (d_.text.size() - begin_);
        if (t.size() > room) {
            t = t.substr(0, utf8::boundary_at_or_before(t, room));
            cut_ = true;
        }
        append(t, fg, bg);
        // The ellipsis is its own run with default colours.
        if (cut_) append("\u2026", std::nullopt, std::nullopt);
    }
    // The line's text as received, with its colour runs.
    void add_raw(const LogData& line, bool dark) {
        if (!line.has_ansi()) {
            // Text without escape sequences is one default-coloured run.
            add(line.content());
            return;
        }
        for (const AnsiSegment& s : line.get_ansi_segments(dark)) add(s.text, s.foreground, s.background);
    }
    void finish() {
        // The line break is appended outside any run, so no run covers a break; this is the same
        // rule that `apply_edit` restores.
        d_.text += '\n';
        // Both indexes start at {0}, so each `finish` adds the next line's start and first run
        // index, and `line_count` equals the lines built.
        d_.line_starts.push_back(d_.text.size());
        d_.line_runs.push_back(d_.runs.size());
    }

private:
    void append(std::string_view t, std::optional<Color32> fg, std::optional<Color32> bg) {
        if (t.empty()) return;
        const size_t at = d_.text.size();
        d_.text += t;
        d_.runs.push_back({at, d_.text.size(), fg, bg});
    }

    DetailDisplay& d_;
    size_t begin_;
    bool cut_ = false;
};

}  // namespace

DetailDisplay DetailDisplay::build(const LogDetailData& data, std::string_view separator, bool dark) {
    DetailDisplay d;
    d.dark = dark;
    d.separator = std::string(separator);
    for (const LogDataPtr& ptr : data.lines) {
        const LogData& line = *ptr;
        LineBuilder b(d);
        bool first_col = true;
        for (const ColumnDef& c : data.columns) {
            // Each column but the first adds a separator even when its value comes out empty, so
            // every line holds the same number of separators.
            if (!first_col) b.add(separator);
            first_col = false;
            switch (c.kind.kind) {
                case LogColumn::Kind::Timestamp:
                    // A line without its own time leaves the Timestamp cell empty.
                    if (auto ts = line.own_time()) b.add(util::timestamp_text(*ts));
                    break;
                case LogColumn::Kind::Content: b.add_raw(line, dark); break;
                default: {
                    const std::optional<std::string> v = line.custom_field_as_string(c.kind.name);
                    // A missing field shows nothing, except in the default column, which shows the
                    // whole line just as `detail_data` puts it in the plain text.
                    if (!v) {
                        if (c.is_default) b.add_raw(line, dark);
                    } else if (*v == line.raw_content()) {
                        // A value equal to the raw line is drawn from the line's own colour
                        // segments rather than parsed again.
                        b.add_raw(line, dark);
                    } else if (v->find('\x1b') == std::string::npos) {
                        b.add(*v);
                    } else {
                        for (const AnsiSegment& s : ansi_parser::parse_ansi_themed(*v, dark))
                            b.add(s.text, s.foreground, s.background);
                    }
                    break;
                }
            }
        }
        b.finish();
    }
    return d;
}

void DetailDisplay::apply_edit(std::string edited) {
    const std::string& old = text;
    // One edit (typing, deleting, pasting over a selection) changes one span: what lies before
    // and after it is the same in both texts. Both ends stay on character boundaries.
    const size_t shorter = std::min(old.size(), edited.size());
    size_t head = 0;
    while (head < shorter && old[head] == edited[head]) ++head;
    while (head > 0 && !utf8::on_boundary(edited, head)) --head;
    // The tail scan stops at `shorter - head`, so head and tail never overlap in the shorter text.
    // Example: "abc\n" edited to "abXc\n" gives head 2 and tail 2, so old_end is 2 and new_end is
    // 3. Runs before byte 2 are kept, [2,3) is the typed span, and later runs move right by one
    // byte.
    size_t tail = 0;
    while (tail < shorter - head && old[old.size() - 1 - tail] == edited[edited.size() - 1 - tail]) ++tail;
    while (tail > 0 && !utf8::on_boundary(edited, edited.size() - tail)) --tail;
    const size_t old_end = old.size() - tail;
    const size_t new_end = edited.size() - tail;

    std::vector<DetailRun> moved;
    moved.reserve(runs.size() + 1);
    for (const DetailRun& r : runs)
        if (r.begin < head) moved.push_back({r.begin, std::min(r.end, head), r.foreground, r.background});
    // A pure deletion leaves `new_end == head` and adds no run for typed text.
    if (new_end > head) moved.push_back({head, new_end, std::nullopt, std::nullopt});
    for (const DetailRun& r : runs)
        if (r.end > old_end)
            moved.push_back({std::max(r.begin, old_end) - old_end + new_end, r.end - old_end + new_end, r.foreground,
                             r.background});
    text = std::move(edited);

    // Lines end at the line breaks; runs are cut there and never cover a break.
    runs.clear();
    line_starts.assign(1, 0);
    line_runs.assign(1, 0);
    for (const DetailRun& r : moved) {
        size_t from = r.begin;
        while (from < r.end) {
            // Only within the run: a long line of many runs is not searched to its end for each.
            const size_t brk = std::string_view(text).substr(0, r.end).find('\n', from);
            const size_t to = brk == std::string::npos ? r.end : std::min(brk, r.end);
            if (to > from) runs.push_back({from, to, r.foreground, r.background});
            // When the run was cut at a break, the '\n' byte itself is skipped, so it stays
            // outside every run.
            from = to == brk ? to + 1 : to;
        }
    }
    size_t next_run = 0;
    // The loop also visits `text.size()`, closing a final line that has no trailing break.
    // "ab\ncd" yields starts {0,3,5}, two lines. "ab\n" yields {0,3}, one line, and empty text
    // yields no line.
    for (size_t i = 0; i <= text.size(); ++i) {
        const bool end_of_line = i < text.size() ? text[i] == '\n' : i > line_starts.back();
        if (!end_of_line) continue;
        const size_t start = i < text.size() ? i + 1 : i;
        while (next_run < runs.size() && runs[next_run].begin < start) ++next_run;
        line_starts.push_back(start);
        line_runs.push_back(next_run);
    }
    // The widest-line width no longer fits the text, so the window measures it again.
    width = -1.0f;
}

DetailDisplay* DetailLogView::current_display(std::string_view separator, bool dark) {
    if (!data) return nullptr;
    // The edit buffer is a copy of the old display's text, so it goes together with the old
    // display.
    if (!display || display->dark != dark || display->separator != separator) {
        display = DetailDisplay::build(*data, separator, dark);
        edit_buffer.reset();
    }
    // The pointer stays valid until `display` is next reset or rebuilt.
    return &*display;
}

namespace {

// The data for these lines and used columns.
LogDetailData detail_data(std::span<LogData* const> lines, std::vector<ColumnDef> columns, const std::string& sep) {
    LogDetailData d;
    d.columns = std::move(columns);
    for (LogData* const l : lines) {
        const LogData& line = *l;
        d.lines.emplace_back(l);
        bool first_col = true;
        for (const ColumnDef& c : d.columns) {
            if (!first_col) d.text += sep;
            first_col = false;
            switch (c.kind.kind) {
                case LogColumn::Kind::Timestamp:
                    if (auto ts = line.own_time()) d.text += util::timestamp_text(*ts);
                    break;
                // Unlike `build`, this text takes the raw content with its escape sequences, and
                // applies no replacement of characters and no byte cap.
                case LogColumn::Kind::Content: d.text += line.raw_content(); break;
                default:
                    if (auto v = line.custom_field_as_string(c.kind.name)) {
                        d.text += *v;
                    } else if (c.is_default) {
                        d.text += line.raw_content();
                    }
                    break;
            }
        }
        d.text += '\n';
    }
    return d;
}

}  // namespace

void DetailLogView::set_detail_log_data(std::span<LogData* const> lines, const std::vector<ColumnDef>& columns,
                                        const ColumnSeparatorConfig& separator) {
    // Without a start row, the old data and display are left as they are.
    if (!start_row) return;
    std::vector<ColumnDef> used;
    for (const ColumnDef& c : columns)
        if (used_in_details(c)) used.push_back(c);
    const size_t first = std::min(*start_row, lines.size());
    const size_t count = std::min(lines.size() - first, size_t(rows_to_show));
    data = detail_data(lines.subspan(first, count), std::move(used), separator.as_string());
    // Dropping the display and edit buffer makes the next `current_display` build from the new
    // data.
    display.reset();
    edit_buffer.reset();
}

bool DetailLogView::follow_replaced(const LineList& all, const ColumnSeparatorConfig& separator) {
    if (!data) return false;
    bool moved = false;
    bool first_moved = false;
    std::vector<LogData*> shown;
    shown.reserve(data->lines.size());
    for (size_t i = 0; i < data->lines.size(); ++i) {
        // Lines that nothing replaced stay shown as they are.
        LogDataPtr next = all.replacement_of(*data->lines[i]);
        if (next) {
            moved = true;
            first_moved = first_moved || i == 0;
        }
        shown.push_back(next ? next.get() : data->lines[i].get());
    }
    // When no line was replaced, the data, display and edit buffer stay untouched.
    if (!moved) return false;
    // `shown` borrows from the old data, which the new one replaces only once it holds them.
    LogDetailData next = detail_data(shown, data->columns, separator.as_string());
    data = std::move(next);
    display.reset();
    edit_buffer.reset();
    // The rebuild happens whenever any line moved, but only a move of the first line is reported.
    return first_moved;
}

bool DetailLogView::has_more_rows(size_t store_len) const {
    // Example: with 250 lines in the store, start row 100 and 100 rows shown, 150 remain and more
    // rows exist. From start row 200 only 50 remain, so there are none.
    if (!start_row || *start_row >= store_len) return false;
    return store_len - *start_row > rows_to_show;
}

}  // namespace corvane
