/*
 * Checks the msgpack Document reader and the Writer against hand-built byte strings and against
 * each other. Parsing yields a Document whose root Value reports its type and reads as uint, int,
 * float, bool or bytes, with arrays and maps walked through items() and entries(); a signed
 * encoding stays Int even for a positive value. Truncated, oversized, extension, reserved or
 * trailing input is refused with a message naming the cause, and nesting is capped through a
 * max_depth option. The Writer chains calls, picks the shortest encoding for each value, and once
 * a length exceeds the format it stops writing and reports not ok.
 */
#include "core/text/msgpack.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace corvane;
using namespace corvane::msgpack;

namespace {

// Each int becomes one char, so values 0 to 255 give exactly those bytes.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s.push_back(char(x));
    return s;
}

// Two lowercase digits per byte, high nibble first: bytes 0xcd, 0x01, 0x00 give "cd0100".
std::string hex(const std::vector<uint8_t>& b) {
    std::string s;
    static const char* d = "0123456789abcdef";
    for (uint8_t x : b) {
        s.push_back(d[x >> 4]);
        s.push_back(d[x & 15]);
    }
    return s;
}

}  // namespace

TEST(MsgpackReader, Scalars) {
    struct Case {
        std::string in;
        Type type;
        double value;  // numbers compared as double where exact; see the extremes below
    };
    const Case cases[] = {
        {bytes({0x00}), Type::UInt, 0},
        {bytes({0x7f}), Type::UInt, 127},
        {bytes({0xcc, 0xff}), Type::UInt, 255},
        {bytes({0xcd, 0x01, 0x00}), Type::UInt, 256},
        {bytes({0xce, 0x00, 0x01, 0x00, 0x00}), Type::UInt, 65536},
        {bytes({0xff}), Type::Int, -1},
        {bytes({0xe0}), Type::Int, -32},
        {bytes({0xd0, 0x80}), Type::Int, -128},
        {bytes({0xd0, 0x04}), Type::Int, 4},  // a signed encoding of a positive value stays "signed"
        {bytes({0xd1, 0xff, 0x7f}), Type::Int, -129},
        {bytes({0xd2, 0x80, 0x00, 0x00, 0x00}), Type::Int, -2147483648.0},
        {bytes({0xca, 0x3f, 0xc0, 0x00, 0x00}), Type::Float, 1.5},
        {bytes({0xcb, 0x40, 0x09, 0x21, 0xfb, 0x54, 0x44, 0x2d, 0x18}), Type::Float, 3.141592653589793},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto d = Document::parse(c.in);
        ASSERT_TRUE(d) << d.error().message;
        Value v = d->root();
        ASSERT_EQ(v.type(), c.type);
        // Each value is read with the accessor its type calls for and widened to double for the
        // comparison.
        const double got = c.type == Type::UInt  ? double(v.as_uint())
                           : c.type == Type::Int ? double(v.as_int())
                                                 : v.as_float();
        EXPECT_EQ(got, c.value);
    }

    // The 64-bit extremes are compared as exact integers, since a double cannot hold them all.
    auto u64 = Document::parse(bytes({0xcf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(u64->root().as_uint(), std::numeric_limits<uint64_t>::max());
    auto i64 = Document::parse(bytes({0xd3, 0x80, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(i64->root().as_int(), std::numeric_limits<int64_t>::min());
    uint64_t u = 0;
    // to_u64 fails for a negative value but accepts a signed encoding holding a non-negative one.
    EXPECT_FALSE(i64->root().to_u64(u));
    EXPECT_TRUE(Document::parse(bytes({0xd0, 0x04}))->root().to_u64(u));
    EXPECT_EQ(u, 4u);

    EXPECT_EQ(Document::parse(bytes({0xc0}))->root().type(), Type::Nil);
    EXPECT_TRUE(Document::parse(bytes({0xc3}))->root().as_bool());
    EXPECT_FALSE(Document::parse(bytes({0xc2}))->root().as_bool());
    auto s = Document::parse(bytes({0xa3, 'a', 'b', 'c'}));
    EXPECT_EQ(s->root().type(), Type::Str);
    EXPECT_EQ(s->root().as_bytes(), "abc");
    // A zero-length str reads as an empty string.
    auto s8 = Document::parse(bytes({0xd9, 0x00}));
    EXPECT_EQ(s8->root().as_bytes(), "");
    // Bin keeps its bytes, zero included, exactly as written.
    auto b = Document::parse(bytes({0xc5, 0x00, 0x02, 0x00, 0xff}));
    EXPECT_EQ(b->root().type(), Type::Bin);
    EXPECT_EQ(b->root().as_bytes(), bytes({0x00, 0xff}));
}

TEST(MsgpackReader, NestedValuesIterateInOrderAndSkipSubtrees) {
    // {"a": [1, [2, 3]], "b": {"c": nil}, "d": 4}
    Writer w;
    w.write_map_header(3);
    // Each write returns the writer, so a nested structure can be written as one chain in order.
    w.write_str("a").write_array_header(2).write_uint(1).write_array_header(2).write_uint(2).write_uint(3);
    w.write_str("b").write_map_header(1).write_str("c").write_nil();
    w.write_str("d").write_uint(4);
    auto d = Document::parse(std::span<const uint8_t>(w.bytes()));
    ASSERT_TRUE(d) << d.error().message;
    Value root = d->root();
    ASSERT_EQ(root.type(), Type::Map);
    ASSERT_EQ(root.size(), 3u);
    std::vector<std::string> keys;
    // entries() yields key and value pairs in the order they were written.
    for (auto [k, v] : root.entries()) {
        keys.emplace_back(k.as_bytes());
        if (k.as_bytes() == "a") {
            std::vector<Type> types;
            for (Value x : v.items()) types.push_back(x.type());
            EXPECT_EQ(types, (std::vector<Type>{Type::UInt, Type::Array}));
        } else if (k.as_bytes() == "b") {
            EXPECT_EQ(v.type(), Type::Map);
            // The map's first entry, read through its iterator.
            EXPECT_EQ((*v.entries().begin()).second.type(), Type::Nil);
        } else {
            EXPECT_EQ(v.as_uint(), 4u);
        }
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "d"}));
    // Iterating the items of a non-array gives nothing rather than garbage.
    EXPECT_EQ(root.items().begin(), root.items().end());
}

TEST(MsgpackReader, RefusesHostileAndBrokenInputWithoutAllocating) {
    struct Case {
        const char* what;
        std::string in;
        const char* error;
    };
    // Each case pairs input with a substring of the expected message. Per the labels, "exceeds"
    // marks a declared length or count larger than what remains, and "unexpected end" input that
    // runs out while a value is read. So a two-entry map needs at least four bytes for its keys
    // and values, finds three and is refused before any entry is read, while an array of two with
    // two bytes left passes that count and fails on its missing second item.
    const Case cases[] = {
        {"empty", "", "unexpected end"},
        {"uint 8 cut", bytes({0xcc}), "unexpected end"},
        {"uint 64 cut", bytes({0xcf, 1, 2, 3, 4, 5, 6, 7}), "unexpected end"},
        {"str header cut", bytes({0xda, 0x00}), "unexpected end"},
        {"fixstr past end", bytes({0xa5, 'a', 'b'}), "exceeds"},
        {"str 32 of 4 GiB", bytes({0xdb, 0xff, 0xff, 0xff, 0xff, 'x'}), "exceeds"},
        {"bin 32 of 4 GiB", bytes({0xc6, 0xff, 0xff, 0xff, 0xff}), "exceeds"},
        {"array 32 of 4 G items", bytes({0xdd, 0xff, 0xff, 0xff, 0xff, 0xc0, 0xc0}), "exceeds"},
        {"map 32 of 2 G entries", bytes({0xdf, 0x7f, 0xff, 0xff, 0xff, 0xc0, 0xc0, 0xc0}), "exceeds"},
        {"map needing 4 bytes, 3 left", bytes({0xde, 0x00, 0x02, 0xc0, 0xc0, 0xc0}), "exceeds"},
        {"array of 3 in 2 bytes", bytes({0x93, 0x01, 0x02}), "exceeds"},
        {"array missing an item", bytes({0x92, 0xcc, 0x01}), "unexpected end"},
        {"fixext 1", bytes({0xd4, 0x01, 0x00}), "extension"},
        {"fixext 16 in an array", bytes({0x91, 0xd8, 0x01}), "extension"},
        {"ext 8", bytes({0xc7, 0x00, 0x01}), "extension"},
        {"reserved marker", bytes({0xc1}), "0xc1"},
        {"trailing byte", bytes({0xc0, 0xc0}), "trailing"},
    };
    for (const auto& c : cases) {
        auto d = Document::parse(c.in);
        // Every case must fail; when the message does not match, it is printed with the case's
        // label.
        ASSERT_FALSE(d) << c.what;
        EXPECT_NE(d.error().message.find(c.error), std::string::npos) << c.what << ": " << d.error().message;
    }
}

TEST(MsgpackReader, DepthIsCapped) {
    // Arrays of one item, each holding the next.
    std::string ok(kMaxDepth, char(0x91));
    // A final nil closes the one-item arrays opened above, so the nesting is exactly kMaxDepth
    // deep.
    ok.push_back(char(0xc0));
    EXPECT_TRUE(Document::parse(ok));
    // One level more than kMaxDepth is refused, with a message naming the cap of 128.
    std::string deep(kMaxDepth + 1, char(0x91));
    deep.push_back(char(0xc0));
    auto d = Document::parse(deep);
    ASSERT_FALSE(d);
    EXPECT_NE(d.error().message.find("nesting deeper than 128"), std::string::npos);

    // Maps nest through their values: {nil: {nil: ... }}.
    std::string maps;
    // Each pair is a one-entry map with a nil key whose value is the next map, so depth grows
    // through map values.
    for (size_t i = 0; i < kMaxDepth + 1; ++i) maps += bytes({0x81, 0xc0});
    maps.push_back(char(0xc0));
    EXPECT_FALSE(Document::parse(maps));

    // A very deep input stops at the cap instead of exhausting the stack.
    EXPECT_FALSE(Document::parse(std::string(1'000'000, char(0x91))));
    std::string deep_maps;
    for (int i = 0; i < 100'000; ++i) deep_maps += bytes({0x81, 0xc0});
    EXPECT_FALSE(Document::parse(deep_maps));

    // The cap is an option.
    std::string three = bytes({0x91, 0x91, 0x91, 0xc0});
    // max_depth replaces the default cap: three nested arrays pass a cap of 3 and fail a cap of 2.
    EXPECT_TRUE(Document::parse(three, {.max_depth = 3}));
    EXPECT_FALSE(Document::parse(three, {.max_depth = 2}));
}

TEST(MsgpackReader, TrailingBytesWhenAllowed) {
    auto d = Document::parse(bytes({0x92, 0x01, 0x02, 0xc1, 0xff}), {.allow_trailing = true});
    ASSERT_TRUE(d) << d.error().message;
    // Only the two-item array is consumed, three bytes in all; the bytes after it are not parsed,
    // so even a reserved marker there does no harm.
    EXPECT_EQ(d->consumed(), 3u);
    EXPECT_EQ(d->root().size(), 2u);
    // A broken value is still broken when trailing bytes are allowed.
    EXPECT_FALSE(Document::parse(bytes({0x92, 0x01}), {.allow_trailing = true}));
}

TEST(MsgpackWriter, ShortestEncodings) {
    struct Case {
        // Each case writes through the function, and the hex of the result is compared.
        std::function<void(Writer&)> write;
        const char* hex;
    };
    const Case cases[] = {
        {[](Writer& w) { w.write_uint(0); }, "00"},
        {[](Writer& w) { w.write_uint(127); }, "7f"},
        {[](Writer& w) { w.write_uint(128); }, "cc80"},
        {[](Writer& w) { w.write_uint(256); }, "cd0100"},
        {[](Writer& w) { w.write_uint(65536); }, "ce00010000"},
        {[](Writer& w) { w.write_uint(1ull << 32); }, "cf0000000100000000"},
        {[](Writer& w) { w.write_int(5); }, "05"},
        {[](Writer& w) { w.write_int(-1); }, "ff"},
        {[](Writer& w) { w.write_int(-32); }, "e0"},
        {[](Writer& w) { w.write_int(-33); }, "d0df"},
        {[](Writer& w) { w.write_int(-129); }, "d1ff7f"},
        {[](Writer& w) { w.write_int(-32769); }, "d2ffff7fff"},
        {[](Writer& w) { w.write_int(std::numeric_limits<int64_t>::min()); }, "d38000000000000000"},
        {[](Writer& w) { w.write_float(1.5); }, "cb3ff8000000000000"},
        {[](Writer& w) { w.write_nil().write_bool(true).write_bool(false); }, "c0c3c2"},
        {[](Writer& w) { w.write_str("ab"); }, "a26162"},
        {[](Writer& w) { w.write_bin(std::string_view("")); }, "c400"},
        {[](Writer& w) { w.write_bin(std::string_view("\x01\x02", 2)); }, "c4020102"},
        {[](Writer& w) { w.write_array_header(15); }, "9f"},
        {[](Writer& w) { w.write_array_header(16); }, "dc0010"},
        {[](Writer& w) { w.write_array_header(65536); }, "dd00010000"},
        {[](Writer& w) { w.write_map_header(1); }, "81"},
        {[](Writer& w) { w.write_map_header(16); }, "de0010"},
    };
    for (const auto& c : cases) {
        Writer w;
        c.write(w);
        EXPECT_TRUE(w.ok());
        EXPECT_EQ(hex(w.bytes()), c.hex);
    }
    // String header sizes at their boundaries.
    const std::pair<size_t, size_t> str_headers[] = {{31, 1}, {32, 2}, {255, 2}, {256, 3}, {65535, 3}, {65536, 5}};
    for (auto [len, header] : str_headers) {
        Writer w;
        w.write_str(std::string(len, 'x'));
        EXPECT_EQ(w.bytes().size(), len + header) << len;
    }
}

TEST(MsgpackWriter, RoundTripThroughReader) {
    const uint64_t uints[] = {
        0, 1, 127, 128, 255, 256, 65535, 65536, 0xffffffffull, 0x100000000ull, std::numeric_limits<uint64_t>::max()};
    const int64_t ints[] = {-1,
                            -32,
                            -33,
                            -128,
                            -129,
                            -32768,
                            -32769,
                            std::numeric_limits<int32_t>::min(),
                            int64_t(std::numeric_limits<int32_t>::min()) - 1,
                            std::numeric_limits<int64_t>::min()};
    const size_t lens[] = {0, 31, 32, 255, 256, 65535, 65536};
    Writer w;
    // 11 uints, 10 ints, a str and a bin for each of 7 lengths, then the float and the nested
    // array: 37 items.
    w.write_array_header(std::size(uints) + std::size(ints) + 2 * std::size(lens) + 2);
    for (auto u : uints) w.write_uint(u);
    for (auto i : ints) w.write_int(i);
    for (auto n : lens) w.write_str(std::string(n, 's')).write_bin(std::string(n, '\xfe'));
    w.write_float(-0.25);
    w.write_array_header(20);
    for (int i = 0; i < 20; ++i) w.write_map_header(0);

    auto d = Document::parse(std::span<const uint8_t>(w.bytes()));
    ASSERT_TRUE(d) << d.error().message;
    // One iterator walks all items in written order, so each loop below continues where the
    // previous one stopped.
    auto it = d->root().items().begin();
    for (auto u : uints) {
        EXPECT_EQ((*it).type(), Type::UInt);
        EXPECT_EQ((*it).as_uint(), u);
        ++it;
    }
    for (auto i : ints) {
        EXPECT_EQ((*it).type(), Type::Int);
        EXPECT_EQ((*it).as_int(), i);
        ++it;
    }
    for (auto n : lens) {
        EXPECT_EQ((*it).as_bytes(), std::string(n, 's'));
        ++it;
        EXPECT_EQ((*it).type(), Type::Bin);
        EXPECT_EQ((*it).as_bytes(), std::string(n, '\xfe'));
        ++it;
    }
    EXPECT_EQ((*it).as_float(), -0.25);
    ++it;
    EXPECT_EQ((*it).size(), 20u);
    // Empty maps still parse as Map values.
    for (Value m : (*it).items()) EXPECT_EQ(m.type(), Type::Map);
}

TEST(MsgpackWriter, LengthBeyondTheFormatFailsAndStops) {
    Writer w;
    w.write_uint(1);
    // 2^32 items exceed what an array header can carry, so the writer fails.
    w.write_array_header(size_t(1) << 32);
    EXPECT_FALSE(w.ok());
    // After a failure further writes are ignored, leaving only the byte written before it.
    w.write_uint(2).write_str("ignored");
    EXPECT_EQ(hex(w.bytes()), "01");
}
