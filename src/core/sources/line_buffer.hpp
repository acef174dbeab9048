#pragma once
// The bytes of a followed file cut into lines: the read blocks that queued lines point into, the
// unterminated last line (shown provisionally, completed later, possibly by content that started
// over) and the cuts of lines longer than the limit. Knows nothing of files, clocks or phases: the
// file's reading task fills it and takes pieces from it, on its own thread; no lock.
//
// Queued lines point into the block they were read into (WorkerMsg::FileLine), so bytes handed
// out are never written again while a message may refer to them, on any path (reading on, content
// that starts over, a full block): reads go after them, and a block is filled from its start again
// only once its references are all gone. Once a block is full, the unfinished rest moves into a
// new block and the old one lives on while messages refer to it.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/pipeline/log_processor.hpp"

namespace corvane {

// One piece of a line: a whole line without its line end, or a part of a line cut at the length
// limit, or the unterminated last line. `continuation`: it continues the line of the previous
// piece (a cut). `replaces`: it starts where the provisional piece handed out before it started,
// and holds all of it (see take_provisional).
struct Piece {
    std::string_view text;
    bool continuation = false;
    bool replaces = false;
};

class LineBuffer {
public:
    // Lines longer than `max_line` bytes are cut; reads take up to `block` bytes.
    LineBuffer(size_t max_line, size_t block);
    ~LineBuffer();
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    // Lines longer than this are cut from the next piece on. A limit raised later (the data lines
    // of a saved file) makes the block grow only while a line that long is being read.
    void set_max_line(size_t max_line);

    // Where the next read goes: at least a block. Call only after next() has
    // returned false, and after account(). Then commit() the bytes written there.
    std::span<char> room();
    void commit(size_t n);
    // One read(2) into room(): the bytes read, 0 at the end of the file (or nothing to read now),
    // -1 on error with errno set.
    ssize_t fill(int fd);
    // The bytes given (for tests and tools); any length.
    void append(std::string_view bytes);
    // Caught up with the file: blocks kept for reuse are let go, so a file followed at rest holds one.
    void caught_up();

    // The next complete piece, if any: a line ended by "\n" (a "\r" before it removed) or a cut at
    // the limit. Valid until the next call of any member.
    bool next(Piece& out);

    // The bytes after the last line end.
    std::string_view tail() const;
    // Whether the tail holds something to show that no piece has handed out yet: whole characters
    // beyond a provisional piece. A "\r" that may begin a line end, or the start of a multi-byte
    // character, is not yet something to show.
    bool has_new_tail() const;
    // Whether a piece handed out provisionally waits for the rest of its line.
    bool has_provisional() const { return provisional_ != 0; }

    // Hands the unterminated tail over provisionally: it stays the start of the line being read,
    // and the next piece from the same start (the whole line once its end arrives, a cut at the
    // limit, or a longer provisional tail) says that it replaces this one. Only whole characters
    // are handed out, and never a "\r" at the end. False when nothing new is there to show.
    bool take_provisional(Piece& out);
    // Hands the unterminated tail over as a piece of its own, for good: bytes that follow start a
    // new line. False when there is nothing new (a provisional piece that stays as it is).
    bool take_tail(Piece& out);
    // Drops the bytes not handed out; the next bytes start a new line.
    void clear();

    // A message's reference to the block of `piece` (which must come from this buffer): taken now,
    // counted in the block by the next account().
    WorkerMsg line_message(std::string_view piece, FieldsRef extras, std::optional<Timestamp> ts);
    // Adds the references of the messages made since the last call to the block: before any of
    // them may be let go of, and before the block is left.
    void account();

private:
    // The tail's length without what cannot be shown yet (see has_new_tail).
    size_t showable() const;
    bool cut(Piece& out);
    void compact();
    void move_to(size_t capacity);
    void drop_spares();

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

}  // namespace corvane
