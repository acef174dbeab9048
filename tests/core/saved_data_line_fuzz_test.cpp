// Random values and random lines for the data lines of saved files, for a bounded number of rounds.
// Meant to run under AddressSanitizer + UBSan: any values escaped and joined come back as they
// were, values that need no escaping come back from a plain line, and splitting and unescaping any
// bytes at all stays within the line. CORVANE_FUZZ_SEED and CORVANE_FUZZ_ROUNDS override the fixed
// seed and the bound, for longer runs by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/text/saved_data_line.hpp"

using namespace corvane::saved_data_line;

namespace {

uint64_t env_or(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

const std::vector<std::string> kSeparators = {"    ", " ", "  ", "\t", "\t\t", ",", "|||", ";", ""};

// Mostly the characters that matter to the format, some others, some bytes that are no UTF-8.
std::string random_text(std::mt19937_64& rng, size_t max_len) {
    static const std::string alphabet = " \t\n\r\\,|;e nrt\x1b" "ab";
    std::uniform_int_distribution<size_t> len(0, max_len);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> coin(0, 15);
    std::string out;
    for (size_t i = len(rng); i > 0; --i) out += coin(rng) == 0 ? char(byte(rng)) : alphabet[pick(rng)];
    return out;
}

std::vector<std::string> parts_of(const std::string& line, const std::string& sep, bool escaped) {
    std::vector<std::string> out;
    Splitter s(line, sep, escaped);
    std::string_view part;
    size_t start = 0;
    while (s.next(part, start)) {
        EXPECT_LE(start + part.size(), line.size());
        out.push_back(escaped ? unescape(part) : std::string(part));
        if (out.size() > line.size() + 2) {
            ADD_FAILURE() << "more parts than the line has characters";
            break;
        }
    }
    return out;
}

}  // namespace

TEST(SavedDataLineFuzz, RandomValuesComeBackAndRandomLinesStayInBounds) {
    const uint64_t seed = env_or("CORVANE_FUZZ_SEED", 13);
    const uint64_t rounds = env_or("CORVANE_FUZZ_ROUNDS", 20000);
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<size_t> nsep(0, kSeparators.size() - 2);  // not the empty one
    std::uniform_int_distribution<size_t> nvalues(1, 6);
    for (uint64_t r = 0; r < rounds; ++r) {
        const std::string& sep = kSeparators[nsep(rng)];
        std::vector<std::string> values(nvalues(rng));
        for (auto& v : values) v = random_text(rng, 12);

        std::string line;
        bool plain = true;
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0) line += sep;
            append_escaped(line, values[i], sep);
            plain = plain && !needs_escaping(values[i], sep, i + 1 == values.size());
        }
        ASSERT_EQ(line.find_first_of("\n\r"), std::string::npos) << "seed " << seed << " round " << r;
        ASSERT_EQ(parts_of(line, sep, true), values) << "seed " << seed << " round " << r;

        if (plain) {
            // Written as they are, the last value taking the rest of the line.
            std::string raw;
            for (size_t i = 0; i < values.size(); ++i) raw += (i > 0 ? sep : "") + values[i];
            std::vector<std::string> got = parts_of(raw, sep, false);
            ASSERT_GE(got.size(), values.size());
            for (size_t i = values.size(); i < got.size(); ++i) got[values.size() - 1] += sep + got[i];
            got.resize(values.size());
            ASSERT_EQ(got, values) << "seed " << seed << " round " << r;
        }

        // Any bytes at all, escaped or not, any separator, the empty one included.
        const std::string junk = random_text(rng, 40);
        for (const std::string& s : {sep, kSeparators.back()}) {
            (void)parts_of(junk, s, true);
            (void)parts_of(junk, s, false);
        }
    }
}
