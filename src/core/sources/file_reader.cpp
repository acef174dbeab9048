#include "core/sources/file_reader.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <span>

#include "core/base/logging.hpp"
#include "core/sources/file_watch.hpp"
#include "core/sources/held_files.hpp"
#include "core/sources/line_buffer.hpp"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// While the file is read on without a wait (far ahead of the reader), its content is checked this
// often: a truncation is seen before the file can have grown past the read position again.
constexpr std::chrono::milliseconds kCheckEvery{50};
// Files the path named that wait behind one that is still written to; past this many, that one
// is left (the writer that keeps it would otherwise hold every later file back for good).
constexpr size_t kMostHeld = 64;

std::string errno_text(int err) { return std::strerror(err); }

long long to_ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

}  // namespace

class FileReader::Task {
public:
    Task(std::string path, const ColumnSeparatorConfig& separator, const FileStreamOptions& options,
         Sender<WorkerMsg> lines, WatchReceiver<bool> stop_signal, std::shared_ptr<SharedSearchSvc> search_svc,
         std::shared_ptr<StreamStatus> status, PromiseSender<FileHeader> header)
        : path_(std::move(path)),
          opt_(options),
          stop_rx_(std::move(stop_signal)),
          status_(std::move(status)),
          files_(path_),
          buf_(opt_.max_line_bytes, opt_.read_block_bytes),
          lines_(separator, opt_, std::move(lines), std::move(search_svc), std::move(header), buf_) {}

