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

// While a file is read on without a wait (far ahead of the reader), its content is checked this
// often: a truncation is seen before the file can have grown past the read position again.
constexpr std::chrono::milliseconds kCheckEvery{50};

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
          lines_(separator, opt_, std::move(lines), std::move(search_svc), std::move(header)) {}

    ~Task() {
        for (auto& s : held_) {
            if (s->buf) lines_.forget(*s->buf);
            ::close(s->file.fd);
        }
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
        FileWatch watch(path_, stop_, opt_.recheck, [this](const NameChanges& c) { files_.changes(c); });
        watch_ = &watch;
        files_.look();
        bool all = true;  // every held file is read in the next pass
        while (!lines_.ended() && !stop_.stop_requested()) {
            if (opt_.before_read) opt_.before_read();
            tell_polling();
            adopt();
            tell_missed();
            if (held_.empty()) {
                // Watched until it can be read: created, moved in, made readable.
                if (!wait(watch.notifies() ? opt_.recheck : opt_.poll_interval, all)) break;
                continue;
            }
            read_all(all);
            if (lines_.ended()) break;
            let_go_done();
            if (lines_.ended()) break;
            if (!wait(next_wait(), all)) break;
        }
        watch_ = nullptr;
        if (stop_.stop_requested()) LOG_INFO("Closing file stream");
    }

