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
#include "core/text/saved_data_line.hpp"
#include "core/sources/saved_file_metadata.hpp"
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
namespace sfm = saved_file_metadata;
namespace sdl = saved_data_line;

// Messages handed to the queue at once; also sent at the end of every block read.
constexpr size_t kBatch = 1024;
// Timestamps that do not parse are logged this often per file, then only counted.
constexpr int kTimestampWarnings = 10;
// A header is given up once its text grows past what the decoder would accept anyway (blank
// lines and blanks around the base64 are allowed some room).
constexpr size_t kMaxHeaderCollect = sfm::kMaxHeaderTextBytes + 4096;

// A saved file's data line holds a received line and a value per column, each at most as long as
// a received line once repaired or escaped (invalid bytes became three-byte replacement
// characters; escaping at most doubles a value): up to three times the line limit per column, and
// once more for the separators. However many columns the header names, the limit stays at most
// this many times the line limit.
constexpr size_t kMaxSavedLineFactor = 64;

size_t saved_line_limit(size_t max_line, size_t columns) {
    return max_line * std::min(3 * columns + 1, kMaxSavedLineFactor);
}

std::string errno_text(int err) { return std::strerror(err); }

// Whether the bytes are not UTF-8 and must be repaired (ill-formed bytes become U+FFFD).
bool needs_repair(std::string_view bytes) {
    const size_t i = utf8::ascii_prefix(bytes);
    return i != bytes.size() && !utf8::is_valid(bytes.substr(i));
}

// One piece of a line: a whole line without its line end, or a part of a line cut at the length
// limit. `continuation`: it continues the line of the previous piece. `replaces`: it starts where
// the provisional piece handed out before it started, and holds all of it (see take_provisional).
struct Piece {
    std::string_view text;
    bool continuation = false;
    bool replaces = false;
};

// Splits the bytes of a file into pieces. Holds at most one unterminated line (at most the limit),
// so it reads into a block of limit + block bytes. Queued lines point into the block they were read
// into (WorkerMsg::FileLine), so bytes handed out are never written again while a message may
// refer to them, on any path (reading on, content that starts over, a full block): reads go after
// them, and a block is filled from its start again only once its references are all gone. Once a
// block is full, the unfinished rest moves into a new block and the old one lives on while
// messages refer to it. A limit raised later (the data lines of a saved file) makes the block grow
// only while a line that long is being read.
class LineBuffer {
public:
    LineBuffer(size_t max_line, size_t block)
        : max_(std::max<size_t>(max_line, 4)),
          block_(std::max<size_t>(block, 1)),
          base_cap_(max_ + block_ + 1),
          cap_(base_cap_),
          buf_(TextBlock::make(cap_)) {}
    ~LineBuffer() {
        buf_->release_refs(1);
        drop_spares();
    }
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    // Lines longer than this are cut from the next piece on.
    void set_max_line(size_t max_line) { max_ = std::max<size_t>(max_line, 4); }

    // One read: the bytes read, 0 at the end of the file (or nothing to read now), -1 on error with
    // errno set. Call only after next() has returned false, and after account().
    ssize_t fill(int fd) {
        if (cap_ - end_ < block_) compact();
        // An unfinished line longer than the block holds (at most max_, or next() would have cut it).
        if (cap_ - end_ < block_) {
            const size_t need = end_ - begin_ + block_ + 1;
            move_to(std::max(need, std::min(cap_ * 2, max_ + block_ + 1)));
        }
        ssize_t n;
        do {
            n = ::read(fd, buf_->data() + end_, cap_ - end_);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) n = 0;
        if (n > 0) end_ += size_t(n);
        if (n == 0) drop_spares();  // caught up: a file followed at rest holds one block
        return n;
    }

