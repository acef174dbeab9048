#include "core/sources/line_buffer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/text/utf8.hpp"

namespace corvane {

namespace {

// The length of `s` without a multi-byte character at its end that later bytes may still
// complete. A sequence that can never become valid stays: the repair shows it.
size_t without_unfinished_char(std::string_view s) {
    const size_t n = s.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        size_t need = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 4;
        }
        return need > back ? n - back : n;
    }
    return n;
}

}  // namespace

LineBuffer::LineBuffer(size_t max_line, size_t block)
    : max_(std::max<size_t>(max_line, 4)),
      block_(std::max<size_t>(block, 1)),
      base_cap_(max_ + block_ + 1),
      cap_(base_cap_),
      buf_(TextBlock::make(cap_)) {}

LineBuffer::~LineBuffer() {
    buf_->release_refs(1);
    drop_spares();
}

void LineBuffer::set_max_line(size_t max_line) { max_ = std::max<size_t>(max_line, 4); }

std::span<char> LineBuffer::room() {
    if (cap_ - end_ < block_) compact();
    // An unfinished line longer than the block holds (at most max_, or next() would have cut it).
    if (cap_ - end_ < block_) {
        const size_t need = end_ - begin_ + block_ + 1;
        move_to(std::max(need, std::min(cap_ * 2, max_ + block_ + 1)));
    }
    return {buf_->data() + end_, cap_ - end_};
}

void LineBuffer::commit(size_t n) { end_ += n; }

ssize_t LineBuffer::fill(int fd) {
    const std::span<char> r = room();
    ssize_t n;
    do {
        n = ::read(fd, r.data(), r.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) n = 0;
    if (n > 0) commit(size_t(n));
    if (n == 0) caught_up();
    return n;
}

void LineBuffer::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::span<char> r = room();
        const size_t n = std::min(r.size(), bytes.size());
        std::memcpy(r.data(), bytes.data(), n);
        commit(n);
        bytes.remove_prefix(n);
    }
}

void LineBuffer::caught_up() { drop_spares(); }

bool LineBuffer::next(Piece& out) {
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

std::string_view LineBuffer::tail() const { return {buf_->data() + begin_, end_ - begin_}; }

size_t LineBuffer::showable() const {
    std::string_view t = tail();
    if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
    return without_unfinished_char(t);
}

bool LineBuffer::has_new_tail() const { return showable() > provisional_; }

bool LineBuffer::take_provisional(Piece& out) {
    const size_t n = showable();
    if (n <= provisional_) return false;
    out = {tail().substr(0, n), continuing_, provisional_ != 0};
    provisional_ = n;
    scan_ = end_;
    return true;
}

bool LineBuffer::take_tail(Piece& out) {
    const size_t handed = std::exchange(provisional_, 0);
    std::string_view t = tail();
    if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
    begin_ = scan_ = end_;
    if (t.size() <= handed) {
        continuing_ = false;
        return false;
    }
    out = {t, std::exchange(continuing_, false), handed != 0};
    return true;
}

// Queued lines may still point anywhere before end_: the next read goes after them, and the block
// is only filled from its start again once they are gone (compact()).
void LineBuffer::clear() {
    begin_ = scan_ = end_;
    continuing_ = false;
    provisional_ = 0;
}

WorkerMsg LineBuffer::line_message(std::string_view piece, FieldsRef extras, std::optional<Timestamp> ts) {
    ++unaccounted_;
    const size_t offset = piece.empty() ? 0 : size_t(piece.data() - buf_->data());
    return WorkerMsg::file_line(TextBlockRef::adopt(buf_), offset, piece.size(), std::move(extras), ts);
}

void LineBuffer::account() {
    if (unaccounted_ > 0) buf_->add_refs(std::exchange(unaccounted_, 0));
}

bool LineBuffer::cut(Piece& out) {
    const std::string_view rest(buf_->data() + begin_, end_ - begin_);
    const size_t n = utf8::boundary_at_or_before(rest, max_);
    out = {rest.substr(0, n), std::exchange(continuing_, true), std::exchange(provisional_, 0) != 0};
    begin_ += n;
    scan_ = std::max(scan_, begin_);
    return true;
}

void LineBuffer::compact() {
    if (begin_ == 0) return;
    account();
    const size_t rest = end_ - begin_;
    if (buf_->use_count() > 1 || (cap_ > base_cap_ && rest + block_ < base_cap_)) {
        // Queued lines still point into it, or a long line has passed: the rest goes into a new
        // block of the usual size.
        move_to(std::max(base_cap_, rest + block_ + 1));
    } else {
        std::memmove(buf_->data(), buf_->data() + begin_, rest);
        end_ = rest;
        scan_ -= begin_;
        begin_ = 0;
    }
}

// Moves the bytes not handed out into a new block of `capacity` bytes.
void LineBuffer::move_to(size_t capacity) {
    account();
    const size_t rest = end_ - begin_;
    TextBlock* fresh = nullptr;
    if (capacity == base_cap_) {
        // A block of the usual size whose lines are all gone is filled again: its memory is at
        // hand, where a new one would be fresh pages to fault in for every read.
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

void LineBuffer::drop_spares() {
    for (TextBlock* b : spares_) b->release_refs(1);
    spares_.clear();
}

}  // namespace corvane