    ~Task() {
        for (const HeldFile& f : held_) ::close(f.fd);
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    void run(const std::stop_token& runtime_stop) {
        LinkedStop stop(runtime_stop, stop_rx_.stop_token());
        stop_ = stop.token();
        lines_.set_stop(stop_);
        LOG_INFO("Starting file stream");
        opened_at_ = Clock::now();
        // Destroyed before the files: the hub's thread takes hold of them through it.
        FileWatch watch(path_, stop_, opt_.recheck, [this] { files_.look(); });
        watch_ = &watch;
        files_.look();
        while (!lines_.ended() && !stop_.stop_requested()) {
            tell_polling();
            adopt();
            if (held_.empty()) {
                // Watched until it can be read: created, moved in, made readable.
                if (!wait(watch.notifies() ? opt_.recheck : opt_.poll_interval)) break;
                continue;
            }
            const ssize_t n = read_front();
            if (lines_.ended()) break;
            if (n < 0) {
                const int err = errno;
                if (!read_failing_) LOG_ERROR("Failed to read file: {}", errno_text(err));
                read_failing_ = true;
                cannot("read", errno_text(err));
                lines_.no_header();  // nothing to wait for
                if (!lines_.flush()) break;
                if (!wait(opt_.poll_interval)) break;
                continue;
            }
            at_end();
            if (lines_.ended()) break;
            if (held_.size() > 1 && front_quiet()) {
                next_file();
                continue;
            }
            if (!wait(next_wait())) break;
        }
        watch_ = nullptr;
        if (stop_.stop_requested()) LOG_INFO("Closing file stream");
    }

private:
    bool wait(std::chrono::milliseconds timeout) {
        check_due_ = true;
        return !watch_->wait(timeout).stopped;
    }

    // Said once: changes are not notified, so the file is polled.
    void tell_polling() {
        if (polling_told_ || watch_->notifies()) return;
        polling_told_ = true;
        const std::string what =
            fmt::format("Following {} by looking at it every {} ms: {}", path_, opt_.poll_interval.count(),
                        watch_->polling_reason());
        if (watch_->polling() == FileWatch::Polling::NetworkFs) {
            LOG_INFO("{}", what);
            return;
        }
        // A limit met: the tab says so for as long as it lasts, since fast rotations may lose lines.
        LOG_WARN("{}", what);
        polling_note_ = what;
        if (open_error_.empty() && replacement_error_.empty() && !read_failing_) status_ok();
    }

    // The files the path named since the last look join the ones held, in order.
    void adopt() {
        for (const HeldFile& f : files_.take()) {
            held_.push_back(f);
            if (held_.size() == 1) {
                if (!std::exchange(open_error_, {}).empty()) {
                    LOG_INFO("File {} can be read now", path_);
                    status_ok();
                }
                start_front();
            } else {
                LOG_DEBUG("{} names another file now; it is read once the {} before it have gone quiet", path_,
                          held_.size() - 1);
            }
        }
        tell_refusal();
    }

    // Why the path names nothing to follow, when it does not: before any file could be held, the
    // tab says why (once per reason); while files are held, a name gone for a moment (a rotation) is
    // no failure, anything else that cannot be followed is.
    void tell_refusal() {
        const PathFiles::Refusal r = files_.refusal();
        if (held_.empty()) {
            if (r.empty()) return;
            if (r != open_error_) {
                LOG_ERROR("Failed to open file {}: {}", path_, r.reason);
                cannot("open", r.reason);
                open_error_ = r;
            }
            lines_.no_header();  // the caller stops waiting at once
            return;
        }
        if (r.empty()) {
            if (!std::exchange(replacement_error_, {}).empty()) status_ok();
            return;
        }
        // A replacement that could not be opened and vanished is told as gone, not as readable.
        if (r.err == ENOENT && replacement_error_.empty()) return;
        if (r != replacement_error_) {
            LOG_WARN("Failed to open file {} that replaced the one being read: {}", path_, r.reason);
            replacement_error_ = r;
        }
        cannot("open", r.reason);
    }

    // The tab tells why the file cannot be read ("open" or "read"), until it can again.
    void cannot(const char* what, const std::string& reason) {
        status_->file_failing(path_, fmt::format("Could not {} {}: {}", what, path_, reason));
    }

    // Nothing fails: the tab says only that it polls, when it does.
    void status_ok() {
        if (polling_note_.empty()) {
            status_->running(path_);
        } else {
            status_->file_failing(path_, polling_note_);
        }
    }

    const HeldFile& front() const { return held_.front(); }

    // The first held file is read from its start.
    void start_front() {
        watch_->watch_file(front().fd);
        mark_.reset();
        last_growth_ = Clock::now();
        check_due_ = false;
        last_check_ = Clock::now();
        skip_nuls_ = false;
    }

    // Reads the front file from the read position to its end as it is now: large reads while it is
    // ahead, its content checked once per wake (and every kCheckEvery while it stays ahead). 0 at
    // the end, negative on a failure (errno set).
    ssize_t read_front() {
        if (std::exchange(check_due_, false)) check_content();
        for (;;) {
            const auto t0 = Clock::now();
            const ssize_t n = read_some();
            const auto t1 = Clock::now();
            time_.reading += t1 - t0;
            if (n <= 0) return n;
            if (std::exchange(read_failing_, false)) status_ok();
            last_growth_ = t1;
            drain();
            lines_.flush();
            time_.lines += Clock::now() - t1;
            if (lines_.ended()) return 0;
            if (Clock::now() - last_check_ >= kCheckEvery) check_content();
        }
    }

    // One read at the read position. Bytes of content that started over begin after a run of NULs
    // when the writer does not append: it writes on at its own offset past the truncation, and the
    // file holds a hole up to there. That run is dropped, with a warning, so that it neither shows
    // as a line nor joins the line after it.
    ssize_t read_some() {
        const std::span<char> room = buf_.room();
        ssize_t n;
        do {
            n = ::read(front().fd, room.data(), room.size());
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

    // At the end of what the front file holds now.
    void at_end() {
        const bool first = !eof_seen_;
        if (first) {
            LOG_INFO("EOF after {} ms", to_ms(Clock::now() - opened_at_));
            LOG_DEBUG("{} lines; reading {} ms, lines {} ms (waiting for room in the queue {} ms)",
                      lines_.lines_queued(), to_ms(time_.reading), to_ms(time_.lines), to_ms(lines_.waited()));
        }
        if (tail_settled(first)) show_tail();
        if (!buf_.has_new_tail()) lines_.settle_phase();
        eof_seen_ = true;
        lines_.at_end_of_file();
        if (!lines_.flush()) return;
        if (!told_empty_ && held_.size() == 1 && lines_.lines_queued() == 0 && !buf_.has_new_tail() &&
            !lines_.in_header()) {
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
        return first_end && quiet_by_mtime() <= Clock::duration::zero();
    }

    // How long until the front file's last write is the settle time ago (zero or less: it is);
    // the maximum when that cannot be told.
    Clock::duration quiet_by_mtime() const {
        struct stat st{};
        if (::fstat(front().fd, &st) != 0) return Clock::duration::max();
        const auto mtime = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        return std::chrono::duration_cast<Clock::duration>(opt_.tail_settle -
                                                           (std::chrono::system_clock::now() - mtime));
    }

    // How long until the front file counts as quiet: nothing read from it, or its last write, the
    // settle time ago.
    Clock::duration quiet_in() const {
        return std::min(last_growth_ + opt_.tail_settle - Clock::now(), quiet_by_mtime());
    }

    // The front file, read to its end, is done with once it has gone quiet: the writer may write
    // there until it reopens the path.
    bool front_quiet() const { return held_.size() > kMostHeld || quiet_in() <= Clock::duration::zero(); }

    // The front file is done with: the next one the path named is read from its start. An
    // unterminated last line of the old file stays as it was shown: no byte of another file joins it.
    void next_file() {
        const bool given_up = held_.size() > kMostHeld;
        // A write that came after the end was read and before the file counted as quiet.
        const uint64_t before = mark_.offset();
        if (read_front() != 0 || lines_.ended()) return;
        if (mark_.offset() != before && !given_up) return;  // not quiet after all
        if (given_up) {
            LOG_WARN("A file that {} named before is still written to while {} newer files wait behind it; "
                     "reading on in those, its later writes are not read",
                     path_, held_.size() - 1);
        }
        deliver_tail();
        buf_.clear();
        const HeldFile old = held_.front();
        held_.pop_front();
        ::close(old.fd);
        files_.released(old.id);
        LOG_INFO("File {} was replaced; following the new file", path_);
        lines_.started_over(false);
        start_front();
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

    // Does the front file still hold what was read? A truncation shows as a shorter file, or,
    // once written past the old position again, as other bytes at the start or before the
    // position; either way the content started over and is read again from its start. An
    // unterminated data line stays provisional: the first piece of the new content completes it,
    // as a copy-and-truncate rotation cuts a line the writer then finishes. A writer that does not
    // append may leave a run of NULs before its next bytes.
    void check_content() {
        last_check_ = Clock::now();
        if (front().pipe || mark_.offset() == 0 || mark_.still_holds(front().fd)) return;
        struct stat st{};
        const bool shorter = ::fstat(front().fd, &st) == 0 && uint64_t(st.st_size) < mark_.offset();
        LOG_INFO("File {} was {}; reading it again from the start", path_, shorter ? "truncated" : "rewritten");
        if (::lseek(front().fd, 0, SEEK_SET) != 0) return;
        const bool keep = !buf_.tail().empty() && lines_.tail_is_data(buf_.tail());
        if (!keep) {
            deliver_tail();
            buf_.clear();
        }
        lines_.started_over(keep);
        mark_.reset();
        last_growth_ = Clock::now();
        skip_nuls_ = true;
        nuls_ = 0;
    }

    // How long to wait for a change: until an event (or the recheck), or the next poll without
    // notifications; sooner when an unterminated last line or the front file's quiet time falls
    // due.
    std::chrono::milliseconds next_wait() const {
        using std::chrono::milliseconds;
        milliseconds wait = watch_->notifies() ? opt_.recheck : opt_.poll_interval;
        auto due_in = [&](Clock::duration d) {
            wait = std::min(wait, std::max(std::chrono::ceil<milliseconds>(d), milliseconds(1)));
        };
        if (buf_.has_new_tail()) due_in(last_growth_ + opt_.tail_settle - Clock::now());
        if (held_.size() > 1) due_in(quiet_in());
        if (!replacement_error_.empty() || read_failing_) wait = std::min(wait, opt_.poll_interval);
        return wait;
    }

    std::string path_;
    FileStreamOptions opt_;
    WatchReceiver<bool> stop_rx_;
    std::shared_ptr<StreamStatus> status_;
    PathFiles files_;
    LineBuffer buf_;
    FileLines lines_;
    std::stop_token stop_;
    FileWatch* watch_ = nullptr;  // while run() runs

    // The files the path named, oldest first; the front one is read.
    std::deque<HeldFile> held_;
    ContentMark mark_;  // of the front file
    Clock::time_point opened_at_;
    Clock::time_point last_growth_;
    Clock::time_point last_check_;
    bool check_due_ = false;
    bool eof_seen_ = false;
    bool told_empty_ = false;
    bool read_failing_ = false;
    bool polling_told_ = false;
    std::string polling_note_;             // what the tab says while it polls for want of inotify
    PathFiles::Refusal open_error_;        // why the path cannot be followed (before a file is held)
    PathFiles::Refusal replacement_error_;  // why the file now under the path cannot be
    bool skip_nuls_ = false;
    size_t nuls_ = 0;

    // Where the time of the first pass through the file went, for the debug log.
    struct {
        Clock::duration reading{}, lines{};
    } time_;
};

FileReader::FileReader(std::string path, const ColumnSeparatorConfig& separator, const FileStreamOptions& options,
                       Sender<WorkerMsg> lines, WatchReceiver<bool> stop_signal,
                       std::shared_ptr<SharedSearchSvc> search_svc, std::shared_ptr<StreamStatus> status,
                       PromiseSender<FileHeader> header)
    : task_(std::make_unique<Task>(std::move(path), separator, options, std::move(lines), std::move(stop_signal),
                                   std::move(search_svc), std::move(status), std::move(header))) {}

FileReader::~FileReader() = default;

void FileReader::run(const std::stop_token& runtime_stop) { task_->run(runtime_stop); }

}  // namespace corvane