    // The next complete piece, if any. Valid until the next call of any member.
    bool next(Piece& out) {
        for (;;) {
            if (scan_ < end_) {
                const void* nl = std::memchr(buf_->data() + scan_, '\n', end_ - scan_);
                if (nl != nullptr) {
                    const size_t p = size_t(static_cast<const char*>(nl) - buf_->data());
                    if (p - begin_ > max_) return cut(out);
                    size_t len = p - begin_;
                    if (len > 0 && buf_->data()[p - 1] == '\r') --len;
                    const bool cont = std::exchange(continuing_, false);
                    const std::string_view text(buf_->data() + begin_, len);
                    begin_ = scan_ = p + 1;
                    const bool replaces = std::exchange(provisional_, 0) != 0;
                    if (cont && text.empty() && !replaces) continue;  // a cut line that ended right at the limit
                    out = {text, cont, replaces};
                    return true;
                }
                scan_ = end_;
            }
            if (end_ - begin_ > max_) return cut(out);
            return false;
        }
    }

    // The bytes after the last line end.
    std::string_view tail() const { return {buf_->data() + begin_, end_ - begin_}; }
    // Bytes after the last line end that no piece has handed out yet.
    bool has_new_tail() const { return end_ - begin_ > provisional_; }

    // A message's reference to the block of `piece` (which must come from this buffer): taken now,
    // counted in the block by the next account().
    WorkerMsg line_message(std::string_view piece, FieldsRef extras, std::optional<Timestamp> ts) {
        ++unaccounted_;
        const size_t offset = piece.empty() ? 0 : size_t(piece.data() - buf_->data());
        return WorkerMsg::file_line(TextBlockRef::adopt(buf_), offset, piece.size(), std::move(extras), ts);
    }
    // Adds the references of the messages made since the last call to the block: before any of
    // them may be let go of, and before the block is left.
    void account() {
        if (unaccounted_ > 0) buf_->add_refs(std::exchange(unaccounted_, 0));
    }

    // Hands the unterminated tail over as a piece of its own, for good: bytes that follow start a
    // new line. False when there is nothing new (a provisional piece that stays as it is).
    bool take_tail(Piece& out) {
        const size_t handed = std::exchange(provisional_, 0);
        std::string_view t = tail();
        if (t.size() <= handed) {
            begin_ = scan_ = end_;
            continuing_ = false;
            return false;
        }
        if (t.back() == '\r') t.remove_suffix(1);
        out = {t, std::exchange(continuing_, false), handed != 0};
        begin_ = scan_ = end_;
        return true;
    }

    // Hands the unterminated tail over provisionally: it stays the start of the line being read,
    // and the next piece from the same start (the whole line once its end arrives, a cut at the
    // limit, or a longer provisional tail) says that it replaces this one. False when nothing
    // new is there to show (no bytes since the last hand-over, or only a carriage return).
    bool take_provisional(Piece& out) {
        if (!has_new_tail()) return false;
        std::string_view t = tail();
        if (t.back() == '\r') t.remove_suffix(1);
        if (t.empty()) return false;
        out = {t, continuing_, provisional_ != 0};
        provisional_ = end_ - begin_;
        scan_ = end_;
        return true;
    }

    // Drops the bytes not handed out, for content that starts over. Queued lines may still point
    // anywhere before end_: the next read goes after them, and the block is only filled from its
    // start again once they are gone (compact()).
    void clear() {
        begin_ = scan_ = end_;
        continuing_ = false;
        provisional_ = 0;
    }

private:
    bool cut(Piece& out) {
        const std::string_view rest(buf_->data() + begin_, end_ - begin_);
        const size_t n = utf8::boundary_at_or_before(rest, max_);
        out = {rest.substr(0, n), std::exchange(continuing_, true), std::exchange(provisional_, 0) != 0};
        begin_ += n;
        scan_ = std::max(scan_, begin_);
        return true;
    }

    void compact() {
        if (begin_ == 0) return;
        account();
        const size_t rest = end_ - begin_;
        if (buf_->use_count() > 1 || (cap_ > base_cap_ && rest + block_ < base_cap_)) {
            // Queued lines still point into it, or a long line has passed: the rest goes into a
            // new block of the usual size.
            move_to(std::max(base_cap_, rest + block_ + 1));
        } else {
            std::memmove(buf_->data(), buf_->data() + begin_, rest);
            end_ = rest;
            scan_ -= begin_;
            begin_ = 0;
        }
    }

