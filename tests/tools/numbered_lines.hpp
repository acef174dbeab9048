#pragma once
// Lines that check themselves, for the runs that follow a rotating log beside `tail -F` (the
// follow benchmark, the file tab's window test, the writer they run): "seq=N len=L <filler>
// sum=XXXXXXXX". A line that comes back whole gives its number; a piece of one, or two joined,
// gives none.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace corvane::numbered_lines {

inline uint32_t checksum(std::string_view s) {
    uint32_t h = 2166136261u;
    for (const char c : s) h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

inline std::string make_line(uint64_t seq) {
    char head[64];
    const size_t fill = 40 + (seq * 2654435761u) % 120;
    std::snprintf(head, sizeof head, "seq=%010llu len=%03zu ", (unsigned long long)seq, fill);
    std::string line = head;
    for (size_t i = 0; i < fill; ++i) line.push_back(char('a' + (seq + i) % 26));
    char tail[32];
    std::snprintf(tail, sizeof tail, " sum=%08x", checksum(line));
    return line + tail;
}

// The line's number when it is one written whole, else none.
inline std::optional<uint64_t> check_line(std::string_view l) {
    const size_t sum = l.rfind(" sum=");
    if (!l.starts_with("seq=") || sum == std::string_view::npos || l.size() != sum + 13) return std::nullopt;
    char want[16];
    std::snprintf(want, sizeof want, "%08x", checksum(l.substr(0, sum)));
    if (l.substr(sum + 5) != want) return std::nullopt;
    return std::strtoull(std::string(l.substr(4, 10)).c_str(), nullptr, 10);
}

// What a follower holds: the whole lines by number, the rows that are no whole line, and the
// lines held twice.
struct Tally {
    std::unordered_set<uint64_t> whole;
    size_t cut = 0;
    size_t twice = 0;

    void add(std::string_view line) {
        if (line.empty()) return;
        if (auto s = check_line(line)) {
            if (!whole.insert(*s).second) ++twice;
        } else {
            ++cut;
        }
    }
    void add_bytes(std::string_view bytes) {
        size_t at = 0;
        for (size_t nl; (nl = bytes.find('\n', at)) != std::string_view::npos; at = nl + 1)
            add(bytes.substr(at, nl - at));
        if (at < bytes.size()) add(bytes.substr(at));
    }
    // The lines of `kept` that this one lacks.
    size_t lost_of(const Tally& kept) const {
        size_t n = 0;
        for (const uint64_t s : kept.whole) n += !whole.contains(s);
        return n;
    }
};

}  // namespace corvane::numbered_lines
