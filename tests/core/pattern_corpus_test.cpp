// Generated column sets against loggers met in clusters: for each logger of pattern_corpus.hpp, a
// pattern is generated from each of its lines in turn and applied to all of them, and every line
// is checked against its hand-written truth. The counts of loggers read sensibly (from their first
// line, and whichever line is the sample) are printed with one reason per logger that is not, and
// held to floors that only move up.
#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/text/regex_helper.hpp"
#include "pattern_corpus.hpp"

using namespace corvane;

namespace {

// Loggers read sensibly by today's generator; raise these as it learns, never lower them.
constexpr size_t kFloorFromFirstLine = 143;
constexpr size_t kFloorWhicheverSample = 134;

// One marked part of a line: its kind, where it stands, and the parts it may be read as instead
// of being read whole.
struct Part {
    char kind = 'F';  // S stamp, L level, F header field, M free message
    size_t begin = 0;
    size_t end = 0;
    std::vector<Part> inner;
};

struct Line {
    std::string text;
    std::vector<Part> parts;
};

struct Logger {
    std::string name;
    std::vector<Line> lines;
};

constexpr std::string_view kOpen = "\xE2\x9F\xA6";   // ⟦
constexpr std::string_view kClose = "\xE2\x9F\xA7";  // ⟧
constexpr std::string_view kTab = "\xE2\x87\xA5";    // ⇥

// "⟦K:text⟧" marks a part of kind K; marks nest; "⇥" stands for a tab.
std::optional<Line> parse_line(std::string_view marked, std::string& error) {
    Line out;
    std::vector<Part> open;
    for (size_t i = 0; i < marked.size();) {
        if (marked.substr(i).starts_with(kOpen)) {
            i += kOpen.size();
            if (i + 1 >= marked.size() || marked[i + 1] != ':' || std::string_view("SLFM").find(marked[i]) == std::string_view::npos) {
                error = "a mark without a kind S, L, F or M and a colon";
                return std::nullopt;
            }
            open.push_back(Part{marked[i], out.text.size(), 0, {}});
            i += 2;
        } else if (marked.substr(i).starts_with(kClose)) {
            i += kClose.size();
            if (open.empty()) {
                error = "a closing mark without its opening";
                return std::nullopt;
            }
            Part p = std::move(open.back());
            open.pop_back();
            p.end = out.text.size();
            if (p.end == p.begin) {
                error = "an empty part";
                return std::nullopt;
            }
            (open.empty() ? out.parts : open.back().inner).push_back(std::move(p));
        } else if (marked.substr(i).starts_with(kTab)) {
            i += kTab.size();
            out.text += '\t';
        } else {
            out.text += marked[i++];
        }
    }
    if (!open.empty()) {
        error = "a part left open";
        return std::nullopt;
    }
    if (out.parts.empty()) {
        error = "a line without a marked part";
        return std::nullopt;
    }
    return out;
}

std::vector<Logger> parse_corpus(std::string_view corpus) {
    std::vector<Logger> out;
    size_t at = 0;
    int number = 0;
    while (at < corpus.size()) {
        size_t eol = corpus.find('\n', at);
        if (eol == std::string_view::npos) eol = corpus.size();
        const std::string_view row = corpus.substr(at, eol - at);
        at = eol + 1;
        ++number;
        if (row.empty()) continue;
        if (row.starts_with("== ")) {
            out.push_back(Logger{std::string(row.substr(3)), {}});
            continue;
        }
        if (out.empty()) {
            ADD_FAILURE() << "corpus row " << number << " comes before the first logger";
            continue;
        }
        std::string error;
        auto line = parse_line(row, error);
        if (!line) {
            ADD_FAILURE() << "corpus row " << number << ": " << error << "\n" << row;
            continue;
        }
        out.back().lines.push_back(std::move(*line));
    }
    return out;
}

struct Capture {
    std::string name;
    size_t begin = 0;
    size_t end = 0;
};

bool is_level_column(const std::string& name) { return name.starts_with("Level"); }

std::string shown(std::string_view text) {
    std::string s(text.substr(0, 48));
    if (text.size() > 48) s += "…";
    for (auto& c : s)
        if (c == '\t') c = ' ';
    return s;
}

const char* kind_word(char kind) {
    switch (kind) {
    case 'S': return "stamp";
    case 'L': return "level";
    case 'M': return "message";
    default: return "field";
    }
}

class Reading {
public:
    Reading(const Line& line, const std::vector<Capture>& caps) : line_(line), caps_(caps) {}

