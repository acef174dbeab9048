/*
 * Appends byte chunks to a LineBuffer and drains it: next hands out finished pieces,
 * take_provisional the start of an unfinished line, take_tail that start for good, and clear drops
 * it. Each Piece is copied into a Got so that whole sequences compare by value and print readably.
 * A shown start must be followed by its whole line flagged replaces. A line cut at the size limit
 * goes on in pieces flagged continuation.
 */
#include "core/sources/line_buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/utf8.hpp"

using namespace corvane;

namespace {

// Owned copy of a piece's text and flags; the defaulted == lets EXPECT_EQ compare whole vectors of
// them.
struct Got {
    std::string text;
    bool continuation = false;
    bool replaces = false;
    bool operator==(const Got&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Got& g) {
    return o << "{\"" << g.text << "\"" << (g.continuation ? " cont" : "") << (g.replaces ? " replaces" : "") << "}";
}

// Calls next until it returns false, so an empty vector means no line is finished yet.
std::vector<Got> pieces(LineBuffer& b) {
    std::vector<Got> out;
    Piece p;
    while (b.next(p)) out.push_back({std::string(p.text), p.continuation, p.replaces});
    return out;
}

std::optional<Got> provisional(LineBuffer& b) {
    Piece p;
    if (!b.take_provisional(p)) return std::nullopt;
    return Got{std::string(p.text), p.continuation, p.replaces};
}

}  // namespace

// A line arrives in two reads, split at every byte; between them its start is shown if there is
// anything to show. What is shown is whole characters of the line, never a "\r" that may begin its
// end; the whole line then comes once, replacing the start when one was shown.
TEST(LineBuffer, ALineSplitAtAnyByteIsShownByWholeCharactersAndEndsWhole) {
    const std::vector<std::string> lines = {
        "plain text\n",
        "crlf ends it\r\n",
        "\r\n",
        "a\rb\n",                         // a lone "\r" inside stays
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80!\n",  // two-, three- and four-byte characters
        "\xf0\x9f\x98\x80\n",
        "bad \xff byte\n",                // never valid: shown as it is, for the repair
    };
    for (const std::string& line : lines) {
        // The expected line drops the final newline and one carriage return before it: "crlf ends
        // it\r\n" gives "crlf ends it", "\r\n" gives an empty line, and "a\rb\n" keeps its inner
        // "\r".
        std::string want = line.substr(0, line.size() - 1);
        if (!want.empty() && want.back() == '\r') want.pop_back();
        // k stops one short of the size, so the second append always brings at least the newline
        // and the line ends only then.
        for (size_t k = 0; k < line.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "line \"" << line << "\" split after " << k << " bytes");
            LineBuffer b(64, 16);
            b.append(line.substr(0, k));
            EXPECT_TRUE(pieces(b).empty());
            const auto shown = provisional(b);
            if (shown) {
                EXPECT_FALSE(shown->text.empty());
                EXPECT_TRUE(want.starts_with(shown->text)) << shown->text;
                EXPECT_NE(shown->text.back(), '\r');
                // The line with the 0xff byte is left out of this check because its shown start
                // holds that byte as it is.
                if (line.find('\xff') == std::string::npos) {
                    EXPECT_TRUE(utf8::is_valid(shown->text)) << "a character cut in half";
                }
                EXPECT_FALSE(b.has_new_tail());
                EXPECT_FALSE(provisional(b)) << "nothing new to show twice";
            }
            b.append(line.substr(k));
            EXPECT_EQ(pieces(b), (std::vector<Got>{{want, false, shown.has_value()}}));
            EXPECT_FALSE(b.has_new_tail());
        }
    }
}

