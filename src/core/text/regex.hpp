#pragma once
// Regular expressions over RE2: linear time, because patterns come from users and saved files.
// `(?<name>...)` is accepted and rewritten to RE2's `(?P<name>...)`.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace re2 {
class RE2;
}

namespace corvane {

struct MatchRange {
    size_t start = 0;
    size_t end = 0;
    bool operator==(const MatchRange&) const = default;
};

// A compiled pattern. Copies share the compiled program (and its per-thread copies); it is
// immutable and thread-safe.
class Regex {
public:
    static Result<Regex> compile(std::string_view pattern);
    static Result<Regex> compile_case_insensitive(std::string_view pattern);

    // The pattern text as given (before any rewriting).
    const std::string& as_str() const { return *source_; }
    // False for a default-constructed Regex, which holds no pattern and must not be used.
    bool valid() const { return source_ != nullptr; }

    bool is_match(std::string_view text) const;
    // First match at or after byte offset `from`.
    std::optional<MatchRange> find(std::string_view text, size_t from = 0) const;
    // Every non-overlapping match, left to right. After an empty match the search resumes one
    // character (not byte) further on, so offsets always fall on UTF-8 character boundaries.
    std::vector<MatchRange> find_all(std::string_view text) const;
    template <class F>
    void for_each_match(std::string_view text, F&& f) const {
        size_t pos = 0;
        while (pos <= text.size()) {
            auto m = find(text, pos);
            if (!m) break;
            f(*m);
            if (m->end > m->start) {
                pos = m->end;
            } else {
                pos = next_char_boundary(text, m->end);
            }
        }
    }

    // Names of the capture groups in pattern order; unnamed groups give an empty name.
    // Index i is group i+1.
    const std::vector<std::string>& group_names() const { return *group_names_; }
    size_t group_count() const { return group_names_->size(); }
    // Groups of the first match: element 0 is the whole match, then one per group
    // (nullopt when the group did not take part). Empty when there is no match.
    std::vector<std::optional<std::string_view>> captures(std::string_view text) const;

    const re2::RE2& re2() const { return *re_; }
    // A copy of the compiled pattern for this thread alone, made on first use and kept with the
    // pattern while both last: it goes when the last copy of this Regex does, or when the thread
    // ends. Scans on several threads at once use these: the shared one takes a lock for every
    // search. The shared one for a thread beyond the per-thread copies' limit.
    const re2::RE2& re2_for_this_thread() const;

    bool operator==(const Regex& o) const { return *source_ == *o.source_; }

    static size_t next_char_boundary(std::string_view text, size_t pos);
    // Rewrites `(?<name>` to `(?P<name>` outside character classes and escapes.
    static std::string rewrite_named_groups(std::string_view pattern);

    // The compiled program and its per-thread copies (regex.cpp).
    struct Compiled;

private:
    std::shared_ptr<const Compiled> compiled_;
    const re2::RE2* re_ = nullptr;  // the program within compiled_
    std::shared_ptr<const std::string> source_;
    std::shared_ptr<const std::vector<std::string>> group_names_;
};

}  // namespace corvane