    // Moves the bytes not handed out into a new block of `capacity` bytes.
    void move_to(size_t capacity) {
        account();
        const size_t rest = end_ - begin_;
        TextBlock* fresh = nullptr;
        if (capacity == base_cap_) {
            // A block of the usual size whose lines are all gone is filled again: its memory is
            // at hand, where a new one would be fresh pages to fault in for every read.
            auto it = std::find_if(spares_.begin(), spares_.end(), [](const TextBlock* b) { return b->use_count() == 1; });
            if (it != spares_.end()) {
                fresh = *it;
                spares_.erase(it);
            }
        }
        if (fresh == nullptr) fresh = TextBlock::make(capacity);
        std::memcpy(fresh->data(), buf_->data() + begin_, rest);
        if (cap_ == base_cap_ && spares_.size() < kSpares) {
            spares_.push_back(buf_);  // keeps its reference, to know when its lines are gone
        } else {
            buf_->release_refs(1);
        }
        buf_ = fresh;
        cap_ = capacity;
        end_ = rest;
        scan_ -= begin_;
        begin_ = 0;
    }

    void drop_spares() {
        for (TextBlock* b : spares_) b->release_refs(1);
        spares_.clear();
    }

    // Blocks of the usual size left behind, kept for reuse while the file is read on.
    static constexpr size_t kSpares = 16;
    std::vector<TextBlock*> spares_;
    size_t max_;
    size_t block_;
    size_t base_cap_;  // the block for lines of the first limit
    size_t cap_;
    TextBlock* buf_;  // one reference of its own
    uint32_t unaccounted_ = 0;
    size_t begin_ = 0;  // first byte not handed out
    size_t end_ = 0;    // end of the bytes read
    size_t scan_ = 0;   // no line end in [begin_, scan_)
    bool continuing_ = false;
    // Bytes from begin_ handed out provisionally (take_provisional); 0: none.
    size_t provisional_ = 0;
};

struct HeaderResult {
    std::optional<std::vector<SavedColumnMetadata>> columns;
    std::optional<std::vector<uint64_t>> bookmarks;
};

std::string facet_listing(const std::set<std::string>& names) {
    std::string out = "{";
    bool first = true;
    for (const auto& n : names) {
        if (!first) out += ", ";
        first = false;
        out += fmt::format("\"{}\"", n);
    }
    out += "}";
    return out;
}

// The file's reading task.
class FileReader {
public:
    FileReader(std::string path, const ColumnSeparatorConfig& separator, const FileStreamOptions& options,
               Sender<WorkerMsg> tx, WatchReceiver<bool> stop_rx, std::shared_ptr<SharedSearchSvc> svc,
               std::shared_ptr<StreamStatus> status, PromiseSender<HeaderResult> header_tx)
        : path_(std::move(path)),
          sep_(separator.as_string()),
          opt_(options),
          tx_(std::move(tx)),
          stop_rx_(std::move(stop_rx)),
          svc_(std::move(svc)),
          status_(std::move(status)),
          header_tx_(std::move(header_tx)),
          buf_(options.max_line_bytes, options.read_block_bytes) {}