    // Empty when every marked part of the line is read as it should be; otherwise why not.
    std::string fault() const {
        for (const auto& p : line_.parts) {
            const std::string f = p.kind == 'M' ? message_fault(p) : part_fault(p);
            if (!f.empty()) return f;
        }
        // A level column holds levels only: a mark or a word of another kind there is misread.
        for (const auto& c : caps_) {
            if (!is_level_column(c.name)) continue;
            bool level = false;
            for_each_part(line_.parts, [&](const Part& p) { level = level || (p.kind == 'L' && holds_exactly(c, p)); });
            if (!level) return fmt::format("`{}` read as {}", shown(text(c.begin, c.end)), c.name);
        }
        return {};
    }

private:
    template <class F>
    static void for_each_part(const std::vector<Part>& parts, const F& f) {
        for (const auto& p : parts) {
            f(p);
            for_each_part(p.inner, f);
        }
    }

    std::string_view text(size_t b, size_t e) const { return std::string_view(line_.text).substr(b, e - b); }

    // The capture holds the part and nothing else: blanks padding it, or a pair of brackets or
    // quotation marks around it, may come along.
    bool holds_exactly(const Capture& c, const Part& p) const {
        size_t b = c.begin, e = c.end;
        while (b < e && (line_.text[b] == ' ' || line_.text[b] == '\t')) ++b;
        while (e > b && (line_.text[e - 1] == ' ' || line_.text[e - 1] == '\t')) --e;
        if (b == p.begin && e == p.end) return true;
        if (b + 1 == p.begin && e == p.end + 1) {
            const std::string_view pairs[] = {"[]", "()", "{}", "<>", "\"\"", "''"};
            for (auto pair : pairs)
                if (line_.text[b] == pair[0] && line_.text[e - 1] == pair[1]) return true;
        }
        return false;
    }

    bool whole(const Part& p) const {
        for (const auto& c : caps_) {
            if (!holds_exactly(c, p)) continue;
            if (c.name == "Message") continue;  // the tail is no column of the header
            if ((p.kind == 'L') != is_level_column(c.name)) continue;
            return true;
        }
        return false;
    }

    // A stamp of a date and a time of day may stand in two columns, split at its first blank; a
    // comma or a lone mark between the two stays out of both.
    bool split_stamp(const Part& p) const {
        const std::string_view s = text(p.begin, p.end);
        const auto digit = [&](size_t i) { return i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); };
        const size_t gap = s.find_first_of(" \t");
        if (gap == std::string_view::npos) return false;
        size_t rest = gap;
        while (rest < s.size() && !std::isalnum(static_cast<unsigned char>(s[rest]))) ++rest;
        if (!digit(rest) || !(s[rest + 1] == ':' || (digit(rest + 1) && rest + 2 < s.size() && s[rest + 2] == ':')))
            return false;
        size_t date_end = gap;
        while (date_end > 0 && std::ispunct(static_cast<unsigned char>(s[date_end - 1]))) --date_end;
        const Part date{'S', p.begin, p.begin + date_end, {}}, time{'S', p.begin + rest, p.end, {}};
        return date_end > 0 && whole(date) && whole(time);
    }

    bool read(const Part& p) const {
        if (whole(p)) return true;
        if (p.kind == 'S' && split_stamp(p)) return true;
        if (p.inner.empty()) return false;
        for (const auto& q : p.inner)
            if (!read(q)) return false;
        return true;
    }

    std::string overlapping(size_t b, size_t e) const {
        std::string out;
        for (const auto& c : caps_)
            if (c.begin < e && c.end > b) out += fmt::format("{}{}=`{}`", out.empty() ? "" : " ", c.name, shown(text(c.begin, c.end)));
        return out.empty() ? "in no column" : out;
    }

    std::string part_fault(const Part& p) const {
        if (read(p)) return {};
        return fmt::format("{} `{}` read as {}", kind_word(p.kind), shown(text(p.begin, p.end)), overlapping(p.begin, p.end));
    }

    bool in_column(size_t i) const {
        for (const auto& c : caps_)
            if (c.begin <= i && i < c.end) return true;
        return false;
    }

    static bool word_byte(char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 0x80 || std::isalnum(c) || c == '_';
    }

