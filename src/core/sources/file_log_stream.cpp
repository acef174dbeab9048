#include "core/sources/file_log_stream.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "core/base/logging.hpp"
#include "core/runtime/promise.hpp"
#include "core/text/rfc3339.hpp"
#include "core/sources/file_lines.hpp"
#include "core/sources/file_watch.hpp"
#include "core/sources/line_buffer.hpp"
#include "core/text/utf8.hpp"

namespace corvane {

namespace file_log_stream {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
    if (s.size() < 19) return std::nullopt;
    size_t pos = 19;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        while (pos < s.size() && is_digit(s[pos])) ++pos;
    }
    const size_t time_end = pos;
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

namespace {

using Clock = std::chrono::steady_clock;

// With notifications, the file is still looked at this often: a change that no event told of
// (a file behind a symlink rotated in another folder) is seen within it.
constexpr std::chrono::milliseconds kRecheck{5000};
// A renamed file whose last line has no end is waited for this many settle times before the
// reader moves on to the new file: the writer may still finish the line there.
constexpr int kUnfinishedQuietFactor = 5;

std::string errno_text(int err) { return std::strerror(err); }

// The file's reading task: opens the file (and keeps trying while it cannot), reads what it holds,
// and follows it: each wake it checks that the open file still holds what was read (else the
// content started over: read again from its start) and whether the path now names another file
// (a rotation: the old one is read until it has gone quiet, then the new one from its start).
class FileReader {
public:
    FileReader(std::string path, const ColumnSeparatorConfig& separator, const FileStreamOptions& options,
               Sender<WorkerMsg> tx, WatchReceiver<bool> stop_rx, std::shared_ptr<SharedSearchSvc> svc,
               std::shared_ptr<StreamStatus> status, PromiseSender<FileHeader> header_tx)
        : path_(std::move(path)),
          opt_(options),
          stop_rx_(std::move(stop_rx)),
          status_(std::move(status)),
          buf_(options.max_line_bytes, options.read_block_bytes),
          lines_(separator, options, std::move(tx), std::move(svc), std::move(header_tx), buf_) {}

    ~FileReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    void run(const std::stop_token& runtime_stop) {
        LinkedStop stop(runtime_stop, stop_rx_.stop_token());
        stop_ = stop.token();
        lines_.set_stop(stop_);
        FileWatch watch(path_, stop_);
        watch_ = &watch;
        LOG_INFO("Starting file stream");
        opened_at_ = Clock::now();
        while (!lines_.ended() && !stop_.stop_requested()) {
            if (fd_ < 0 && !open_file()) {
                // Watched until it can be read: created, moved in, made readable.
                if (!watch.wait(watch.notifies() ? kRecheck : opt_.poll_interval)) break;
                continue;
            }
            check_content();
            const auto t0 = Clock::now();
            const ssize_t n = read_some();
            const auto t1 = Clock::now();
            time_.reading += t1 - t0;
            if (n > 0) {
                if (std::exchange(read_failing_, false)) status_->running(path_);
                last_growth_ = t1;
                drain();
                lines_.flush();
                time_.lines += Clock::now() - t1;
                continue;
            }
            if (n < 0) {
                const int err = errno;
                if (!read_failing_) LOG_ERROR("Failed to read file: {}", errno_text(err));
                read_failing_ = true;
                cannot("read", err);
                lines_.no_header();  // nothing to wait for
                if (!lines_.flush()) break;
                if (!watch.wait(opt_.poll_interval)) break;
                continue;
            }
            at_end();
            if (lines_.ended()) break;
            if (follow_replacement()) continue;  // the new file is read at once
            if (!watch.wait(next_wait())) break;
        }
        watch_ = nullptr;
        if (stop_.stop_requested()) LOG_INFO("Closing file stream");
    }

private:
    bool open_file() {
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        int err = fd < 0 ? errno : 0;
        if (fd >= 0) {
            struct stat st{};
            if (::fstat(fd, &st) != 0) {
                err = errno;
            } else if (S_ISDIR(st.st_mode)) {
                err = EISDIR;
            }
            if (err != 0) ::close(fd);
        }
        if (err != 0) {
            // Told once per reason; the tab keeps watching the path.
            if (std::exchange(open_error_, err) != err) {
                LOG_ERROR("Failed to open file {}: {}", path_, errno_text(err));
                cannot("open", err);
            }
            lines_.no_header();  // the caller stops waiting at once
            return false;
        }
        if (std::exchange(open_error_, 0) != 0) {
            LOG_INFO("File {} can be read now", path_);
            status_->running(path_);
        }
        fd_ = fd;
        watch_->watch_file(fd_);
        mark_.reset();
        last_growth_ = Clock::now();
        return true;
    }

