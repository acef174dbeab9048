#pragma once
// A request about one line of a log tab, raised by a log table (a cell click, "Show in log") and
// carried out by the tab's log view in the same frame.
#include <cstddef>
#include <cstdint>

namespace corvane {

enum class LineRequestKind : uint8_t {
    ShowInLog,    // scroll the main table to the line and mark it as the target line
    ShowDetails,  // open the detail window at the line
};

struct LineRequest {
    uint64_t line_id = 0;  // LogData::id
    // LogData::index when the request was made: where to look first.
    size_t position = 0;
    LineRequestKind kind = LineRequestKind::ShowDetails;

    bool operator==(const LineRequest&) const = default;
};

}  // namespace corvane
