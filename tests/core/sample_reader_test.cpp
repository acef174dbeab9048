// The column editor's reader of its sample line: answers wake the owner, an owner that goes never
// waits for a read, and only a bounded piece of the line is read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "core/pipeline/sample_reader.hpp"
#include "core/runtime/system/background.hpp"
#include "core/text/utf8.hpp"
#include "test_support.hpp"

using namespace corvane;
using namespace std::chrono_literals;
using corvane::testing::Gate;

namespace {

// Holds every read at a gate while the object lives.
struct HeldReads {
    Gate gate;
    HeldReads() {
        SampleReader::before_read_for_tests = [this] { gate.pass(); };
    }
    ~HeldReads() {
        gate.open();
        Background::join_all();
        SampleReader::before_read_for_tests = nullptr;
    }
};

SampleReader::Request read_with(std::string line, std::string pattern) {
    return {false, std::move(line), std::move(pattern)};
}

}  // namespace

// The reader goes while its request is being read: it returns at once, the read finishes on its
// own and is joined off the owner's thread, and the owner is not woken any more.
TEST(SampleReader, GoesAtOnceWhileARequestIsBeingRead) {
    HeldReads held;
    std::atomic<int> wakes{0};
    auto reader = std::make_unique<SampleReader>([&] { ++wakes; });
    reader->request(read_with("level=INFO", "level=(?<Level>\\w+)"));
    ASSERT_TRUE(held.gate.wait_entered());

    reader.reset();  // would wait for the gate's time limit if it joined the read
    EXPECT_FALSE(held.gate.timed_out()) << "the reader waited for its read";
    EXPECT_EQ(Background::pending(), 1u);

    held.gate.open();
    Background::join_all();
    EXPECT_EQ(Background::pending(), 0u);
    EXPECT_EQ(wakes, 0);
}

// An answer wakes the owner once it can be taken; an answer to a request that a later one
// replaced wakes nobody.
TEST(SampleReader, AnAnswerWakesItsOwnerOnceItCanBeTaken) {
    std::atomic<int> wakes{0};
    SampleReader reader([&] { ++wakes; });
    {
        HeldReads held;
        reader.request(read_with("level=INFO", "level=(?<Level>\\w+)"));
        ASSERT_TRUE(held.gate.wait_entered());
        // Replaces the one held: the held one's answer is dropped without a wake.
        reader.request(read_with("level=WARN", "level=(?<Level>\\w+)"));
        held.gate.open();
        ASSERT_TRUE(reader.wait(20s));
    }
    ASSERT_TRUE(corvane::testing::eventually([&] { return wakes > 0; }, 10s));
    EXPECT_EQ(wakes, 1);
    std::optional<SampleReader::Answer> answer = reader.take();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->groups.size(), 1u);
    EXPECT_EQ(answer->groups[0], "WARN");
}

// Whatever the line's length, the pattern reads only its first kMaxSampleBytes, cut at a
// character; the values shown are those of that piece.
TEST(SampleReader, ReadsOnlyABoundedPieceOfTheLine) {
    constexpr size_t kMax = regex_helper::kMaxSampleBytes;
    struct Case {
        const char* name;
        std::string line;
        size_t want;  // bytes of the piece
    };
    const Case cases[] = {
        {"short line, whole", "a,b,c", 5},
        {"a line of one MiB", std::string(1 << 20, 'x'), kMax},
        // A three-byte character across the cut stays out of the piece whole.
        {"a character across the cut", std::string(kMax - 1, 'x') + "\u20ac" + "tail", kMax - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SampleReader::piece(c.line).size(), c.want);
        const SampleReader::Answer a = SampleReader::read(read_with(c.line, "^(?<All>.*)$"));
        ASSERT_TRUE(a.matched);
        ASSERT_EQ(a.groups.size(), 1u);
        ASSERT_TRUE(a.groups[0]);
        EXPECT_EQ(a.groups[0]->size(), c.want);
        EXPECT_TRUE(utf8::is_valid(*a.groups[0]));
    }
    // Generation reads the same piece, and so does the match of the pattern it made.
    const std::string long_line = "2024-01-15 10:15:00 INFO " + std::string(1 << 20, 'm');
    const SampleReader::Answer g = SampleReader::read({true, long_line, ""});
    ASSERT_TRUE(g.generated && *g.generated) << (g.generated ? g.generated->error().message : "");
    ASSERT_TRUE(g.matched);
    for (const auto& value : g.groups) EXPECT_LE(value.value_or("").size(), kMax);
}
