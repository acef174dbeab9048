/*
 * Sets up a file-backed tab and parses the timestamps of saved files. get_file_log_stream_impl
 * builds the pipeline parts, hands the line sender, stop receiver, search service, status and the
 * header promise's sender to a FileReader, and spawns its run on the runtime. It then blocks for
 * at most header_wait on the promise and copies any saved columns and bookmarks into the returned
 * handle. parse_saved_timestamp rewrites the zone of a saved timestamp into strict RFC 3339 and
 * lets rfc3339::parse judge the result.
 */
#include "core/sources/file_log_stream.hpp"

#include <cstring>
#include <span>
#include <vector>

#include "core/runtime/sync/promise.hpp"
#include "core/sources/file_lines.hpp"
#include "core/sources/file_reader.hpp"
#include "core/text/rfc3339.hpp"

namespace corvane {

namespace file_log_stream {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds only ASCII a–z, so "utc" and "Utc" both match "UTC"; lengths must be equal.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Rewrites the zone into the strict form and parses that: one pass for both forms.
std::optional<Timestamp> parse_saved_timestamp(std::string_view s) {
    // Date and time take 19 characters; the fraction is cut off beyond nanoseconds anyway.
    constexpr size_t kMaxTime = 19 + 1 + 30;
    // Nineteen characters are the date and time; what follows is an optional fraction, then the
    // zone. The digits themselves are not checked here: rfc3339::parse rejects a malformed date or
    // time.
    if (s.size() < 19) return std::nullopt;
    size_t pos = 19;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        while (pos < s.size() && is_digit(s[pos])) ++pos;
    }
    const size_t time_end = pos;
    // Bounds the copy into buf: 19 characters, a dot and at most 30 fraction digits, so buf's 58
    // bytes always hold it plus a six-character zone.
    if (time_end > kMaxTime) return std::nullopt;
    while (pos < s.size() && is_blank(s[pos])) ++pos;
    size_t end = s.size();
    while (end > pos && is_blank(s[end - 1])) --end;
    const std::string_view zone = s.substr(pos, end - pos);

    char buf[kMaxTime + 8];
    std::memcpy(buf, s.data(), time_end);
    size_t n = time_end;
    if (iequals(zone, "UTC") || zone == "Z" || zone == "z") {
        buf[n++] = 'Z';
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        std::memcpy(buf + n, zone.data(), 6);
        n += 6;
    } else if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
        buf[n++] = zone[0];
        buf[n++] = zone[1];
        buf[n++] = zone[2];
        buf[n++] = ':';
        buf[n++] = zone[3];
        buf[n++] = zone[4];
    } else {
        return std::nullopt;
    }
    return rfc3339::parse(std::string_view(buf, n));
}

}  // namespace file_log_stream

Result<LogStreamData> get_file_log_stream_impl(Runtime& runtime, std::vector<SavedSearch> searches,
                                               RepaintCallback repaint, std::string path,
                                               ColumnSeparatorConfig separator) {
    // Same as the full overload, with default options (100 ms header wait).
    return get_file_log_stream_impl(runtime, std::move(searches), std::move(repaint), std::move(path), separator,
                                    FileStreamOptions{});
}

Result<LogStreamData> get_file_log_stream_impl(Runtime& runtime, std::vector<SavedSearch> searches,
                                               RepaintCallback repaint, std::string path,
                                               ColumnSeparatorConfig separator, const FileStreamOptions& options) {
    LogStreamParts parts =
        create_log_stream(runtime, std::span<const SavedSearch>(searches), std::move(repaint), false);
    auto [header_tx, header_rx] = make_promise<FileHeader>();
    auto reader = std::make_unique<FileReader>(std::move(path), separator, options, std::move(parts.lines),
                                               std::move(parts.stop_receiver), parts.handle.search_svc,
                                               parts.handle.stream_status, std::move(header_tx));
    // When the task cannot start, the reader goes with it and the header promise is abandoned.
    runtime.spawn(holding_pipeline(std::move(parts.hold),
                                   [reader = std::move(reader)](std::stop_token stop) mutable { reader->run(stop); }));

    // If the reader has not sent a header in time, the handle is returned without saved columns or
    // bookmarks.
    if (header_rx.wait_for(options.header_wait) == PromiseState::Ready) {
        if (auto h = header_rx.take()) {
            parts.handle.columns = std::move(h->columns);
            parts.handle.bookmarks = std::move(h->bookmarks);
        }
    }
    return std::move(parts.handle);
}

}  // namespace corvane
