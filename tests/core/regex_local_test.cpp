// The pipeline's matcher of several patterns at once must say exactly what each pattern says on
// its own, whichever way it takes (literal scan, shared automaton, one by one).
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/regex.hpp"
#include "core/text/regex_local.hpp"

using namespace corvane;

namespace {

struct Patterns {
    std::vector<Regex> compiled;
    std::vector<const Regex*> ptrs;
    explicit Patterns(const std::vector<std::pair<std::string, bool>>& specs) {
        for (const auto& [p, icase] : specs) {
            auto r = icase ? Regex::compile_case_insensitive(p) : Regex::compile(p);
            EXPECT_TRUE(r.has_value()) << p;
            compiled.push_back(*r);
        }
        for (const auto& r : compiled) ptrs.push_back(&r);
    }
};

void expect_same(const Patterns& pats, const std::vector<std::string>& texts) {
    regex_local::MultiMatcher m(pats.ptrs);
    ASSERT_EQ(m.size(), pats.ptrs.size());
    for (const auto& text : texts) {
        std::vector<uint64_t> mask((pats.ptrs.size() + 63) / 64, 0);
        m.match(text, mask.data());
        for (size_t i = 0; i < pats.ptrs.size(); ++i) {
            const bool got = (mask[i / 64] >> (i % 64)) & 1;
            EXPECT_EQ(got, pats.ptrs[i]->is_match(text))
                << "pattern " << pats.ptrs[i]->re2().pattern() << " on \"" << text << "\"";
        }
    }
}

const std::vector<std::string> kTexts = {
    "",
    "e",
    "error",
    "ERROR at start of a line that is long enough for the wide scan",
    "a line that is long enough for the wide scan and ends in fatal",
    "a line with Fatal in mixed case and user=499 somewhere after sixteen bytes",
    "user=4 but no digits after, user=41x, user=412",
    "0123456789abcdeferror straddles the sixteen-byte step",
    "0123456789abcdeERROR straddles it in upper case",
    "timeout after 250ms",
    "level=error msg=\"upstream timeout after 1234ms\" path=/api user=417 trace=ab",
    "non-ASCII: caf\xc3\xa9 error d\xc3\xa9j\xc3\xa0 vu",
    "kelvin \xe2\x84\xaa sign in a long enough line for the scan",
    "\xc5\xbftatus=404 with a long s, long enough for the scan",
    "short \xc5\xbftatus",
    "d\xc3\xa9j\xc3\xa0 FATAL",
    "caf\xc3\xa9 \xd0\x94\xd0\xbc\xd0\xb8\xd1\x82\xd1\x80\xd0\xb8\xd0\xb9 Failed: error after the Cyrillic",
    "\x1b[31merror\x1b[0m in colour, long enough for the scan",
    "[[[[@@@@````{{{{ bytes that differ only in bit 0x20 from letters ____",
    "PANIC: status=404 latency=497ms /healthz",
};

}  // namespace

TEST(MultiMatcher, AgreesWithEachPatternOnItsOwn) {
    const std::vector<std::vector<std::pair<std::string, bool>>> cases = {
        // literals only: the scan decides
        {{"error|fatal", false}, {R"(user=4[0-9]{2}\b)", false}, {R"(timeout after \d+ms)", false}},
        // case-insensitive literals, among them one whose lower case leaves ASCII (the Kelvin sign)
        {{"ERROR", true}, {"panic", true}, {"k sign", true}},
        // the same with the long s, and literals that no character beyond ASCII matches (the scan
        // decides for texts that are not ASCII too)
        {{"STATUS=404", true}, {"error", true}},
        {{"error|fatal|failed", true}, {"warn", true}},
        // a pattern without a literal: the automaton
        {{"error", false}, {R"(\d{3}ms)", false}},
        // mixed options: two automata
        {{"Error", false}, {"fatal", true}, {"status=40[0-9]", false}},
        // one pattern
        {{"upstream", false}},
        // non-ASCII literal
        {{"caf\xc3\xa9", false}, {"vu", false}},
        // empty pattern and anchors
        {{"", false}, {"^level", false}, {"ms$", false}},
        // literals of two bytes only, and many different first pairs
        {{"ab|cd", false}, {"aa1", false}, {"bb2", false}, {"cc3", false}, {"dd4", false}, {"ee5", false},
         {"ff6", false}, {"gg7", false}, {"hh8", false}, {"ii9", false}, {"jj0", false}, {"kk1", false},
         {"ll2", false}, {"mm3", false}, {"nn4", false}, {"oo5", false}, {"pp6", false}, {"error", false}},
    };
    for (const auto& c : cases) expect_same(Patterns(c), kTexts);
}

TEST(MultiMatcher, AgreesOnRandomTexts) {
    const Patterns pats({{"error|fatal", false},
                         {R"(user=4[0-9]{2}\b)", false},
                         {"WARN", true},
                         {R"(id=[a-f]{3}\d)", false},
                         {"xyz", true}});
    std::mt19937 rng(7);
    const std::string alphabet = "errorfatalERRORuser=4012wanWARNid=abcdef9xyzXYZ \t\x1b[m";
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
        std::string t(rng() % 80, ' ');
        for (char& ch : t) ch = alphabet[rng() % alphabet.size()];
        if (i % 10 == 0 && !t.empty()) t[rng() % t.size()] = char(0xC3);  // not ASCII, not UTF-8
        texts.push_back(std::move(t));
    }
    expect_same(pats, texts);
    // Literals without "k" or "s": texts that are not ASCII are scanned too.
    expect_same(Patterns({{"error|fatal", false}, {"WARN", true}, {R"(id=[a-f]{3}\d)", false}, {"xyz", true}}),
                texts);
}
