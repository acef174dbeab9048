// A reader's line texts packed into shared blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pipeline/line_packer.hpp"

using namespace corvane;

namespace {

std::string_view text_of(const WorkerMsg& m) {
    if (const auto* f = std::get_if<WorkerMsg::FileLine>(&m.payload)) return f->text();
    return std::get<WorkerMsg::LogLine>(m.payload).text;
}

const TextBlock* block_of(const WorkerMsg& m) {
    const auto* f = std::get_if<WorkerMsg::FileLine>(&m.payload);
    return f != nullptr ? f->block.get() : nullptr;
}

}  // namespace

TEST(LinePacker, LinesShareBlocksThatAreNeverWrittenAgain) {
    constexpr size_t kBlock = 64;
    std::vector<WorkerMsg> msgs;
    std::vector<std::string> want;
    {
        LinePacker packer(kBlock);
        auto fields = FieldSet::make(Json{{"Pod", "web"}});
        for (int i = 0; i < 12; ++i) {
            std::string line = "line " + std::to_string(i);  // 6 or 7 bytes: several blocks' worth
            msgs.push_back(packer.line(line, fields));
            want.push_back(line);
        }
        // Longer than a quarter of a block: a string of its own.
        const std::string long_line(kBlock / 4 + 1, 'x');
        msgs.push_back(packer.line(long_line, fields));
        want.push_back(long_line);
        ASSERT_EQ(std::get<WorkerMsg::LogLine>(msgs.back().payload).extras, fields);
    }
    // The packer is gone, every text is still what was packed, in blocks it filled one after another.
    for (size_t i = 0; i < msgs.size(); ++i) EXPECT_EQ(text_of(msgs[i]), want[i]) << i;
    EXPECT_EQ(block_of(msgs.back()), nullptr);
    const TextBlock* first = block_of(msgs[0]);
    ASSERT_NE(first, nullptr);
    size_t in_first = 0;
    while (in_first < msgs.size() && block_of(msgs[in_first]) == first) ++in_first;
    EXPECT_GT(in_first, 1u);
    EXPECT_LT(in_first, 12u);
    // Each message holds one reference to its block; the last one to go frees it.
    EXPECT_EQ(first->use_count(), in_first);
}

TEST(LinePacker, ExtrasAndTimestampGoWithTheLine) {
    LinePacker packer;
    auto fields = FieldSet::make(Json{{"Pod", "api"}, {"Container", "app"}});
    const Timestamp ts = from_nanos(1'714'557'600'000'000'000);
    WorkerMsg m = packer.line("hello", fields, ts);
    const auto& f = std::get<WorkerMsg::FileLine>(m.payload);
    EXPECT_EQ(f.text(), "hello");
    EXPECT_EQ(f.extras, fields);
    EXPECT_EQ(f.timestamp, ts);
}
