/*
 * Copies each short line's text into the current shared block and returns a message pointing at
 * its offset; the packer holds one reference to the block it fills, dropping it when a new block
 * starts or on destruction.
 */
#include "core/pipeline/line_packer.hpp"

#include <cstring>
#include <string>
#include <utility>

namespace corvane {

LinePacker::~LinePacker() {
    if (block_ != nullptr) block_->release_refs(1);
}

WorkerMsg LinePacker::line(std::string_view text, FieldsRef extras, std::optional<Timestamp> ts) {
    // With 64 KiB blocks, a text over 16384 bytes gets its own string.
    if (text.size() > block_bytes_ / 4) return WorkerMsg::log_line(std::string(text), std::move(extras), ts);
    // A replaced block stays alive through the references of the messages pointing into it.
    if (block_ == nullptr || block_bytes_ - used_ < text.size()) {
        if (block_ != nullptr) block_->release_refs(1);
        block_ = TextBlock::make(block_bytes_);
        used_ = 0;
    }
    const size_t offset = used_;
    std::memcpy(block_->data() + offset, text.data(), text.size());
    used_ += text.size();
    block_->add_refs(1);  // the message's
    return WorkerMsg::file_line(TextBlockRef::adopt(block_), offset, text.size(), std::move(extras), ts);
}

}  // namespace corvane
