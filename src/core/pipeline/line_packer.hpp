#pragma once
// Where a reading task puts the texts of the lines it queues: one after another into shared blocks
// of text, each line's message pointing into its block (WorkerMsg::FileLine), instead of a heap
// string per line. The reader then allocates once per block, and the processing task lets go of a
// block's lines together once they are built, instead of freeing each line's string: per-line frees
// on the task take the lock of the reader's allocator arena against the reader's own allocations,
// and while a backlog pours in that contention held both sides back. A block is only ever appended
// to, never written again; it is freed by whoever lets go of its last line.
//
// One reading thread per packer; no locks.
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/pipeline/log_processor.hpp"

namespace corvane {

class LinePacker {
public:
    static constexpr size_t kBlockBytes = size_t(64) << 10;

    explicit LinePacker(size_t block_bytes = kBlockBytes) : block_bytes_(block_bytes) {}
    LinePacker(const LinePacker&) = delete;
    LinePacker& operator=(const LinePacker&) = delete;
    ~LinePacker();

    // The message of a line (valid UTF-8). A line longer than a quarter of a block gets a string of
    // its own (WorkerMsg::LogLine).
    WorkerMsg line(std::string_view text, FieldsRef extras = {}, std::optional<Timestamp> ts = std::nullopt);

private:
    size_t block_bytes_;
    TextBlock* block_ = nullptr;  // the block being filled, with one reference of the packer's own
    size_t used_ = 0;
};

}  // namespace corvane