    // The tab tells why the file cannot be read ("open" or "read"), until it can again.
    void cannot(const char* what, int err) {
        status_->file_failing(path_, fmt::format("Could not {} {}: {}", what, path_, errno_text(err)));
    }

    // One read at the read position. Bytes of content that started over begin after a run of NULs
    // when the writer does not append: it writes on at its own offset past the truncation, and the
    // file holds a hole up to there. That run is dropped, with a warning, so that it neither shows
    // as a line nor joins the line after it.
    ssize_t read_some() {
        const std::span<char> room = buf_.room();
        ssize_t n;
        do {
            n = ::read(fd_, room.data(), room.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) n = 0;
        if (n == 0) {
            buf_.caught_up();
            return 0;
        }
        if (n < 0) return n;
        mark_.read(std::string_view(room.data(), size_t(n)));
        size_t skip = 0;
        if (skip_nuls_) {
            while (skip < size_t(n) && room[skip] == '\0') ++skip;
            nuls_ += skip;
            if (skip < size_t(n)) {
                skip_nuls_ = false;
                if (nuls_ > 0) {
                    LOG_WARN("Dropped {} NUL bytes at the start of the rewritten file {} (a writer that does not "
                             "append wrote on at its old offset)",
                             nuls_, path_);
                }
                if (skip > 0) std::memmove(room.data(), room.data() + skip, size_t(n) - skip);
            }
        }
        buf_.commit(size_t(n) - skip);
        return n;
    }

    void drain() {
        Piece p;
        while (!lines_.ended() && buf_.next(p)) lines_.handle(p, false);
    }

    // At the end of what the file holds now.
    void at_end() {
        const bool first = !eof_seen_;
        if (first) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opened_at_).count();
            LOG_INFO("EOF after {} ms", ms);
            LOG_DEBUG("{} lines; reading {} ms, lines {} ms (waiting for room in the queue {} ms)",
                      lines_.lines_queued(), to_ms(time_.reading), to_ms(time_.lines), to_ms(lines_.waited()));
        }
        if (tail_settled(first)) show_tail();
        if (!buf_.has_new_tail()) lines_.settle_phase();
        eof_seen_ = true;
        lines_.at_end_of_file();
        if (!lines_.flush()) return;
        if (!told_empty_ && lines_.lines_queued() == 0 && !buf_.has_new_tail() && !lines_.in_header()) {
            // An empty tab that is not loading: it says so (once).
            status_->ended_without_lines();
            told_empty_ = true;
        }
    }

    // The unterminated last line may be shown, provisionally (its rest replaces it whenever it
    // comes): the file stopped growing a while ago.
    bool tail_settled(bool first_end) const {
        if (!buf_.has_new_tail()) return false;
        if (Clock::now() - last_growth_ >= opt_.tail_settle) return true;
        return first_end && modified_before(opt_.tail_settle);
    }

    // The open file was last written at least `quiet` ago.
    bool modified_before(Clock::duration quiet) const {
        struct stat st{};
        if (::fstat(fd_, &st) != 0) return false;
        const auto mtime = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        return std::chrono::system_clock::now() - mtime >= quiet;
    }

    // The unterminated last line for good: the content it belongs to ends here.
    void deliver_tail() {
        Piece p;
        if (buf_.take_tail(p)) lines_.handle(p, false);
    }

    // The unterminated last line of a quiet file, shown until its end arrives. A header's lines
    // are not data: they are taken as they are.
    void show_tail() {
        Piece p;
        if (!lines_.tail_is_data(buf_.tail())) {
            deliver_tail();
        } else if (buf_.take_provisional(p)) {
            lines_.handle(p, true);
        }
    }

    // Before each read: does the open file still hold what was read? A truncation shows as a
    // shorter file, or, once written past the old position again, as other bytes at the start or
    // before the position; either way the content started over.
    void check_content() {
        if (mark_.offset() == 0 || mark_.still_holds(fd_)) return;
        struct stat st{};
        const bool shorter = ::fstat(fd_, &st) == 0 && uint64_t(st.st_size) < mark_.offset();
        LOG_INFO("File {} was {}; reading it again from the start", path_, shorter ? "truncated" : "rewritten");
        if (::lseek(fd_, 0, SEEK_SET) != 0) return;
        start_over(true);
    }

    // New content from its start (the same file rewritten, or another under the path). An
    // unterminated data line of the old content stays provisional: the first piece of the new
    // content completes it, as a copy-and-truncate rotation cuts a line the writer then finishes.
    // `same_file`: a writer that does not append may leave a run of NULs before its next bytes.
    void start_over(bool same_file) {
        const bool keep = !buf_.tail().empty() && lines_.tail_is_data(buf_.tail());
        if (!keep) {
            deliver_tail();
            buf_.clear();
        }
        lines_.started_over(keep);
        mark_.reset();
        last_growth_ = Clock::now();
        skip_nuls_ = same_file;
        nuls_ = 0;
    }