private:
    // A held file and what was read of it.
    struct Source {
        HeldFile file;
        std::unique_ptr<LineBuffer> buf;        // while there is something to read or keep
        std::optional<uint64_t> provisional;   // its line shown before its end (FileLines)
        ContentMark mark;
        Clock::time_point last_growth;
        Clock::time_point last_check;
        Clock::time_point next_look;  // when an older file is looked at again (gone? quiet?)
        bool woken = true;            // to be read in the next pass
        bool check_due = false;       // its content is checked at the next read
        bool began = false;           // a piece of it was handled
        bool at_end = false;          // the last read found nothing more
        bool skip_nuls = false;
        size_t nuls = 0;
    };

    bool wait(std::chrono::milliseconds timeout, bool& all) {
        FileWatch::Woken w = watch_->wait(timeout);
        if (w.stopped) return false;
        all = w.all || (w.content && w.grown.empty());
        for (auto& s : held_) {
            s->check_due = true;
            if (all || std::find(w.grown.begin(), w.grown.end(), s->file.fd) != w.grown.end()) s->woken = true;
        }
        // The newest is read on every wake: its content is checked, its last line may be due.
        if (!held_.empty()) held_.back()->woken = true;
        return true;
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

    // Files gone before they could be read: the tab says so from now on (the lines cannot come
    // back); the log has said it already.
    void tell_missed() {
        std::vector<std::string> missed = files_.take_missed();
        if (missed.empty()) return;
        missed_note_ = missed.back();
        missed_count_ += missed.size();
        if (missed_count_ > 1) {
            missed_note_ += fmt::format(" ({} files or events missed since the tab was opened)", missed_count_);
        }
        if (open_error_.empty() && replacement_error_.empty() && !read_failing_) status_ok();
    }

    // The files the path named since the last look join the ones held, in order; the newest is
    // the one whose moves concern the name.
    void adopt() {
        std::vector<HeldFile> taken = files_.take();
        for (const HeldFile& f : taken) {
            auto s = std::make_unique<Source>();
            s->file = f;
            s->last_growth = s->last_check = s->next_look = Clock::now();
            watch_->watch_file(f.fd, true);
            if (held_.empty() && !std::exchange(open_error_, {}).empty()) {
                LOG_INFO("File {} can be read now", path_);
                status_ok();
            }
            if (!held_.empty()) {
                LOG_INFO("File {} was replaced; following the new file, and the {} before it while they grow", path_,
                         held_.size());
                // The one before is an older file now: looked at for being gone or quiet.
                held_.back()->next_look = Clock::now() + opt_.tail_settle;
            }
            held_.push_back(std::move(s));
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

    // Nothing fails: the tab says only that it polls, or that lines are missing, when so.
    void status_ok() {
        if (!missed_note_.empty()) {
            status_->file_failing(path_, polling_note_.empty() ? missed_note_ : missed_note_ + "; " + polling_note_);
        } else if (polling_note_.empty()) {
            status_->running(path_);
        } else {
            status_->file_failing(path_, polling_note_);
        }
    }

    bool newest(const Source& s) const { return &s == held_.back().get(); }

    // The buffer of a file, made when it is read.
    LineBuffer& buffer(Source& s) {
        if (!s.buf) s.buf = std::make_unique<LineBuffer>(lines_.max_line(), opt_.read_block_bytes);
        lines_.use(*s.buf, s.provisional);
        return *s.buf;
    }

    // Each held file that may have grown is read to its end as it is now, oldest first. An older
    // file that grew a moment ago is read before a newer one whatever the wake said: a writer that
    // finishes the old file and goes on in the new one may have written both since its event.
    void read_all(bool all) {
        size_t last = 0;
        for (size_t i = 0; i < held_.size(); ++i)
            if (all || held_[i]->woken) last = i;
        const auto now = Clock::now();
        for (size_t i = 0; i < held_.size() && !lines_.ended(); ++i) {
            Source& s = *held_[i];
            const bool recent = i < last && now - s.last_growth < opt_.tail_settle * 10;
            if (!all && !s.woken && !recent) continue;
            s.woken = false;
            const ssize_t n = read_source(s);
            if (lines_.ended()) return;
            if (n < 0) {
                const int err = errno;
                if (!read_failing_) LOG_ERROR("Failed to read file: {}", errno_text(err));
                read_failing_ = true;
                cannot("read", errno_text(err));
                lines_.no_header();  // nothing to wait for
                if (!lines_.flush()) return;
                continue;
            }
            at_end(s);
        }
    }

    // Reads a file from its read position to its end as it is now: large reads while it is ahead,
    // its content checked once per wake (and every kCheckEvery while it stays ahead). 0 at the
    // end, negative on a failure (errno set).
    ssize_t read_source(Source& s) {
        if (std::exchange(s.check_due, false)) check_content(s);
        for (;;) {
            const auto t0 = Clock::now();
            const ssize_t n = read_some(s);
            const auto t1 = Clock::now();
            time_.reading += t1 - t0;
            if (n <= 0) {
                s.at_end = n == 0;
                return n;
            }
            if (std::exchange(read_failing_, false)) status_ok();
            s.last_growth = t1;
            s.at_end = false;
            drain(s);
            lines_.flush();
            time_.lines += Clock::now() - t1;
            if (lines_.ended()) return 0;
            if (Clock::now() - s.last_check >= kCheckEvery) check_content(s);
        }
    }

    // One read at the read position. Bytes of content that started over begin after a run of NULs
    // when the writer does not append: it writes on at its own offset past the truncation, and the
    // file holds a hole up to there. That run is dropped, with a warning, so that it neither shows
    // as a line nor joins the line after it.
    ssize_t read_some(Source& s) {
        LineBuffer& buf = buffer(s);
        const std::span<char> room = buf.room();
        ssize_t n;
        do {
            n = ::read(s.file.fd, room.data(), room.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) n = 0;
        if (n == 0) {
            buf.caught_up();
            return 0;
        }
        if (n < 0) return n;
        s.mark.read(std::string_view(room.data(), size_t(n)));
        size_t skip = 0;
        if (s.skip_nuls) {
            while (skip < size_t(n) && room[skip] == '\0') ++skip;
            s.nuls += skip;
            if (skip < size_t(n)) {
                s.skip_nuls = false;
                if (s.nuls > 0) {
                    LOG_WARN("Dropped {} NUL bytes at the start of the rewritten file {} (a writer that does not "
                             "append wrote on at its old offset)",
                             s.nuls, path_);
                }
                if (skip > 0) std::memmove(room.data(), room.data() + skip, size_t(n) - skip);
            }
        }
        buf.commit(size_t(n) - skip);
        return n;
    }

    void drain(Source& s) {
        Piece p;
        LineBuffer& buf = buffer(s);
        while (!lines_.ended() && buf.next(p)) {
            begin(s);
            lines_.handle(p, false);
        }
    }

    // The first piece of a file after the first: its content starts from its start (a header there
    // is skipped).
    void begin(Source& s) {
        if (std::exchange(s.began, true)) return;
        if (started_) lines_.started_over(false);
        started_ = true;
    }

    // At the end of what a file holds now.
    void at_end(Source& s) {
        const bool first = !eof_seen_;
        if (first) {
            LOG_INFO("EOF after {} ms", to_ms(Clock::now() - opened_at_));
            LOG_DEBUG("{} lines; reading {} ms, lines {} ms (waiting for room in the queue {} ms)",
                      lines_.lines_queued(), to_ms(time_.reading), to_ms(time_.lines), to_ms(lines_.waited()));
        }
        LineBuffer* buf = s.buf.get();
        // Only the newest file's unfinished line is shown before its end: an older one's writer
        // may finish it whenever it likes, and a line of another file may have come in between.
        if (buf && newest(s) && tail_settled(s, first)) show_tail(s);
        if ((!buf || !buf->has_new_tail()) && &s == held_.front().get()) lines_.settle_phase();
        eof_seen_ = true;
        lines_.at_end_of_file();
        if (!lines_.flush()) return;
        if (!told_empty_ && held_.size() == 1 && lines_.lines_queued() == 0 && (!buf || !buf->has_new_tail()) &&
            !lines_.in_header()) {
            // An empty tab that is not loading: it says so (once).
            status_->ended_without_lines();
            told_empty_ = true;
        }
        // An older file read to its end keeps no buffer while it has nothing of a line.
        if (buf && !newest(s) && buf->tail().empty() && !s.provisional) {
            lines_.forget(*buf);
            s.buf.reset();
        }
    }

    // The unterminated last line may be shown, provisionally (its rest replaces it whenever it
    // comes): the file stopped growing a while ago.
    bool tail_settled(const Source& s, bool first_end) const {
        if (!s.buf || !s.buf->has_new_tail()) return false;
        if (Clock::now() - s.last_growth >= opt_.tail_settle) return true;
        return first_end && quiet_by_mtime(s) <= Clock::duration::zero();
    }

    // How long until a file's last write is `quiet` ago (zero or less: it is); the maximum when
    // that cannot be told.
    Clock::duration quiet_by_mtime(const Source& s, std::chrono::milliseconds quiet) const {
        struct stat st{};
        if (::fstat(s.file.fd, &st) != 0) return Clock::duration::max();
        const auto mtime = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        return std::chrono::duration_cast<Clock::duration>(quiet - (std::chrono::system_clock::now() - mtime));
    }
    Clock::duration quiet_by_mtime(const Source& s) const { return quiet_by_mtime(s, opt_.tail_settle); }

    // The older files that are done with are let go: gone from disk, read to their end and quiet
    // for the settle time; or quiet for `let_go` (an empty one for ten settle times) while the path
    // names another. Looked at when due, not on every wake.
    void let_go_done() {
        const auto now = Clock::now();
        for (size_t i = 0; i + 1 < held_.size();) {
            Source& s = *held_[i];
            if (now < s.next_look || !s.at_end) {
                ++i;
                continue;
            }
            struct stat st{};
            const bool known = ::fstat(s.file.fd, &st) == 0;
            const auto quiet_for = [&](std::chrono::milliseconds d) {
                return now - s.last_growth >= d && quiet_by_mtime(s, d) <= Clock::duration::zero();
            };
            const bool gone = known && S_ISREG(st.st_mode) && st.st_nlink == 0;
            const bool empty = known && S_ISREG(st.st_mode) && st.st_size == 0;
            const bool done = (gone && quiet_for(opt_.tail_settle)) || quiet_for(opt_.let_go) ||
                              (empty && quiet_for(opt_.tail_settle * 10));
            if (!done) {
                // Looked at again once it may be: a settle time on while it may be gone, or grows.
                s.next_look = now + std::max<Clock::duration>(opt_.tail_settle, std::chrono::milliseconds(200));
                ++i;
                continue;
            }
            // A write that came after the end was read: not quiet after all.
            if (read_source(s) != 0 || lines_.ended()) return;
            if (s.last_growth > now) {
                ++i;
                continue;
            }
            let_go(i);
        }
    }

    // An older file is done with: its unterminated last line stands as it is; no byte of another
    // file joins it.
    void let_go(size_t i) {
        Source& s = *held_[i];
        if (s.buf) {
            lines_.use(*s.buf, s.provisional);
            Piece p;
            if (s.buf->take_tail(p)) {
                begin(s);
                lines_.handle(p, false);
            }
            lines_.forget(*s.buf);
        }
        watch_->unwatch_file(s.file.fd);
        ::close(s.file.fd);
        files_.released(s.file.id);
        LOG_DEBUG("A file that {} named before is read to its end and let go; {} files are held", path_,
                  held_.size() - 1);
        held_.erase(held_.begin() + ptrdiff_t(i));
        lines_.flush();
    }

    // The unterminated last line of a quiet file, shown until its end arrives. A header's lines
    // are not data: they are taken as they are.
    void show_tail(Source& s) {
        LineBuffer& buf = buffer(s);
        Piece p;
        if (!lines_.tail_is_data(buf.tail())) {
            if (buf.take_tail(p)) {
                begin(s);
                lines_.handle(p, false);
            }
        } else if (buf.take_provisional(p)) {
            begin(s);
            lines_.handle(p, true);
        }
    }

    // Does a file still hold what was read? A truncation shows as a shorter file, or, once written
    // past the old position again, as other bytes at the start or before the position; either way
    // the content started over and is read again from its start. An unterminated data line stays
    // provisional: the first piece of the new content completes it, as a copy-and-truncate
    // rotation cuts a line the writer then finishes. A writer that does not append may leave a run
    // of NULs before its next bytes.
    void check_content(Source& s) {
        s.last_check = Clock::now();
        if (s.file.pipe || s.mark.offset() == 0 || s.mark.still_holds(s.file.fd)) return;
        struct stat st{};
        const bool shorter = ::fstat(s.file.fd, &st) == 0 && uint64_t(st.st_size) < s.mark.offset();
        LOG_INFO("File {} was {}; reading it again from the start", path_, shorter ? "truncated" : "rewritten");
        if (::lseek(s.file.fd, 0, SEEK_SET) != 0) return;
        LineBuffer& buf = buffer(s);
        const bool keep = !buf.tail().empty() && lines_.tail_is_data(buf.tail());
        if (!keep) {
            Piece p;
            if (buf.take_tail(p)) {
                begin(s);
                lines_.handle(p, false);
            }
            buf.clear();
        }
        lines_.started_over(keep);
        s.mark.reset();
        s.last_growth = Clock::now();
        s.skip_nuls = true;
        s.nuls = 0;
    }

    // How long to wait for a change: until an event (or the recheck), or the next poll without
    // notifications; sooner when the newest file's unterminated last line, or an older file's
    // look, falls due.
    std::chrono::milliseconds next_wait() const {
        using std::chrono::milliseconds;
        milliseconds wait = watch_->notifies() ? opt_.recheck : opt_.poll_interval;
        const auto now = Clock::now();
        auto due_in = [&](Clock::duration d) {
            wait = std::min(wait, std::max(std::chrono::ceil<milliseconds>(d), milliseconds(1)));
        };
        const Source& last = *held_.back();
        if (last.buf && last.buf->has_new_tail()) due_in(last.last_growth + opt_.tail_settle - now);
        for (size_t i = 0; i + 1 < held_.size(); ++i) due_in(held_[i]->next_look - now);
        if (!replacement_error_.empty() || read_failing_) wait = std::min(wait, opt_.poll_interval);
        return wait;
    }

    std::string path_;
    FileStreamOptions opt_;
    WatchReceiver<bool> stop_rx_;
    std::shared_ptr<StreamStatus> status_;
    PathFiles files_;
    FileLines lines_;
    std::stop_token stop_;
    FileWatch* watch_ = nullptr;  // while run() runs

    // The files the path named, oldest first; the last is the newest.
    std::deque<std::unique_ptr<Source>> held_;
    Clock::time_point opened_at_;
    bool started_ = false;  // a piece of some file was handled
    bool eof_seen_ = false;
    bool told_empty_ = false;
    bool read_failing_ = false;
    bool polling_told_ = false;
    std::string polling_note_;             // what the tab says while it polls for want of inotify
    std::string missed_note_;              // what the tab says once lines are known to be missing
    size_t missed_count_ = 0;
    PathFiles::Refusal open_error_;        // why the path cannot be followed (before a file is held)
    PathFiles::Refusal replacement_error_;  // why the file now under the path cannot be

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
