// Random and mutated inputs for the metadata decoder and the MessagePack reader, for a bounded
// number of rounds and time. Meant to run under AddressSanitizer + UBSan; the properties checked
// here are only that nothing crashes and that whatever decodes encodes back to the same record.
// CORVANE_FUZZ_SEED, CORVANE_FUZZ_ROUNDS and CORVANE_FUZZ_SECONDS override the fixed seed and the
// bounds, for longer runs by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "msgpack_build.hpp"
#include "core/sources/saved_file_metadata.hpp"

using namespace corvane;
using namespace corvane::testing::mp;
namespace sfm = corvane::saved_file_metadata;

namespace {

uint64_t env_or(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

std::vector<std::string> seeds() {
    LogFileMetadata m;
    m.columns = {{"Timestamp", LogColumn::Timestamp(), false, false, true},
                 {"Pod", LogColumn::Custom("Pod"), false, true, false},
                 {"Content", LogColumn::Content(), true, false, true}};
    m.bookmarks = std::vector<uint64_t>{3, 70000, 1ull << 40};
    m.column_separator = ColumnSeparatorConfig{SeparatorType::Tab, 2};
    m.searches = std::vector<SavedSearch>{
        {Uuid::new_v4(), "errors", *Regex::compile("(?i)err(or)?"), Color32::rgb(233, 64, 64), kSearchIcon, true}};
    std::vector<std::string> out;
    auto b = sfm::encode(m);
    out.emplace_back(b->begin(), b->end());
    b = sfm::encode(LogFileMetadata{});
    out.emplace_back(b->begin(), b->end());
    // Other accepted forms, so mutations start from every branch of the readers.
    const std::string col = M({{U(0), B("n")},
                               {S("ty"), M({{U(5), B("x")}})},
                               {S("is_default"), F()},
                               {B("is_facet"), T()},
                               {U(4), F()},
                               {S("skip"), A({M({{NIL(), NIL()}})})}});
    const std::string search = M({{S("id"), S("urn:uuid:00010203-0405-0607-0809-0a0b0c0d0e0f")},
                                  {S("name"), B("n")},
                                  {S("query"), S("a+")},
                                  {S("color"), B("\x01\x02\x03\x04")},
                                  {S("icon"), S("x")},
                                  {S("default"), F()}});
    out.push_back(M({{S("columns"), A({col, col})},
                     {S("bookmarks"), B("\x01\x05")},
                     {S("column_separator"), M({{S("count"), raw({0xd0, 4})}, {S("separator_type"), U(3)}})},
                     {S("searches"), A({search})}}));
    out.push_back(A({A({A({S("a"), M({{S("Line"), NIL()}}), F(), F(), T()})}), NIL(), A({S("Pipe"), U(1)})}));
    return out;
}

// Bytes that matter to the format: markers of every width, lengths at their limits.
constexpr uint8_t kInteresting[] = {0x00, 0x01, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1,
                                    0xc2, 0xc3, 0xc4, 0xc6, 0xc7, 0xca, 0xcb, 0xcc, 0xcf, 0xd0, 0xd3,
                                    0xd4, 0xd8, 0xd9, 0xdb, 0xdc, 0xdd, 0xde, 0xdf, 0xe0, 0xff};

std::string mutate(std::string s, const std::vector<std::string>& pool, std::mt19937_64& rng) {
    auto pick = [&](size_t n) { return n == 0 ? 0 : size_t(rng() % n); };
    const int steps = 1 + int(rng() % 4);
    for (int i = 0; i < steps; ++i) {
        switch (rng() % 7) {
            case 0:  // flip a bit
                if (!s.empty()) s[pick(s.size())] ^= char(1 << (rng() % 8));
                break;
            case 1:  // an interesting byte
                if (!s.empty()) s[pick(s.size())] = char(kInteresting[pick(std::size(kInteresting))]);
                break;
            case 2:  // insert
                s.insert(s.begin() + std::ptrdiff_t(pick(s.size() + 1)), char(rng()));
                break;
            case 3:  // delete a run
                if (!s.empty()) {
                    size_t at = pick(s.size());
                    s.erase(at, 1 + pick(std::min<size_t>(8, s.size() - at)));
                }
                break;
            case 4:  // truncate
                s.resize(pick(s.size() + 1));
                break;
            case 5: {  // splice in a piece of another input
                const std::string& o = pool[pick(pool.size())];
                if (o.empty()) break;
                size_t from = pick(o.size());
                size_t len = 1 + pick(o.size() - from);
                s.insert(pick(s.size() + 1), o.substr(from, len));
                break;
            }
            case 6:  // a big length right after a marker
                if (s.size() > 4) {
                    size_t at = pick(s.size() - 4);
                    for (size_t k = 1; k < 5; ++k) s[at + k] = char(0xff);
                }
                break;
        }
    }
    return s;
}

// Touches every value of a parsed tree, so a wrong subtree extent or offset shows under ASan.
size_t walk(msgpack::Value v, int depth = 0) {
    size_t n = 1;
    switch (v.type()) {
        case msgpack::Type::Array:
            for (msgpack::Value x : v.items()) n += walk(x, depth + 1);
            break;
        case msgpack::Type::Map:
            for (auto [k, x] : v.entries()) n += walk(k, depth + 1) + walk(x, depth + 1);
            break;
        case msgpack::Type::Str:
        case msgpack::Type::Bin:
            for (unsigned char c : v.as_bytes()) n += c & 1;
            break;
        case msgpack::Type::UInt: n += v.as_uint() & 1; break;
        case msgpack::Type::Int: n += uint64_t(v.as_int()) & 1; break;
        case msgpack::Type::Float: n += v.as_float() > 0; break;
        case msgpack::Type::Bool: n += v.as_bool(); break;
        case msgpack::Type::Nil: break;
    }
    (void)v.describe();
    return n;
}

}  // namespace

TEST(SavedFileMetadataFuzz, RandomAndMutatedInputsNeverCrashAndDecodedRecordsRoundTrip) {
    const uint64_t seed = env_or("CORVANE_FUZZ_SEED", 20261214);
    const uint64_t rounds = env_or("CORVANE_FUZZ_ROUNDS", 500000);
    const auto budget = std::chrono::seconds(env_or("CORVANE_FUZZ_SECONDS", 4));
    SCOPED_TRACE("CORVANE_FUZZ_SEED=" + std::to_string(seed));

    std::mt19937_64 rng(seed);
    std::vector<std::string> pool = seeds();
    const size_t base = pool.size();
    for (const auto& s : pool) ASSERT_TRUE(sfm::decode(s)) << sfm::decode(s).error().message;
    size_t decoded = 0;
    size_t parsed = 0;
    uint64_t round = 0;
    const auto start = std::chrono::steady_clock::now();
    for (; round < rounds; ++round) {
        if ((round & 255) == 0 && std::chrono::steady_clock::now() - start > budget) break;
        std::string in;
        if (rng() % 8 == 0) {
            in.resize(rng() % 64);
            for (auto& c : in) c = char(rng());
        } else {
            in = mutate(pool[rng() % pool.size()], pool, rng);
        }

        if (auto d = msgpack::Document::parse(in, {.allow_trailing = true})) {
            ++parsed;
            walk(d->root());
            auto whole = msgpack::Document::parse(in);
            ASSERT_EQ(bool(whole), d->consumed() == in.size());
        }
        auto m = sfm::decode(in);
        if (m) {
            ++decoded;
            auto again = sfm::encode(*m);
            ASSERT_TRUE(again);
            auto back = sfm::decode(std::span<const uint8_t>(*again));
            ASSERT_TRUE(back) << back.error().message;
            ASSERT_EQ(*back, *m);
            // Inputs that still decode are good parents for further mutation.
            if (pool.size() < base + 256) pool.push_back(in);
        }
        (void)sfm::decode_header_text(in);
    }
    std::printf("fuzz: %llu rounds, %zu parsed, %zu decoded\n", static_cast<unsigned long long>(round), parsed,
                decoded);
}
