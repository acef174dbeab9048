/*
 * Caches match ranges and colour runs for the lines a view draws, keyed by the line's address.
 * Every lookup passes through `entry`, which stamps the entry with the current frame number.
 * `end_frame` erases entries not stamped since its last call, prunes match lists for states the
 * line has left, and then advances the frame.
 */
#include "core/model/drawn_lines.hpp"

namespace corvane {

DrawnLines::Entry& DrawnLines::entry(const LogData& line) {
    auto [it, fresh] = entries_.try_emplace(&line);
    Entry& e = it->second;
    // Only a new entry takes a pointer to the line, which keeps the line alive while it is cached.
    if (fresh) e.line = LogDataPtr(const_cast<LogData*>(&line));
    e.frame = frame_;
    return e;
}

const std::vector<SearchMatch>* DrawnLines::matches(const LogData& line, std::optional<std::string_view> column,
                                                    bool fall_back_to_content) {
    Entry& e = entry(line);
    for (const auto& c : e.columns) {
        // A cached list is reused only when column name, fall-back flag and the line's current
        // state all agree; otherwise a new Column is worked out and appended.
        if (c->name.has_value() == column.has_value() && (!column || *c->name == *column) &&
            c->fall_back == fall_back_to_content && line.state_is(c->state))
            return c->list ? &**c->list : nullptr;
    }
    auto& c = *e.columns.emplace_back(std::make_unique<Column>());
    c.state = line.state();
    if (column) c.name = std::string(*column);
    c.fall_back = fall_back_to_content;
    c.list = line.extract_search_matches(c.state, column, fall_back_to_content);
    return c.list ? &**c.list : nullptr;
}

const std::vector<AnsiSegment>& DrawnLines::ansi_segments(const LogData& line, bool dark) {
    Entry& e = entry(line);
    // One slot per theme, index 1 for dark, filled on first request.
    auto& slot = e.ansi[dark ? 1 : 0];
    if (!slot) slot = line.get_ansi_segments(dark);
    return *slot;
}

void DrawnLines::end_frame() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& e = it->second;
        if (e.frame != frame_) {
            it = entries_.erase(it);
            continue;
        }
        // Ranges of a state the line has left are not asked for again.
        std::erase_if(e.columns, [&](const auto& c) { return !e.line->state_is(c->state); });
        ++it;
    }
    ++frame_;
}

}  // namespace corvane