    ~FileReader() {
        if (fd_ >= 0) ::close(fd_);
        buf_.account();
        batch_.clear();
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    void run(const std::stop_token& runtime_stop) {
        LinkedStop stop(runtime_stop, stop_rx_.stop_token());
        stop_ = stop.token();
        LOG_INFO("Starting file stream");
        if (!open_file()) return;  // releases the header sender: the caller stops waiting at once
        opened_at_ = last_growth_ = Clock::now();
        while (!ended_ && !stop_.stop_requested()) {
            const auto t0 = Clock::now();
            const ssize_t n = buf_.fill(fd_);
            const auto t1 = Clock::now();
            time_.reading += t1 - t0;
            if (n > 0) {
                if (std::exchange(read_failing_, false)) status_->running(path_);
                offset_ += n;
                last_growth_ = t1;
                drain();
                flush();
                time_.lines += Clock::now() - t1;
                continue;
            }
            if (n < 0) {
                const int err = errno;
                if (!read_failing_) LOG_ERROR("Failed to read file: {}", errno_text(err));
                read_failing_ = true;
                cannot("read", err);
                send_header({});  // nothing to wait for
            } else {
                at_end();
            }
            if (!flush()) break;
            if (!sleep_for(opt_.poll_interval, stop_)) break;
        }
        if (stop_.stop_requested()) LOG_INFO("Closing file stream");
    }

private:
    enum class Phase {
        First,       // the first line decides: header or plain
        Header,      // collecting the metadata lines
        Data,        // data lines
        Restart,     // the first line of rewritten content: a header there is skipped
        SkipHeader,  // dropping a header of rewritten content
    };

    bool open_file() {
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            const int err = errno;
            LOG_ERROR("Failed to open file {}: {}", path_, errno_text(err));
            cannot("open", err);
            return false;
        }
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            LOG_ERROR("Failed to open file {}: {}", path_, errno_text(EISDIR));
            cannot("open", EISDIR);
            ::close(fd);
            return false;
        }
        fd_ = fd;
        return true;
    }

    // The tab tells why the file cannot be read ("open" or "read"), until it can again.
    void cannot(const char* what, int err) {
        status_->file_failing(path_, fmt::format("Could not {} {}: {}", what, path_, errno_text(err)));
    }

    void drain() {
        Piece p;
        while (!ended_ && buf_.next(p)) handle(p, false);
    }

    // A piece into its phase. `provisional`: the line has no end yet, and a later piece may
    // replace it; one that does is queued behind WorkerMsg::ReplaceLast, so the tab shows the line
    // once, whole.
    void handle(const Piece& p, bool provisional) {
        replacing_ = p.replaces && provisional_queued_;
        provisional_queued_ = false;
        const size_t before = time_.count;
        handle_piece(p);
        replacing_ = false;
        provisional_queued_ = provisional && time_.count != before;
    }

    // At the end of what the file holds now.
    void at_end() {
        const bool first = !eof_seen_;
        if (first) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opened_at_).count();
            LOG_INFO("EOF after {} ms", ms);
            LOG_DEBUG("{} lines; reading {} ms, lines {} ms (waiting for room in the queue {} ms)", time_.count,
                      to_ms(time_.reading), to_ms(time_.lines), to_ms(time_.waiting));
        }
        if (tail_settled(first)) show_tail();
        if (!buf_.has_new_tail()) settle_phase();
        eof_seen_ = true;
        if (!flush()) return;
        if (time_.count == 0 && !buf_.has_new_tail() && phase_ != Phase::Header) {
            // An empty tab that is not loading: it says so (once).
            status_->ended_without_lines();
        }
        check_rewritten();
    }

    // The unterminated last line may be delivered: the file stopped growing a while ago.
    bool tail_settled(bool first_end) const {
        if (!buf_.has_new_tail()) return false;
        if (Clock::now() - last_growth_ >= opt_.tail_settle) return true;
        if (!first_end) return false;
        struct stat st{};
        if (::fstat(fd_, &st) != 0) return false;
        const auto mtime = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        return std::chrono::system_clock::now() - mtime >= opt_.tail_settle;
    }

    // The unterminated last line for good: the content it belongs to ends here.
    void deliver_tail() {
        Piece p;
        if (buf_.take_tail(p)) handle(p, false);
    }

    // The unterminated last line of a quiet file, shown until its end arrives. A header's lines
    // are not data: they are taken as they are.
    void show_tail() {
        const bool data = phase_ == Phase::Data || ((phase_ == Phase::First || phase_ == Phase::Restart) &&
                                                    !buf_.tail().starts_with(sfm::kHeaderMarker));
        Piece p;
        if (!data) {
            deliver_tail();
        } else if (buf_.take_provisional(p)) {
            handle(p, true);
        }
    }

    // Ends the phases that the end of the file ends.
    void settle_phase() {
        switch (phase_) {
            case Phase::First:
                // An empty file: whatever comes later are data lines.
                send_header({});
                phase_ = Phase::Data;
                break;
            case Phase::Header: finish_header(); break;
            case Phase::SkipHeader:
            case Phase::Restart: phase_ = Phase::Data; break;
            case Phase::Data: break;
        }
    }

    // Truncated: read again from the start. Replaced under its path (rotation): follow the new file
    // once the old one is read to its end.
    void check_rewritten() {
        struct stat st{};
        if (::fstat(fd_, &st) != 0) return;
        if (S_ISREG(st.st_mode) && st.st_size < offset_) {
            LOG_INFO("File {} was truncated; reading it again from the start", path_);
            if (::lseek(fd_, 0, SEEK_SET) != 0) return;
            restart();
            return;
        }
        // Gone (the open file is all there is), or still the file being read.
        struct stat now{};
        if (::stat(path_.c_str(), &now) != 0 || (now.st_dev == st.st_dev && now.st_ino == st.st_ino)) {
            if (std::exchange(replacement_error_, 0) != 0) status_->running(path_);
            return;
        }
        // A new file that cannot be opened is tried again at the next end of the file; meanwhile
        // the old one is read on, and the tab says why (a name gone for a moment, as in a rotation,
        // is no failure).
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            const int err = errno;
            if (err != ENOENT) replacement_failing(err);
            return;
        }
        struct stat nst{};
        if (::fstat(fd, &nst) != 0 || S_ISDIR(nst.st_mode)) {
            ::close(fd);
            replacement_failing(EISDIR);
            return;
        }
        if (std::exchange(replacement_error_, 0) != 0) status_->running(path_);
        // Whatever reached the old file since its end was seen.
        for (int i = 0; i < 1'000'000 && !ended_; ++i) {
            const ssize_t n = buf_.fill(fd_);
            if (n <= 0) break;
            drain();
        }
        LOG_INFO("File {} was replaced; following the new file", path_);
        ::close(fd_);
        fd_ = fd;
        restart();
    }

    void replacement_failing(int err) {
        if (std::exchange(replacement_error_, err) != err) {
            LOG_WARN("Failed to open file {} that replaced the one being read: {}", path_, errno_text(err));
        }
        cannot("open", err);
    }

    // Starts over on new content at offset 0. What was read of the old content is delivered.
    void restart() {
        deliver_tail();
        settle_phase();
        buf_.clear();
        provisional_queued_ = false;
        offset_ = 0;
        last_growth_ = Clock::now();
        drop_rest_ = false;
        phase_ = Phase::Restart;
    }

    void handle_piece(const Piece& p) {
        if (p.continuation && drop_rest_) return;
        drop_rest_ = false;
        switch (phase_) {
            case Phase::First:
                if (!p.continuation && p.text.starts_with(sfm::kHeaderMarker)) {
                    phase_ = Phase::Header;
                    escaped_ = sdl::marks_escaped(p.text, sfm::kHeaderMarker);
                    drop_rest_ = true;
                    return;
                }
                phase_ = Phase::Data;
                send_header({});
                if (!p.text.empty()) queue_bytes(p.text, {}, std::nullopt);
                return;
            case Phase::Header:
                if (!p.continuation && p.text.starts_with(sfm::kEndMarker)) {
                    finish_header();
                    drop_rest_ = true;
                    return;
                }
                collect_header(p);
                return;
            case Phase::SkipHeader:
                if (!p.continuation && p.text.starts_with(sfm::kEndMarker)) {
                    phase_ = Phase::Data;
                    drop_rest_ = true;
                }
                return;
            case Phase::Restart:
                if (!p.continuation && p.text.starts_with(sfm::kHeaderMarker)) {
                    LOG_INFO("Skipping the header of the rewritten file");
                    // The columns stay; how the new lines are written is the new header's.
                    escaped_ = sdl::marks_escaped(p.text, sfm::kHeaderMarker);
                    phase_ = Phase::SkipHeader;
                    drop_rest_ = true;
                    return;
                }
                phase_ = Phase::Data;
                data_line(p);
                return;
            case Phase::Data: data_line(p); return;
        }
    }

    void collect_header(const Piece& p) {
        if (header_overflow_) return;
        const bool newline = !p.continuation && header_lines_ > 0;
        if (!p.continuation) ++header_lines_;
        if (header_text_.size() + p.text.size() + 1 > kMaxHeaderCollect) {
            header_overflow_ = true;
            std::string().swap(header_text_);
            return;
        }
        if (newline) header_text_ += '\n';
        header_text_.append(p.text);
    }

    void finish_header() {
        phase_ = Phase::Data;
        std::string text = std::exchange(header_text_, {});
        if (header_overflow_) {
            LOG_WARN("Failed to decode base64 metadata: the metadata is larger than {} bytes; reading the file as "
                     "plain lines",
                     sfm::kMaxHeaderTextBytes);
            send_header({});
            return;
        }
        auto m = sfm::decode_header_text(text);
        if (!m) {
            LOG_WARN("{}: {}; reading the file as plain lines", m.error().warning(), m.error().cause.message);
            send_header({});
            return;
        }
        if (m->columns.empty()) {
            // No column to put a line's text in: every line would arrive empty.
            LOG_WARN("The saved file names no columns; reading the file as plain lines");
            send_header({});
            return;
        }
        columns_ = std::move(m->columns);
        buf_.set_max_line(saved_line_limit(opt_.max_line_bytes, columns_->size()));
        has_extracted_ = std::any_of(columns_->begin(), columns_->end(), [](const SavedColumnMetadata& c) {
            return c.ty.is_custom() && c.is_extracted;
        });
        if (m->column_separator) sep_ = m->column_separator->as_string();
        only_content_ = columns_->size() == 1 && (*columns_)[0].ty.kind == LogColumn::Kind::Content;

        std::set<std::string> facets;
        for (const auto& c : *columns_) {
            if (c.ty.is_custom() && c.is_facet) facets.insert(c.ty.name);
        }
        if (!facets.empty()) {
            LOG_INFO("Initializing facets for columns: {}", facet_listing(facets));
            if (auto r = tx_.send(WorkerMsg::initialize_facets(std::move(facets)), stop_); !r) {
                LOG_ERROR("Could not send InitializeFacets: {}", r.error().message);
            }
        }
        if (m->searches && !m->searches->empty()) restore_searches(*m->searches);
        send_header(HeaderResult{columns_, std::move(m->bookmarks)});
    }

    // The file's searches take the place of the tab's starting ones before any line is queued.
    void restore_searches(const std::vector<SavedSearch>& saved) {
        LOG_INFO("Restoring {} searches from saved log file", saved.size());
        TabSender sender;
        {
            auto svc = svc_->write();
            svc->drop_all_searches();
            sender = svc->sender();
        }
        for (const auto& s : saved) {
            if (auto r = sender.add_search(Search::from(s)); !r) LOG_ERROR("Failed to add saved search: {}", r.error().message);
        }
    }

    void data_line(const Piece& p) {
        if (p.continuation) {
            // The rest of a cut line, right behind its start.
            queue_bytes(p.text, {}, columns_ ? last_line_ts_ : std::nullopt);
            return;
        }
        if (eof_seen_ && p.text.empty()) return;
        if (!columns_) {
            queue_bytes(p.text, {}, std::nullopt);
            return;
        }
        if (only_content_ && !escaped_) {
            last_line_ts_.reset();
            queue_bytes(p.text, {}, std::nullopt);
            return;
        }
        if (!needs_repair(p.text)) {
            map_columns(p.text, true);
            return;
        }
        const std::string text = utf8::repair(p.text);
        map_columns(text, false);
    }

    // Queues a line as read: left in its block when it is UTF-8, else repaired.
    void queue_bytes(std::string_view bytes, FieldsRef extras, std::optional<Timestamp> ts) {
        if (needs_repair(bytes)) {
            queue(WorkerMsg::log_line(utf8::repair(bytes), std::move(extras), ts));
        } else {
            queue(buf_.line_message(bytes, std::move(extras), ts));
        }
    }

    // Splits a saved data line into its saved columns and queues it. `in_block`: the line is a
    // piece of the read block (else a repaired copy).
    void map_columns(std::string_view line, bool in_block) {
        std::string_view content;
        std::string unescaped_content;
        bool content_unescaped = false;
        std::optional<Timestamp> ts;
        Json extras;
        Json came_with;  // the values of the columns that are not extracted, when some are
        bool any_extracted = false;
        sdl::Splitter parts(line, sep_, escaped_);
        const size_t n = columns_->size();
        for (size_t i = 0; i < n; ++i) {
            std::string_view part;
            size_t start = 0;
            if (!parts.next(part, start)) break;
            const LogColumn& ty = (*columns_)[i].ty;
            switch (ty.kind) {
                case LogColumn::Kind::Timestamp: {
                    if (part.empty()) break;  // what the writer leaves for a line without timestamp
                    std::string text;
                    if (escaped_ && part.find('\\') != std::string_view::npos) {
                        text = sdl::unescape(part);
                        part = text;
                    }
                    if (auto t = file_log_stream::parse_saved_timestamp(part)) {
                        ts = t;
                    } else {
                        warn_timestamp(part);
                    }
                    break;
                }
                case LogColumn::Kind::Content:
                    // The last column keeps the separators inside the content.
                    content = i + 1 == n ? line.substr(start) : part;
                    content_unescaped = escaped_ && content.find('\\') != std::string_view::npos;
                    if (content_unescaped) unescaped_content = sdl::unescape(content);
                    break;
                case LogColumn::Kind::Custom:
                    // Empty: no value; an escaped "\e": an empty one.
                    if (!part.empty()) {
                        if (!extras.is_object()) extras = Json::object();
                        Json& value = extras[ty.name] = escaped_ ? sdl::unescape(part) : std::string(part);
                        if ((*columns_)[i].is_extracted) {
                            any_extracted = true;
                        } else if (has_extracted_) {
                            if (!came_with.is_object()) came_with = Json::object();
                            came_with[ty.name] = value;
                        }
                    }
                    break;
                case LogColumn::Kind::Line:
                case LogColumn::Kind::Matches:
                case LogColumn::Kind::Actions: break;
            }
        }
        last_line_ts_ = ts;
        FieldsRef fields;
        if (any_extracted) {
            fields = FieldSet::make_extracted(std::move(extras), came_with_set(std::move(came_with)));
        } else if (extras.is_object()) {
            fields = FieldSet::make(std::move(extras));
        }
        if (content_unescaped) {
            queue(WorkerMsg::log_line(std::move(unescaped_content), std::move(fields), ts));
        } else if (in_block) {
            queue(buf_.line_message(content, std::move(fields), ts));
        } else {
            queue(WorkerMsg::log_line(std::string(content), std::move(fields), ts));
        }
    }

    // The fields a data line came with beside its extracted values: shared with the lines before
    // that came with the same (mostly those of one container).
    const FieldSet& came_with_set(Json value) {
        if (!value.is_object()) return *FieldSet::empty();
        if (!last_came_with_ || last_came_with_->value() != value) last_came_with_ = FieldSet::make(std::move(value));
        return *last_came_with_;
    }

    void warn_timestamp(std::string_view part) {
        if (timestamp_warnings_ < kTimestampWarnings) {
            LOG_WARN("Failed to parse timestamp: {}", part.substr(0, utf8::boundary_at_or_before(part, 200)));
        } else if (timestamp_warnings_ == kTimestampWarnings) {
            LOG_WARN("Further timestamps of this file that do not parse are not logged");
        }
        ++timestamp_warnings_;
    }

    void queue(WorkerMsg m) {
        if (std::exchange(replacing_, false)) batch_.push_back(WorkerMsg::replace_last());
        ++time_.count;
        batch_.push_back(std::move(m));
        if (batch_.size() >= kBatch) flush();
    }

    // Hands the batch to the queue, waiting for room. False once the task is to end: the tab was
    // closed, or the processing task is gone (nothing can reach the tab any more).
    bool flush() {
        buf_.account();
        if (!ended_ && stop_.stop_requested()) ended_ = true;  // nothing more reaches a closed tab
        if (ended_) return false;
        if (batch_.empty()) return true;
        const auto t0 = Clock::now();
        auto r = tx_.send_batch(std::span<WorkerMsg>(batch_), stop_);
        time_.waiting += Clock::now() - t0;
        const size_t want = batch_.size();
        batch_.clear();
        if (!r) {
            // The tab was closed: its processing task may end before this task sees the stop.
            if (stop_.stop_requested()) {
                LOG_DEBUG("Could not send data: {}", r.error().message);
            } else {
                LOG_ERROR("Could not send data: {}", r.error().message);
            }
            ended_ = true;
            return false;
        }
        if (*r < want) {
            ended_ = true;
            return false;
        }
        return true;
    }

    void send_header(HeaderResult h) { (void)header_tx_.deliver(std::move(h)); }

    std::string path_;
    std::string sep_;
    FileStreamOptions opt_;
    Sender<WorkerMsg> tx_;
    WatchReceiver<bool> stop_rx_;
    std::shared_ptr<SharedSearchSvc> svc_;
    std::shared_ptr<StreamStatus> status_;
    PromiseSender<HeaderResult> header_tx_;
    std::stop_token stop_;

    int fd_ = -1;
    off_t offset_ = 0;
    LineBuffer buf_;
    Clock::time_point opened_at_;
    Clock::time_point last_growth_;
    Phase phase_ = Phase::First;
    bool eof_seen_ = false;
    bool drop_rest_ = false;  // the pieces that continue the current line are dropped
    // The last line queued was provisional; the piece being handled replaces it.
    bool provisional_queued_ = false;
    bool replacing_ = false;
    bool read_failing_ = false;
    int replacement_error_ = 0;  // why the file now under the path cannot be opened
    bool ended_ = false;

    std::string header_text_;
    size_t header_lines_ = 0;
    bool header_overflow_ = false;

    std::optional<std::vector<SavedColumnMetadata>> columns_;
    bool only_content_ = false;
    // Some saved columns hold extracted values: searches do not read them.
    bool has_extracted_ = false;
    FieldsRef last_came_with_;
    // The data lines are escaped (the header's first line says so).
    bool escaped_ = false;
    std::optional<Timestamp> last_line_ts_;
    int timestamp_warnings_ = 0;

    std::vector<WorkerMsg> batch_;

    // Where the time of the first pass through the file went, for the debug log.
    struct {
        Clock::duration reading{}, lines{}, waiting{};
        size_t count = 0;
    } time_;
    static long long to_ms(Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    }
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
    auto [header_tx, header_rx] = make_promise<HeaderResult>();
    auto reader = std::make_unique<FileReader>(std::move(path), separator, options, std::move(parts.lines),
                                               std::move(parts.stop_receiver), parts.handle.search_svc,
                                               parts.handle.stream_status, std::move(header_tx));
    // When the task cannot start, the reader goes with it and the header promise is abandoned.
    runtime.spawn([reader = std::move(reader)](std::stop_token stop) mutable { reader->run(stop); });

    if (header_rx.wait_for(options.header_wait) == PromiseState::Ready) {
        if (auto h = header_rx.take()) {
            parts.handle.columns = std::move(h->columns);
            parts.handle.bookmarks = std::move(h->bookmarks);
        }
    }
    return std::move(parts.handle);
}

}  // namespace corvane