TEST(LineBuffer, ShownStartsGrowUntilTheLineEnds) {
    LineBuffer b(64, 16);
    b.append("one\ntw");
    EXPECT_EQ(pieces(b), (std::vector<Got>{{"one"}}));
    EXPECT_EQ(provisional(b), (Got{"tw", false, false}));
    // The first two bytes of a three-byte character are held back, so the shown start grows by "o
    // " only and still replaces "tw".
    b.append("o \xe2\x82");
    EXPECT_EQ(provisional(b), (Got{"two ", false, true})) << "the longer start replaces the shorter";
    b.append("\xac");
    EXPECT_EQ(provisional(b), (Got{"two \xe2\x82\xac", false, true}));
    // The "\r\n" ends the line without entering it; the whole line replaces the last shown start,
    // and "three" comes as a new line.
    b.append("\r\nthree\n");
    EXPECT_EQ(pieces(b), (std::vector<Got>{{"two \xe2\x82\xac", false, true}, {"three"}}));
}

TEST(LineBuffer, ATailOfOnlyACarriageReturnHasNothingToShow) {
    LineBuffer b(64, 16);
    b.append("\r");
    EXPECT_FALSE(b.has_new_tail());
    EXPECT_FALSE(provisional(b));
    Piece p;
    EXPECT_FALSE(b.take_tail(p)) << "for good: still nothing";
    b.append("next\n");
    EXPECT_EQ(pieces(b), (std::vector<Got>{{"next"}})) << "the dropped tail does not join the next line";
}

TEST(LineBuffer, ALineCutAtTheLimitWhileShownReplacesItsStartWithItsFirstPiece) {
    // Lines are cut at 8 bytes here: "abcde" then "fghijk" make 11, so the first piece is
    // "abcdefgh", replacing the shown "abcde", and "ijk" starts a continuation that "lm\n" ends.
    LineBuffer b(8, 4);
    b.append("abcde");
    EXPECT_EQ(provisional(b), (Got{"abcde", false, false}));
    b.append("fghijk");
    EXPECT_EQ(pieces(b), (std::vector<Got>{{"abcdefgh", false, true}}));
    EXPECT_EQ(provisional(b), (Got{"ijk", true, false})) << "the rest is shown as the next piece's start";
    b.append("lm\nxy\n");
    EXPECT_EQ(pieces(b), (std::vector<Got>{{"ijklm", true, true}, {"xy"}}));
}

TEST(LineBuffer, ACutNeverSplitsACharacter) {
    LineBuffer b(8, 4);
    // Six ASCII bytes plus a three-byte character make 9, over the 8-byte limit, so the cut moves
    // back to 6 and the whole character opens the continuation.
    b.append("abcdef\xe2\x82\xac" "gh\n");
    EXPECT_EQ(pieces(b), (std::vector<Got>{{"abcdef"}, {"\xe2\x82\xac" "gh", true}}));
}

TEST(LineBuffer, TheTailForGoodAndClear) {
    LineBuffer b(64, 16);
    b.append("start");
    EXPECT_EQ(provisional(b), (Got{"start"}));
    Piece p;
    EXPECT_FALSE(b.take_tail(p)) << "shown already, nothing new";
    b.append("other\n");
    EXPECT_EQ(pieces(b), (std::vector<Got>{{"other"}})) << "bytes after a tail for good start a new line";

    b.append("more of it\r");
    ASSERT_TRUE(b.take_tail(p));
    EXPECT_EQ((Got{std::string(p.text), p.continuation, p.replaces}), (Got{"more of it"}));

    b.append("dropped");
    EXPECT_TRUE(provisional(b));
    b.clear();
    b.append("fresh\n");
    EXPECT_EQ(pieces(b), (std::vector<Got>{{"fresh"}})) << "nothing replaces a start that was cleared away";
}

// Many lines through small blocks: lines handed out stay where they were while messages hold their
// block, however much is read after them.
TEST(LineBuffer, QueuedLinesKeepTheirBytesWhileReadingGoesOn) {
    LineBuffer b(32, 16);
    std::vector<WorkerMsg> held;
    std::vector<std::string> want;
    for (int i = 0; i < 500; ++i) {
        const std::string line = "line " + std::to_string(i) + std::string(size_t(i % 20), '.');
        want.push_back(line);
        b.append(line + "\n");
        Piece p;
        while (b.next(p)) held.push_back(b.line_message(p.text, {}, std::nullopt));
        b.account();
    }
    ASSERT_EQ(held.size(), want.size());
    for (size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(std::get<WorkerMsg::FileLine>(held[i].payload).text(), want[i]) << i;
    }
}
