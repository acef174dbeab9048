/*
 * Builds MessagePack bytes for test tables. Scalars come from the library's Writer or from fixed
 * bytes. A and M write only the header for their item count and then append items that are already
 * encoded, so nesting is plain string concatenation in the order given.
 */
#pragma once
// Terse builders of MessagePack bytes for tables of test cases: A({S("Tab"), U(1)}) is ["Tab", 1].
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "core/text/msgpack.hpp"

namespace corvane::testing::mp {

inline std::string done(msgpack::Writer& w) { return std::string(w.bytes().begin(), w.bytes().end()); }

// Each int keeps only its low byte, so values are meant to lie in 0..255.
inline std::string raw(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s.push_back(char(x));
    return s;
}
inline std::string NIL() { return raw({0xc0}); }
inline std::string T() { return raw({0xc3}); }
inline std::string F() { return raw({0xc2}); }
inline std::string S(std::string_view v) {
    msgpack::Writer w;
    w.write_str(v);
    return done(w);
}
inline std::string B(std::string_view v) {
    msgpack::Writer w;
    w.write_bin(v);
    return done(w);
}
inline std::string U(uint64_t v) {
    msgpack::Writer w;
    w.write_uint(v);
    return done(w);
}
inline std::string I(int64_t v) {
    msgpack::Writer w;
    w.write_int(v);
    return done(w);
}
inline std::string A(std::initializer_list<std::string> items) {
    msgpack::Writer w;
    w.write_array_header(items.size());
    std::string s = done(w);
    for (const auto& i : items) s += i;
    return s;
}
// The header counts pairs, and each key's bytes precede its value's: M({{S("a"), U(1)}}) is a
// one-entry map.
inline std::string M(std::initializer_list<std::pair<std::string, std::string>> entries) {
    msgpack::Writer w;
    w.write_map_header(entries.size());
    std::string s = done(w);
    for (const auto& [k, v] : entries) s += k + v;
    return s;
}

}  // namespace corvane::testing::mp
