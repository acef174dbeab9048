// Random inputs for the ANSI functions, bounded by a count and by a deadline so a slow
// (sanitizer) build still ends in a few seconds. The seed is fixed: a failure reproduces.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "core/text/ansi_parser.hpp"

using namespace corvane;
using namespace corvane::ansi_parser;

namespace {

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return false;
        }
        i += len;
    }
    return true;
}

// When every ESC '[' is followed by digits and semicolons and then an ASCII letter (or the end of
// the text), both functions remove exactly the same characters.
bool sequences_agree(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            size_t p = i + 2;
            while (p < s.size() && ((s[p] >= '0' && s[p] <= '9') || s[p] == ';')) ++p;
            if (p == s.size()) return true;
            const char c = s[p];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
            i = p + 1;
        } else {
            ++i;
        }
    }
    return true;
}

std::string hex(std::string_view s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    // Mostly tokens that matter to the parser; `raw` mixes in arbitrary bytes (invalid UTF-8).
    std::string next(bool raw) {
        static const char* const tokens[] = {
            "\x1b", "[", "\x1b[", "0", "1", "2", "3", "5", "9", "38", "48", "255", "256", "99999999999", ";", ";;",
            "m", "K", "h", "?", "a", " ", "x", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3\x9F"};
        std::string s;
        const int len = std::uniform_int_distribution<int>(0, 48)(rng_);
        for (int k = 0; k < len; ++k) {
            const int pick = std::uniform_int_distribution<int>(0, 99)(rng_);
            if (raw && pick < 15) {
                s.push_back(char(std::uniform_int_distribution<int>(0, 255)(rng_)));
            } else if (pick < 35) {
                s += well_formed_sequence();
            } else {
                s += tokens[std::uniform_int_distribution<size_t>(0, std::size(tokens) - 1)(rng_)];
            }
        }
        return s;
    }

private:
    std::string well_formed_sequence() {
        static const char* const params[] = {"", "0", "1", "31", "1;31", "38;5;196", "38;2;255;255;255",
                                             "48;2;1;2", "38;5", ";", "300;4", "90;107"};
        static const char enders[] = {'m', 'm', 'm', 'K', 'J', 'H'};
        std::string s = "\x1b[";
        s += params[std::uniform_int_distribution<size_t>(0, std::size(params) - 1)(rng_)];
        s += enders[std::uniform_int_distribution<size_t>(0, std::size(enders) - 1)(rng_)];
        return s;
    }

    std::mt19937 rng_;
};

}  // namespace

TEST(AnsiFuzz, InvariantsHoldOnRandomInput) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    constexpr int kMaxRuns = 200'000;

    Generator gen(20240611);
    int runs = 0;
    int agreeing = 0;
    int valid_inputs = 0;
    for (; runs < kMaxRuns && (runs % 256 != 0 || Clock::now() < deadline); ++runs) {
        const bool raw = runs % 3 == 0;
        const std::string in = gen.next(raw);
        const std::string stripped = strip_ansi(in);
        const auto dark = parse_ansi_themed(in, true);
        const auto light = parse_ansi_themed(in, false);

        ASSERT_FALSE(dark.empty()) << hex(in);
        ASSERT_LE(stripped.size(), in.size()) << hex(in);

        // The theme changes colours only: same runs, same texts, same flags, same colour presence.
        ASSERT_EQ(dark.size(), light.size()) << hex(in);
        std::string joined;
        for (size_t k = 0; k < dark.size(); ++k) {
            const auto& d = dark[k];
            const auto& l = light[k];
            ASSERT_EQ(d.text, l.text) << hex(in);
            ASSERT_EQ(d.bold, l.bold) << hex(in);
            ASSERT_EQ(d.italic, l.italic) << hex(in);
            ASSERT_EQ(d.underline, l.underline) << hex(in);
            ASSERT_EQ(d.foreground.has_value(), l.foreground.has_value()) << hex(in);
            ASSERT_EQ(d.background.has_value(), l.background.has_value()) << hex(in);
            if (d.foreground) {
                ASSERT_EQ(d.foreground->a, 255) << hex(in);
            }
            // Only the single segment of a run-less text may be empty.
            if (dark.size() > 1) {
                ASSERT_FALSE(d.text.empty()) << hex(in);
            }
            joined += d.text;
        }
        ASSERT_LE(joined.size(), in.size()) << hex(in);

        if (valid_utf8(in)) {
            ++valid_inputs;
            ASSERT_TRUE(valid_utf8(stripped)) << hex(in);
            for (const auto& seg : dark) ASSERT_TRUE(valid_utf8(seg.text)) << hex(in);
        }
        if (sequences_agree(in)) {
            ++agreeing;
            ASSERT_EQ(joined, stripped) << hex(in);
        }
    }
    // The generators must actually reach the checks above.
    EXPECT_GT(runs, 1000);
    EXPECT_GT(valid_inputs, runs / 4);
    EXPECT_GT(agreeing, runs / 20);
    std::printf("runs %d, valid UTF-8 %d, agreeing %d\n", runs, valid_inputs, agreeing);
}

TEST(AnsiFuzz, LongPathologicalInputsComplete) {
    // Shapes that would expose work per sequence growing with the text: many sequences, one
    // enormous parameter list, and an unterminated one.
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "\x1b[1;38;2;1;2;3mx";
    std::string params = "\x1b[";
    for (int i = 0; i < 200000; ++i) params += "38;";
    params += "mtail";
    const std::string open = "\x1b[" + std::string(300000, '1');

    EXPECT_EQ(parse_ansi_themed(many, true).size(), 20000u);
    EXPECT_EQ(strip_ansi(many), std::string(20000, 'x'));
    AnsiSegment tail;
    tail.text = "tail";
    EXPECT_EQ(parse_ansi_themed(params, false), std::vector<AnsiSegment>{tail});
    EXPECT_EQ(strip_ansi(params), "tail");
    EXPECT_EQ(parse_ansi_themed(open, true), (std::vector<AnsiSegment>{AnsiSegment{}}));
    EXPECT_EQ(strip_ansi(open), "");
}
