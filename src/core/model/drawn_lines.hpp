#pragma once
// What a view works out for the lines it draws, kept only while they stay on screen: the match
// ranges of a line's columns and its colour runs per theme.
//
// A view owns one, asks it for each cell it draws, and calls `end_frame()` once per frame: lines
// that were not asked for since the previous `end_frame()` are let go of, so it holds the lines of
// about one screen, however many lines match. An entry keeps its line alive, and its match ranges
// with a snapshot of the line's state they were worked out for: once the state changed (a search
// added or removed, a field set) they are worked out again. What is handed out stays valid until
// the next `end_frame()`.
//
// The view's thread only; a line's own lock is taken for a moment to snapshot its state.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/model/log_data.hpp"

namespace corvane {

class DrawnLines {
public:
    // LogData::extract_search_matches of the line: none only for a named column the line has no
    // field for, without the fall-back to the content.
    const std::vector<SearchMatch>* matches(const LogData& line, std::optional<std::string_view> column,
                                            bool fall_back_to_content);
    // LogData::get_ansi_segments of the line.
    const std::vector<AnsiSegment>& ansi_segments(const LogData& line, bool dark);

    // Lets go of the lines not asked for since the last call.
    void end_frame();
    // Lets go of every line.
    void clear() { entries_.clear(); }
    size_t size() const { return entries_.size(); }

private:
    struct Column {
        LineState state;  // what `list` was worked out for
        std::optional<std::string> name;
        bool fall_back = false;
        std::optional<MatchList> list;
    };
    struct Entry {
        LogDataPtr line;
        std::vector<std::unique_ptr<Column>> columns;  // each where it was made
        std::optional<std::vector<AnsiSegment>> ansi[2];
        uint64_t frame = 0;
    };
    Entry& entry(const LogData& line);

    // Node-based: an entry and what it holds stay where they are while others come and go.
    std::unordered_map<const LogData*, Entry> entries_;
    uint64_t frame_ = 0;
};

}  // namespace corvane
