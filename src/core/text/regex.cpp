/*
 * Compiles patterns into RE2 programs and runs searches on them. `build` rewrites `(?<name>`
 * groups, compiles with the chosen case setting and lists the group names, and both `compile`
 * functions wrap it and keep the pattern text as given. The compiled program sits in a shared
 * `Compiled` that every copy of a `Regex` points into. Searches run unanchored on that shared
 * program. `re2_for_this_thread` hands out a per-thread copy built from the same pattern and
 * options.
 */
#include "core/text/regex.hpp"

#include <re2/re2.h>

#include "core/runtime/sync/per_thread.hpp"

namespace corvane {

struct Regex::Compiled {
    Compiled(const std::string& pattern, const RE2::Options& opts) : re(pattern, opts) {}
    re2::RE2 re;
    // Each copy grows caches of its own as it scans (up to the pattern's memory budget): they go
    // with the pattern, or with their thread.
    mutable PerThread<re2::RE2> copies;
};

namespace {

// On a parse error the two out-parameters are left untouched. Names are indexed from group 1, so
// "(a)(?<x>b)" gives two groups named {"", "x"}.
Result<void> build(std::string_view pattern, bool case_insensitive, std::shared_ptr<const Regex::Compiled>& compiled,
                   std::shared_ptr<const std::vector<std::string>>& names) {
    RE2::Options opts;
    opts.set_log_errors(false);
    opts.set_case_sensitive(!case_insensitive);
    auto made = std::make_shared<Regex::Compiled>(Regex::rewrite_named_groups(pattern), opts);
    if (!made->re.ok()) {
        return fail("regex parse error: " + made->re.error());
    }
    // Sized to the group count up front, so unnamed groups keep an empty name.
    auto list = std::make_shared<std::vector<std::string>>(size_t(made->re.NumberOfCapturingGroups()));
    for (const auto& [idx, name] : made->re.CapturingGroupNames()) {
        if (idx >= 1 && size_t(idx) <= list->size()) (*list)[size_t(idx) - 1] = name;
    }
    compiled = std::move(made);
    names = std::move(list);
    return {};
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern) {
    Regex r;
    auto ok = build(pattern, false, r.compiled_, r.group_names_);
    if (!ok) return fail(ok.error());
    // Set only after `compiled_` holds the program, so the pointer aims into the shared object
    // that every copy of this Regex keeps alive.
    r.re_ = &r.compiled_->re;
    // The unrewritten text, which `as_str` returns and `operator==` compares.
    r.source_ = std::make_shared<const std::string>(pattern);
    return r;
}

Result<Regex> Regex::compile_case_insensitive(std::string_view pattern) {
    Regex r;
    auto ok = build(pattern, true, r.compiled_, r.group_names_);
    if (!ok) return fail(ok.error());
    r.re_ = &r.compiled_->re;
    r.source_ = std::make_shared<const std::string>(pattern);
    return r;
}

const re2::RE2& Regex::re2_for_this_thread() const {
    // The factory copies the shared program's pattern and options. A null result, for a thread
    // beyond the copies' limit, falls back to the shared program.
    const re2::RE2* own =
        compiled_->copies.get([&] { return std::make_unique<re2::RE2>(compiled_->re.pattern(), compiled_->re.options()); });
    return own != nullptr ? *own : compiled_->re;
}

bool Regex::is_match(std::string_view text) const {
    return re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

std::optional<MatchRange> Regex::find(std::string_view text, size_t from) const {
    // `from == size` is still searched, so an empty match at the very end is found.
    if (from > text.size()) return std::nullopt;
    re2::StringPiece m;
    if (!re_->Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED, &m, 1)) {
        return std::nullopt;
    }
    size_t start = size_t(m.data() - text.data());
    return MatchRange{start, start + m.size()};
}

std::vector<MatchRange> Regex::find_all(std::string_view text) const {
    std::vector<MatchRange> out;
    for_each_match(text, [&](MatchRange m) { out.push_back(m); });
    return out;
}

std::vector<std::optional<std::string_view>> Regex::captures(std::string_view text) const {
    // One slot for the whole match plus one per group.
    const size_t n = group_names_->size() + 1;
    std::vector<re2::StringPiece> groups(n);
    std::vector<std::optional<std::string_view>> out;
    if (!re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, groups.data(),
                    int(n))) {
        return out;
    }
    out.reserve(n);
    for (auto g : groups) {
        // A group that took no part has null data. An empty group that matched still points into
        // the text, so it stays distinct.
        if (g.data() == nullptr) {
            out.emplace_back(std::nullopt);
        } else {
            out.emplace_back(std::string_view(g.data(), g.size()));
        }
    }
    return out;
}

size_t Regex::next_char_boundary(std::string_view text, size_t pos) {
    // Past the end it returns pos + 1, which ends `for_each_match`'s loop.
    if (pos >= text.size()) return pos + 1;
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    return pos;
}

std::string Regex::rewrite_named_groups(std::string_view p) {
    std::string out;
    out.reserve(p.size() + 8);
    bool in_class = false;
    for (size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        if (c == '\\') {
            out.push_back(c);
            if (i + 1 < p.size()) out.push_back(p[++i]);
            continue;
        }
        // Inside a class "(?<" is literal text and is copied unchanged.
        if (in_class) {
            if (c == ']') in_class = false;
            out.push_back(c);
            continue;
        }
        if (c == '[') {
            in_class = true;
            out.push_back(c);
            // a ']' right after '[' or '[^' is a literal member, not the end of the class
            if (i + 1 < p.size() && p[i + 1] == '^') out.push_back(p[++i]);
            if (i + 1 < p.size() && p[i + 1] == ']') out.push_back(p[++i]);
            continue;
        }
        if (c == '(' && i + 3 < p.size() && p[i + 1] == '?' && p[i + 2] == '<') {
            char n = p[i + 3];
            bool name_start = (n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z') || n == '_';
            // Only a letter or underscore after "(?<" marks a name, so "(?<=" and "(?<!" pass
            // through. Skipping "?<" leaves the name to later iterations: "(?<id>\d+)" becomes
            // "(?P<id>\d+)".
            if (name_start) {
                out.append("(?P<");
                i += 2;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace corvane