    // Whether the path names another file than the one being read, and the reader moved on to it
    // (true: read it at once). The old file is read until it has been quiet for the settle time
    // (longer while its last line has no end): the writer may write there until it reopens.
    bool follow_replacement() {
        switch_pending_ = false;
        struct stat st{};
        if (::fstat(fd_, &st) != 0) return false;
        struct stat now{};
        if (::stat(path_.c_str(), &now) != 0) {
            // Gone: the open file is all there is (a moment of a rotation, or deleted). A replacement
            // that could not be opened and vanished is told as gone, not as readable again.
            const int err = errno;
            if (replacement_error_ != 0) replacement_failing(err);
            return false;
        }
        if (now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
            if (std::exchange(replacement_error_, 0) != 0) status_->running(path_);
            return false;
        }
        const Clock::duration quiet = buf_.tail().empty() ? opt_.tail_settle : opt_.tail_settle * kUnfinishedQuietFactor;
        if (Clock::now() - last_growth_ < quiet && !modified_before(quiet)) {
            switch_pending_ = true;
            return false;
        }
        // A new file that cannot be opened is tried again at the next wake; meanwhile the old one
        // is read on, and the tab says why (a name gone for a moment, as in a rotation, is no
        // failure).
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            const int err = errno;
            if (err != ENOENT || replacement_error_ != 0) replacement_failing(err);
            return false;
        }
        struct stat nst{};
        int err = 0;
        if (::fstat(fd, &nst) != 0) {
            err = errno;
        } else if (S_ISDIR(nst.st_mode)) {
            err = EISDIR;
        }
        if (err != 0) {
            ::close(fd);
            replacement_failing(err);
            return false;
        }
        if (std::exchange(replacement_error_, 0) != 0) status_->running(path_);
        LOG_INFO("File {} was replaced; following the new file", path_);
        ::close(fd_);
        fd_ = fd;
        watch_->watch_file(fd_);
        start_over(false);
        return true;
    }

    void replacement_failing(int err) {
        if (std::exchange(replacement_error_, err) != err) {
            LOG_WARN("Failed to open file {} that replaced the one being read: {}", path_, errno_text(err));
        }
        cannot("open", err);
    }

    // How long to wait for a change: until an event (or the recheck), or the next poll without
    // notifications; sooner when an unterminated last line or a rotation's quiet time falls due.
    std::chrono::milliseconds next_wait() const {
        using std::chrono::milliseconds;
        milliseconds wait = watch_->notifies() ? kRecheck : opt_.poll_interval;
        auto due_in = [&](Clock::duration d) {
            const auto left = std::chrono::ceil<milliseconds>(last_growth_ + d - Clock::now());
            wait = std::min(wait, std::max(left, milliseconds(1)));
        };
        if (buf_.has_new_tail()) due_in(opt_.tail_settle);
        if (switch_pending_) {
            due_in(buf_.tail().empty() ? opt_.tail_settle : opt_.tail_settle * kUnfinishedQuietFactor);
            // The old file's own mtime may say quiet sooner; no event tells of time passing.
            wait = std::min(wait, std::max(opt_.poll_interval, milliseconds(1)));
        }
        if (replacement_error_ != 0 || read_failing_) wait = std::min(wait, opt_.poll_interval);
        return wait;
    }

    static long long to_ms(Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    }

    std::string path_;
    FileStreamOptions opt_;
    WatchReceiver<bool> stop_rx_;
    std::shared_ptr<StreamStatus> status_;
    LineBuffer buf_;
    FileLines lines_;
    std::stop_token stop_;
    FileWatch* watch_ = nullptr;  // while run() runs

    int fd_ = -1;
    ContentMark mark_;
    Clock::time_point opened_at_;
    Clock::time_point last_growth_;
    bool eof_seen_ = false;
    bool told_empty_ = false;
    bool read_failing_ = false;
    int open_error_ = 0;         // why the path cannot be opened (before the first open)
    int replacement_error_ = 0;  // why the file now under the path cannot be opened
    bool switch_pending_ = false;
    bool skip_nuls_ = false;
    size_t nuls_ = 0;

    // Where the time of the first pass through the file went, for the debug log.
    struct {
        Clock::duration reading{}, lines{};
    } time_;
};

}  // namespace

Result<LogStreamData> get_file_log_stream_impl(Runtime& runtime, std::vector<SavedSearch> searches,
                                               RepaintCallback repaint, std::string path,
                                               ColumnSeparatorConfig separator) {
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

    if (header_rx.wait_for(options.header_wait) == PromiseState::Ready) {
        if (auto h = header_rx.take()) {
            parts.handle.columns = std::move(h->columns);
            parts.handle.bookmarks = std::move(h->bookmarks);
        }
    }
    return std::move(parts.handle);
}

}  // namespace corvane
