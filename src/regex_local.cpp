#include "regex_local.hpp"

#include <re2/re2.h>

#include <memory>
#include <unordered_map>

namespace corvane::regex_local {

namespace {

struct Entry {
    Regex keep;  // keeps the original alive, so its address names no other pattern meanwhile
    std::unique_ptr<re2::RE2> clone;
};

// Clones this thread made; cleared when it grows large (patterns come and go with searches).
constexpr size_t kMaxClones = 256;

}  // namespace

const re2::RE2& clone(const Regex& regex) {
    thread_local std::unordered_map<const re2::RE2*, Entry> clones;
    const re2::RE2* key = &regex.re2();
    auto it = clones.find(key);
    if (it != clones.end()) return *it->second.clone;
    if (clones.size() >= kMaxClones) clones.clear();
    auto copy = std::make_unique<re2::RE2>(key->pattern(), key->options());
    auto& e = clones[key];
    e.keep = regex;
    e.clone = std::move(copy);
    return *e.clone;
}

bool is_match(const re2::RE2& re, std::string_view text) {
    return re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

std::optional<MatchRange> find(const re2::RE2& re, std::string_view text, size_t from) {
    if (from > text.size()) return std::nullopt;
    re2::StringPiece m;
    if (!re.Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED, &m, 1)) {
        return std::nullopt;
    }
    const size_t start = size_t(m.data() - text.data());
    return MatchRange{start, start + m.size()};
}

}  // namespace corvane::regex_local
