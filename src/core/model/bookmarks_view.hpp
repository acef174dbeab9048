#pragma once
// The bookmarks of a log tab: the lines the user marked by clicking their line numbers.
//
// Bookmarks name lines by `LogData::id`, which stays the same for the life of the pipeline; the
// line's position (`LogData::index`) serves only for ordering and saving. The list holds shared
// references, so a bookmarked line stays available after the stores were cleared. A line that
// another took the place of (the start of a file's last line, once the whole line arrived) hands
// its bookmark on to it: the whole line keeps the id.
//
// This is the state the log view and its table use; the "Bookmarks" window that lists the lines
// is drawn elsewhere and hands back a line to remove and a line request.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/model/line_request.hpp"
#include "core/model/line_store.hpp"
#include "core/model/log_data.hpp"
#include "core/text/uuid.hpp"

namespace corvane {

class BookmarksView {
public:
    // In the order they were bookmarked.
    std::vector<LogDataPtr> lines;
    // The ids of `lines`: a line is bookmarked exactly when its id is here.
    std::unordered_set<uint64_t> ids;
    // What the window's table asked for in the last frame; the log view takes it.
    std::optional<LineRequest> line_request;
    // The "Bookmarks" window is open.
    bool open = false;
    // Keeps every tab's window apart: windows of the same title would otherwise be one.
    std::string window_id = "bookmarks_" + Uuid::new_v4().to_string();

    // Adds the line's bookmark, or removes every entry with its id.
    void toogle_bookmark(LogDataPtr line);
    // Moves the entries of lines that another line took the place of onto that line: the one that
    // stands at their position in the all-lines store `all` with their id. Called with the store
    // held; looks at one position per entry.
    void follow_replaced(const LineList& all);
    bool contains(uint64_t id) const { return ids.contains(id); }
    // The bookmarked lines by their position in the all-lines store (stable): the window's list.
    std::vector<LogDataPtr> sorted_by_position() const;
    // The positions of the bookmarked lines in the all-lines store, each once; for saving.
    static std::unordered_set<uint64_t> active_bookmarks_indices(const std::vector<LogDataPtr>& lines);
};

}  // namespace corvane
