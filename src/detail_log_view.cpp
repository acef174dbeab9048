/*
 * Builds the Log Details text from the shown store. The visible Timestamp, Content and Custom
 * columns are kept in table order. For at most rows_to_show lines from start_row on, their values
 * are joined by the separator and each line ends in a newline. has_more_rows reports whether the
 * store goes on past those lines.
 */
#include "detail_log_view.hpp"

#include "util.hpp"

namespace corvane {

namespace {

bool used_in_details(const ColumnDef& c) {
    if (!c.visible) return false;
    switch (c.kind.kind) {
        case LogColumn::Kind::Timestamp:
        case LogColumn::Kind::Content:
        case LogColumn::Kind::Custom: return true;
        default: return false;
    }
}

}  // namespace

void DetailLogView::set_detail_log_data(std::span<LogData* const> lines, const std::vector<ColumnDef>& columns,
                                        const ColumnSeparatorConfig& separator) {
    if (!start_row) return;
    const std::string sep = separator.as_string();
    LogDetailData d;
    for (const ColumnDef& c : columns)
        if (used_in_details(c)) d.columns.push_back(c);
    const size_t first = *start_row;
    // A start row past the end yields no lines. With 250 lines, start 200 and 100 rows to show,
    // rows 200 to 249 are taken.
    const size_t end = first < lines.size() ? std::min(lines.size(), first + size_t(rows_to_show)) : first;
    for (size_t r = first; r < end; ++r) {
        const LogData& line = *lines[r];
        d.lines.emplace_back(lines[r]);
        bool first_col = true;
        for (const ColumnDef& c : d.columns) {
            if (!first_col) d.text += sep;
            first_col = false;
            switch (c.kind.kind) {
                case LogColumn::Kind::Timestamp:
                    if (auto ts = line.timestamp()) d.text += util::timestamp_text(*ts);
                    break;
                case LogColumn::Kind::Content: d.text += line.raw_content(); break;
                default:
                    // A missing custom value leaves its place empty, except in a default column,
                    // which shows the raw content instead.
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
    data = std::move(d);
}

bool DetailLogView::has_more_rows(size_t store_len) const {
    if (!start_row || *start_row >= store_len) return false;
    // With a store of 250, start 100 and 100 rows to show, 150 lines remain, which is more than
    // 100, so this gives true.
    return store_len - *start_row > rows_to_show;
}

}  // namespace corvane
