#include "core/model/bookmarks_view.hpp"

#include <algorithm>

namespace corvane {

void BookmarksView::toogle_bookmark(LogDataPtr line) {
    if (!line) return;
    const uint64_t id = line->id();
    if (ids.erase(id) > 0) {
        std::erase_if(lines, [id](const LogDataPtr& l) { return l->id() == id; });
        return;
    }
    ids.insert(id);
    lines.push_back(std::move(line));
}

void BookmarksView::follow_replaced(const LineList& all) {
    for (LogDataPtr& l : lines) {
        if (LogDataPtr next = all.replacement_of(*l)) l = std::move(next);
    }
}

std::vector<LogDataPtr> BookmarksView::sorted_by_position() const {
    std::vector<LogDataPtr> out = lines;
    std::stable_sort(out.begin(), out.end(),
                     [](const LogDataPtr& a, const LogDataPtr& b) { return a->index() < b->index(); });
    return out;
}

std::unordered_set<uint64_t> BookmarksView::active_bookmarks_indices(const std::vector<LogDataPtr>& lines) {
    std::unordered_set<uint64_t> out;
    out.reserve(lines.size());
    for (const auto& l : lines) out.insert(l->index());
    return out;
}

}  // namespace corvane