    // The free message: columns that touch it reach out of it by separators at most, none of them
    // is a level, and each of its words is in a column (its first words may have columns of their
    // own) but the keys of key=value pairs, which a pattern may hold as written.
    std::string message_fault(const Part& p) const {
        const auto has_word = [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i)
                if (word_byte(line_.text[i])) return true;
            return false;
        };
        for (const auto& c : caps_) {
            if (c.begin >= p.end || c.end <= p.begin) continue;
            if ((c.begin < p.begin && has_word(c.begin, p.begin)) || (c.end > p.end && has_word(p.end, c.end)))
                return fmt::format("message `{}` shares {}=`{}` with the header", shown(text(p.begin, p.end)), c.name,
                                   shown(text(c.begin, c.end)));
            if (is_level_column(c.name))
                return fmt::format("message word `{}` read as {}", shown(text(c.begin, c.end)), c.name);
        }
        const std::string& t = line_.text;
        for (size_t a = p.begin; a < p.end;) {
            if (!word_byte(t[a]) || in_column(a)) {
                ++a;
                continue;
            }
            size_t b = a;
            while (b < p.end && word_byte(t[b]) && !in_column(b)) ++b;
            const bool pair_start = a == 0 || std::isspace(static_cast<unsigned char>(t[a - 1])) || t[a - 1] == ',' ||
                                    t[a - 1] == '|' || t[a - 1] == '[' || t[a - 1] == '{' || t[a - 1] == '(';
            size_t k = b;
            while (k < t.size() && !in_column(k) && (word_byte(t[k]) || t[k] == '-' || t[k] == '.')) ++k;
            if (pair_start && k < t.size() && (t[k] == '=' || (k == b && t[k] == ':'))) {
                a = k;
                continue;
            }
            return fmt::format("message word `{}` in no column", shown(text(a, b)));
        }
        return {};
    }

    const Line& line_;
    const std::vector<Capture>& caps_;
};

// Why the pattern generated from `sample` does not read every line of the logger sensibly; empty
// when it does.
std::string fault_from(const Logger& logger, size_t sample) {
    auto g = regex_helper::generate_regex(logger.lines[sample].text);
    if (!g) return fmt::format("no pattern: {}", g.error().message);
    for (size_t k = 0; k < logger.lines.size(); ++k) {
        const Line& line = logger.lines[k];
        const auto caps = g->regex.captures(line.text);
        if (caps.empty()) return fmt::format("line {} not read", k + 1);
        std::vector<Capture> named;
        const auto& names = g->regex.group_names();
        for (size_t i = 0; i < names.size() && i + 1 < caps.size(); ++i) {
            if (names[i].empty() || !caps[i + 1] || caps[i + 1]->empty()) continue;
            const size_t b = size_t(caps[i + 1]->data() - line.text.data());
            named.push_back(Capture{names[i], b, b + caps[i + 1]->size()});
        }
        const std::string f = Reading(line, named).fault();
        if (!f.empty()) return fmt::format("line {}: {}", k + 1, f);
    }
    return {};
}

}  // namespace

TEST(PatternCorpus, LoggersReadSensiblyFromTheirOwnLines) {
    const std::vector<Logger> corpus = parse_corpus(kPatternCorpus);
    size_t from_first = 0, from_any = 0, samples = 0, samples_read = 0;
    std::string report;
    for (const auto& logger : corpus) {
        EXPECT_GE(logger.lines.size(), 3u) << logger.name;
        EXPECT_LE(logger.lines.size(), 5u) << logger.name;
        std::string first_fault;
        size_t failing_sample = 0;
        for (size_t s = 0; s < logger.lines.size(); ++s) {
            const std::string f = fault_from(logger, s);
            ++samples;
            if (f.empty()) {
                ++samples_read;
                continue;
            }
            if (first_fault.empty()) {
                first_fault = f;
                failing_sample = s;
            }
        }
        if (first_fault.empty()) {
            ++from_first;
            ++from_any;
            continue;
        }
        if (failing_sample > 0) ++from_first;
        report += fmt::format("  {}: from line {}, {}\n", logger.name, failing_sample + 1, first_fault);
    }
    std::cout << fmt::format("corpus: {} loggers; sensible from line 1: {}; sensible whichever line is the sample: {}; "
                             "samples read sensibly: {} of {}\n",
                             corpus.size(), from_first, from_any, samples_read, samples)
              << "not sensible (the first sample that fails, the first line it misreads):\n"
              << report;
    EXPECT_GE(from_first, kFloorFromFirstLine);
    EXPECT_GE(from_any, kFloorWhicheverSample);
}
