/*
 * Checks the saved-file metadata codec: the exact bytes the writer produces, that encoding then
 * decoding keeps every field, and which MessagePack forms each record reader accepts or refuses,
 * with what error text. Inputs are MessagePack byte strings built by hand, and the map forms are
 * generated from the same records, so one expected value serves the array form, the name-keyed map
 * and the position-keyed map. Single-record readers are driven through read(), which parses one
 * whole buffer and passes its root to the reader, and through check(), which runs a table of
 * accepted cases and a table of refused ones. The last group covers the base64 header text and the
 * stage at which a failure is reported.
 */
#include "core/sources/saved_file_metadata.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/text/base64.hpp"
#include "msgpack_build.hpp"

using namespace corvane;
using namespace corvane::testing::mp;
namespace sfm = corvane::saved_file_metadata;

namespace {

// The UUID whose bytes run 0 through 15 in order; search() uses it by default, so records built
// from kIdBin compare equal to them.
const Uuid kId = Uuid::from_bytes(
    reinterpret_cast<const uint8_t*>("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"));
// The explicit length of 16 is required because the literal starts with a NUL byte, so a
// string_view built from the bare pointer would have length zero.
const std::string kIdBin = B(std::string_view("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16));

// Lowercase hex, high nibble first, so expected encodings can be written and compared as text; for
// example the byte 0x94 becomes "94".
std::string hex(std::string_view b) {
    std::string s;
    static const char* d = "0123456789abcdef";
    for (unsigned char x : b) {
        s.push_back(d[x >> 4]);
        s.push_back(d[x & 15]);
    }
    return s;
}

// Runs a record reader on a whole buffer.
template <class Reader>
auto read(Reader reader, const std::string& bytes) -> decltype(reader(std::declval<msgpack::Value>())) {
    // Parsed without the trailing-bytes option, so a buffer holding more than one complete value
    // fails here, and the parse error comes back as the reader's own error type, letting refused
    // cases match it too.
    auto d = msgpack::Document::parse(bytes);
    if (!d) return fail(d.error());
    return reader(d->root());
}

// A case that must read successfully and compare equal to want; what labels the case in failure
// output.
template <class T>
struct Accept {
    const char* what;
    std::string in;
    T want;
};

// A case that must fail, where error only has to appear as a substring of the message, so each
// table pins just the distinctive part of the text.
struct Refuse {
    const char* what;
    std::string in;
    const char* error;  // part of the error text
};

// A case with the wrong outcome stops this helper through ASSERT, skipping the rest of both
// tables, while a wrong value or message is recorded and the loop continues.
template <class Reader, class T>
void check(Reader reader, const std::vector<Accept<T>>& ok, const std::vector<Refuse>& bad) {
    for (const auto& c : ok) {
        auto r = read(reader, c.in);
        // The streamed message is only built when the assertion fails, that is when r holds an
        // error, so r.error() is read only then.
        ASSERT_TRUE(r) << c.what << ": " << r.error().message;
        EXPECT_EQ(*r, c.want) << c.what;
    }
    for (const auto& c : bad) {
        auto r = read(reader, c.in);
        ASSERT_FALSE(r) << c.what;
        EXPECT_NE(r.error().message.find(c.error), std::string::npos) << c.what << ": " << r.error().message;
    }
}

// Fields in record order: id, name, query, colour, icon, default. The pattern is compiled and
// dereferenced, so callers must pass a pattern that compiles.
SavedSearch search(std::string name, std::string pattern, Color32 c, char32_t icon, bool def, Uuid id = kId) {
    return {id, std::move(name), *Regex::compile(pattern), c, icon, def};
}

// One record touching every field: a built-in column, custom ones including a name with a dot, a
// space and a non-ASCII character, an extracted column, bookmarks, a separator and two searches.
LogFileMetadata full_metadata() {
    LogFileMetadata m;
    m.columns = {
        {"Timestamp", LogColumn::Timestamp(), false, false, true},
        {"Pod", LogColumn::Custom("Pod"), false, true, false},
        {"a.b c ✓", LogColumn::Custom("a.b c ✓"), true, true, true},
        {"Level", LogColumn::Custom("Level"), false, true, false, /*is_extracted=*/true},
        {"Content", LogColumn::Content(), false, false, true},
    };
    // 127 and 128 straddle the one-byte positive fixint limit of MessagePack, 65536 needs the
    // 32-bit form and the maximum needs all 64 bits, so every integer width is written and read
    // back.
    m.bookmarks = std::vector<uint64_t>{0, 1, 127, 128, 65536, std::numeric_limits<uint64_t>::max()};
    // 255 is the largest count that fits the u8 the reader requires; 256 is refused below.
    m.column_separator = ColumnSeparatorConfig{SeparatorType::Pipe, 255};
    // The second search gets a fresh random id, an all-zero colour and an icon outside the Basic
    // Multilingual Plane, which takes four UTF-8 bytes.
    m.searches = std::vector<SavedSearch>{
        search("errors", "(?i)error|fail", Color32::rgba(233, 64, 64, 255), kSearchIcon, true),
        search("emoji", "😀+", Color32::rgba(0, 0, 0, 0), U'😀', false, Uuid::new_v4()),
    };
    return m;
}

// Encodes one code point as one to four UTF-8 bytes chosen by its range; for example U+23FA falls
// in 0x800..0xFFFF and becomes E2 8F BA, the same bytes the fixed-form test expects for the icon.
std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
        s += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    } else {
        s += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)),
              char(0x80 | (c & 0x3F))};
    }
    return s;
}

// The same records as maps, keyed by name (`by_position` false) or by field position.
std::string key(bool by_position, size_t i, std::string_view name) { return by_position ? U(i) : S(name); }

// The kind is encoded by the real writer, so only the record layout differs from the written form.
// Known keys appear out of field order, with an unknown key holding a nested map that the reader
// has to skip.
std::string column_as_map(const SavedColumnMetadata& c, bool p) {
    msgpack::Writer w;
    sfm::write(w, c.ty);
    // Keys in another order than the fields, plus one unknown key.
    std::vector<std::pair<std::string, std::string>> entries = {
        {key(p, 4, "is_visible"), c.is_visible ? T() : F()},
        {S("unknown"), M({{S("x"), A({NIL(), U(3)})}})},
        {key(p, 1, "ty"), done(w)},
        {key(p, 0, "name"), S(c.name)},
        {key(p, 3, "is_facet"), c.is_facet ? T() : F()},
        {key(p, 2, "is_default"), c.is_default ? T() : F()}};
    // The flag is only added when set, so the map form also checks that a missing is_extracted
    // reads as false.
    if (c.is_extracted) entries.emplace_back(key(p, 5, "is_extracted"), T());
    msgpack::Writer h;
    // The header is written alone and the encoded keys and values appended, because a map's bytes
    // are its header followed by alternating keys and values; the count varies between six and
    // seven entries.
    h.write_map_header(entries.size());
    std::string out = done(h);
    for (const auto& [k, v] : entries) out += k + v;
    return out;
}

// The id as 16 raw bytes, the colour as an array of four unsigned components and the icon as the
// text of its one character, all under keys out of field order.
std::string search_as_map(const SavedSearch& s, bool p) {
    std::string id(reinterpret_cast<const char*>(s.id.bytes.data()), 16);
    return M({{key(p, 5, "default"), s.default_ ? T() : F()},
              {key(p, 3, "color"), A({U(s.color.r), U(s.color.g), U(s.color.b), U(s.color.a)})},
              {key(p, 0, "id"), B(id)},
              {key(p, 2, "query"), S(s.query.as_str())},
              {key(p, 4, "icon"), S(utf8(s.icon))},
              {key(p, 1, "name"), S(s.name)}});
}

// Each list's array header is written first and its encoded elements appended after it, the same
// layout the writer gives.
std::string metadata_as_map(const LogFileMetadata& m, bool p) {
    std::string cols;
    {
        msgpack::Writer w;
        w.write_array_header(m.columns.size());
        cols = done(w);
        for (auto& c : m.columns) cols += column_as_map(c, p);
    }
    std::string marks;
    {
        msgpack::Writer w;
        w.write_array_header(m.bookmarks->size());
        for (auto b : *m.bookmarks) w.write_uint(b);
        marks = done(w);
    }
    std::string searches;
    {
        msgpack::Writer w;
        w.write_array_header(m.searches->size());
        searches = done(w);
        for (auto& s : *m.searches) searches += search_as_map(s, p);
    }
    // Dereferenced unconditionally, as are bookmarks and searches above, so this only suits
    // records whose optional fields are all set, like full_metadata().
    const auto& sep = *m.column_separator;
    // The separator kind is given by its display name as text and the count as an unsigned
    // integer, a different form from the written array.
    return M({{key(p, 3, "searches"), searches},
              {key(p, 2, "column_separator"), M({{key(p, 1, "count"), U(sep.count)},
                                                 {key(p, 0, "separator_type"), S(display_name(sep.separator_type))}})},
              {key(p, 0, "columns"), cols},
              {key(p, 1, "bookmarks"), marks}});
}

// Returns the encoder's bytes as a string so they can be searched, patched and passed to decode().
std::string encoded(const LogFileMetadata& m) {
    auto b = sfm::encode(m);
    EXPECT_TRUE(b);
    return std::string(b->begin(), b->end());
}

}  // namespace

// ------------------------------------------------------------------ the written form

TEST(SavedFileMetadataWriter, WritesTheFixedArrayForm) {
    LogFileMetadata m;
    m.columns = {{"Line", LogColumn::Line(), false, false, true},
                 {"Pod", LogColumn::Custom("Pod"), false, true, false},
                 {"Lvl", LogColumn::Custom("Lvl"), false, true, true, /*is_extracted=*/true}};
    m.bookmarks = std::vector<uint64_t>{1, 300};
    m.column_separator = ColumnSeparatorConfig{SeparatorType::Tab, 1};
    m.searches = std::vector<SavedSearch>{search("e", "x", Color32::rgba(1, 2, 3, 255), kSearchIcon, true)};
    // Bookmark 300 needs the two-byte unsigned form "cd012c" while 1 fits one byte, and the
    // colour's 255 takes "ccff" because positive fixints stop at 127.
    EXPECT_EQ(hex(encoded(m)),
              "94"                                        // metadata: array of 4
              "93"                                        // columns
              "95a44c696e65a44c696e65c2c2c3"              // ["Line", "Line", false, false, true]
              "95a3506f6481a6437573746f6da3506f64c2c3c2"  // ["Pod", {"Custom": "Pod"}, false, true, false]
              // An extracted column is a map, whose sixth field readers that know five skip:
              "86a46e616d65a34c766c"                            // {"name": "Lvl",
              "a2747981a6437573746f6da34c766c"                  //  "ty": {"Custom": "Lvl"},
              "aa69735f64656661756c74c2a869735f6661636574c3"    //  "is_default": false, "is_facet": true,
              "aa69735f76697369626c65c3"                        //  "is_visible": true,
              "ac69735f657874726163746564c3"                    //  "is_extracted": true}
              "9201cd012c"                                // bookmarks [1, 300]
              "92a354616201"                              // ["Tab", 1]
              "9196c410000102030405060708090a0b0c0d0e0f"  // [[bin id,
              "a165a178"                                  //   "e", "x",
              "94010203ccff"                              //   [1, 2, 3, 255],
              "a3e28fbac3");                              //   "⏺", true]]

    LogFileMetadata empty;
    // An all-default record is the four-element array of an empty column list and three nils:
    // absent optional fields are written as nil, not left out.
    EXPECT_EQ(hex(encoded(empty)), "9490c0c0c0");
    auto line = sfm::encode_header_line(empty);
    ASSERT_TRUE(line);
    // The header line is the base64 text of exactly those five bytes.
    EXPECT_EQ(*line, base64::encode(std::string_view("\x94\x90\xc0\xc0\xc0")));
}

TEST(SavedFileMetadataWriter, RoundTripKeepsEveryField) {
    // Each iteration copies the record, so the comparison runs against a value independent of the
    // initializer list.
    for (LogFileMetadata m : {full_metadata(), LogFileMetadata{}}) {
        auto back = sfm::decode(encoded(m));
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(*back, m);
    }
    // Present but empty lists stay present.
    LogFileMetadata m;
    m.bookmarks = std::vector<uint64_t>{};
    m.searches = std::vector<SavedSearch>{};
    auto back = sfm::decode(encoded(m));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, m);
}

// Invalid UTF-8 and a surrogate icon are replaced with U+FFFD when writing; the readers refuse
// invalid UTF-8, as the reader tests show, so without this the saved file would not decode.
TEST(SavedFileMetadataWriter, InvalidTextIsRepairedSoTheFileReadsBack) {
    LogFileMetadata m;
    m.columns = {{"bad \xff name", LogColumn::Custom("\xc3"), false, false, true}};
    SavedSearch s = search("bad \xc0\xaf", "x", Color32::rgb(1, 2, 3), char32_t(0xD800), false);
    m.searches = std::vector<SavedSearch>{s};
    auto back = sfm::decode(encoded(m));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->columns[0].name, "bad \uFFFD name");
    EXPECT_EQ(back->columns[0].ty, LogColumn::Custom("\uFFFD"));
    EXPECT_EQ((*back->searches)[0].icon, U'\uFFFD');
}

// ------------------------------------------------------------------ single records

TEST(SavedFileMetadataReader, LogColumnForms) {
    // A kind reads from its variant name as text or binary, from its position as an unsigned
    // integer of any width, or from a one-entry map keyed by name or position. Here 4 reads as
    // Content and the nine-byte uint 64 form of 1 as Matches, so the encoding width is ignored.
    std::vector<Accept<LogColumn>> ok = {
        {"name", S("Line"), LogColumn::Line()},
        {"name as bin", B("Timestamp"), LogColumn::Timestamp()},
        {"position", U(4), LogColumn::Content()},
        {"position as uint 8", raw({0xcc, 0x03}), LogColumn::Actions()},
        {"position as uint 64", raw({0xcf, 0, 0, 0, 0, 0, 0, 0, 1}), LogColumn::Matches()},
        {"one-entry map to nil", M({{S("Matches"), NIL()}}), LogColumn::Matches()},
        {"one-entry map by position", M({{U(0), NIL()}}), LogColumn::Line()},
        {"custom", M({{S("Custom"), S("Pod")}}), LogColumn::Custom("Pod")},
        {"custom by position, name as bin", M({{U(5), B("Level")}}), LogColumn::Custom("Level")},
        {"custom empty name", M({{B("Custom"), S("")}}), LogColumn::Custom("")},
    };
    // Signed integers are refused even when the value would be a valid position, Custom must carry
    // a text name, plain variants must map to nil, and any map other than a single entry is
    // refused.
    std::vector<Refuse> bad = {
        {"lower case", S("content"), "enum LogColumn"},
        {"position 6", U(6), "variant index 0 <= i < 6"},
        {"huge position", U(1ull << 40), "variant index 0 <= i < 6"},
        {"signed position", raw({0xd0, 0x04}), "enum LogColumn"},
        {"custom alone", S("Custom"), "Custom"},
        {"custom alone by position", U(5), "Custom"},
        {"custom to nil", M({{S("Custom"), NIL()}}), "string"},
        {"custom to integer", M({{S("Custom"), U(1)}}), "string"},
        {"custom to invalid UTF-8", M({{S("Custom"), S("\xff")}}), "UTF-8"},
        {"plain variant with data", M({{S("Line"), S("x")}}), "nil"},
        {"two entries", M({{S("Line"), NIL()}, {S("Content"), NIL()}}), "enum LogColumn"},
        {"empty map", M({}), "enum LogColumn"},
        {"array", A({S("Line")}), "enum LogColumn"},
        {"nil", NIL(), "enum LogColumn"},
        {"float", raw({0xca, 0, 0, 0, 0}), "enum LogColumn"},
        {"unknown name in map", M({{S("Nope"), NIL()}}), "enum LogColumn"},
        {"position 6 in map", M({{U(6), NIL()}}), "variant index 0 <= i < 6"},
    };
    check(sfm::read_log_column, ok, bad);
}

// A separator reads from a two-element array or from a map keyed by field name or position; the
// count may use any integer encoding, signed included, as long as the value fits in 0 to 255.
TEST(SavedFileMetadataReader, SeparatorForms) {
    using C = ColumnSeparatorConfig;
    std::vector<Accept<C>> ok = {
        {"written form", A({S("Tab"), U(1)}), {SeparatorType::Tab, 1}},
        {"kind as bin", A({B("Pipe"), U(3)}), {SeparatorType::Pipe, 3}},
        {"kind by position", A({U(3), U(3)}), {SeparatorType::Pipe, 3}},
        {"kind as one-entry map", A({M({{S("Comma"), NIL()}}), U(2)}), {SeparatorType::Comma, 2}},
        {"count as int 8", A({S("Space"), raw({0xd0, 0x04})}), {SeparatorType::Space, 4}},
        {"count as uint 64", A({S("Space"), raw({0xcf, 0, 0, 0, 0, 0, 0, 0, 255})}), {SeparatorType::Space, 255}},
        {"count 0", A({S("Semicolon"), U(0)}), {SeparatorType::Semicolon, 0}},
        {"map", M({{S("separator_type"), S("Semicolon")}, {S("count"), U(2)}}), {SeparatorType::Semicolon, 2}},
        {"map, other order, unknown key",
         M({{S("count"), U(9)}, {S("zzz"), M({{NIL(), NIL()}})}, {S("separator_type"), U(0)}}),
         {SeparatorType::Tab, 9}},
        {"map by positions, past-the-end position skipped",
         M({{U(1), U(2)}, {U(0), S("Tab")}, {U(2), S("whatever")}}),
         {SeparatorType::Tab, 2}},
        {"keys as bin", M({{B("count"), U(1)}, {B("separator_type"), S("Tab")}}), {SeparatorType::Tab, 1}},
    };
    // Map keys must be names or unsigned positions: a signed key is refused even when its value is
    // a valid position. Duplicates are caught across both key forms, since name and position can
    // denote the same field.
    std::vector<Refuse> bad = {
        {"position 5", A({U(5), U(1)}), "variant index 0 <= i < 5"},
        {"lower case", A({S("tab"), U(1)}), "enum SeparatorType"},
        {"one element", A({S("Tab")}), "struct ColumnSeparatorConfig with 2 elements"},
        {"three elements", A({S("Tab"), U(1), U(1)}), "struct ColumnSeparatorConfig with 2 elements"},
        {"count 256", A({S("Tab"), U(256)}), "u8"},
        {"count -1", A({S("Tab"), I(-1)}), "u8"},
        {"count float", A({S("Tab"), raw({0xcb, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0})}), "u8"},
        {"count as text", A({S("Tab"), S("1")}), "u8"},
        {"missing count", M({{S("separator_type"), S("Tab")}}), "missing field `count`"},
        {"duplicate", M({{S("count"), U(1)}, {S("separator_type"), S("Tab")}, {S("count"), U(2)}}),
         "duplicate field `count`"},
        {"duplicate by name and position", M({{S("count"), U(1)}, {U(1), U(2)}, {U(0), S("Tab")}}),
         "duplicate field `count`"},
        {"signed key", M({{I(-1), U(1)}}), "field identifier"},
        {"signed key of a valid position", M({{raw({0xd0, 0x00}), S("Tab")}, {S("count"), U(1)}}), "field identifier"},
        {"nil key", M({{NIL(), U(1)}}), "field identifier"},
        {"boolean key", M({{T(), U(1)}}), "field identifier"},
        {"array key", M({{A({}), U(1)}}), "field identifier"},
        {"kind alone", S("Tab"), "struct ColumnSeparatorConfig"},
    };
    check(sfm::read_column_separator, ok, bad);
    // The kind reader alone accepts the same forms, and a map with two entries is refused just as
    // inside the separator.
    check(sfm::read_separator_type,
          std::vector<Accept<SeparatorType>>{{"name", S("Semicolon"), SeparatorType::Semicolon}},
          {{"map of two", M({{S("Tab"), NIL()}, {S("Pipe"), NIL()}}), "enum SeparatorType"}});
}

// A column reads from an array of five or six elements, the sixth being is_extracted, or from a
// map by names or positions with unknown keys skipped. The error text names six elements even
// though five are accepted.
TEST(SavedFileMetadataReader, SavedColumnForms) {
    using C = SavedColumnMetadata;
    const C pod{"Pod", LogColumn::Custom("Pod"), false, true, false};
    const C pod_extracted{"Pod", LogColumn::Custom("Pod"), false, true, false, true};
    // Goes through the writer, so the extracted case checks that the map form actually written for
    // such columns reads back.
    auto to_bytes = [](const C& c) {
        msgpack::Writer w;
        sfm::write(w, c);
        return done(w);
    };
    std::vector<Accept<C>> ok = {
        {"written form", A({S("Pod"), M({{S("Custom"), S("Pod")}}), F(), T(), F()}), pod},
        {"map by names", column_as_map(pod, false), pod},
        {"map by positions", column_as_map(pod, true), pod},
        {"name as bin", A({B("Pod"), M({{S("Custom"), S("Pod")}}), F(), T(), F()}), pod},
        {"extracted, as written", to_bytes(pod_extracted), pod_extracted},
        {"extracted, six elements", A({S("Pod"), M({{S("Custom"), S("Pod")}}), F(), T(), F(), T()}), pod_extracted},
    };
    std::vector<Refuse> bad = {
        {"four elements", A({S("Pod"), S("Line"), F(), T()}), "struct SavedColumnMetadata with 6 elements"},
        {"seven elements", A({S("P"), S("Line"), F(), T(), F(), F(), F()}), "struct SavedColumnMetadata with 6 elements"},
        {"is_extracted as nil", A({S("P"), S("Line"), F(), T(), F(), NIL()}), "boolean"},
        {"map without is_visible",
         M({{S("name"), S("a")}, {S("ty"), S("Line")}, {S("is_default"), F()}, {S("is_facet"), F()}}),
         "missing field `is_visible`"},
        {"flag as integer", A({S("a"), S("Line"), U(1), F(), F()}), "boolean"},
        {"flag as nil", A({S("a"), S("Line"), F(), NIL(), F()}), "boolean"},
        {"name as integer", A({U(1), S("Line"), F(), F(), F()}), "string"},
        {"name invalid UTF-8", A({B("\xc0\x80"), S("Line"), F(), F(), F()}), "UTF-8"},
        {"bad kind", A({S("a"), S("line"), F(), F(), F()}), "enum LogColumn"},
        {"not a record", S("Pod"), "struct SavedColumnMetadata"},
        {"float key", M({{raw({0xca, 0, 0, 0, 0}), S("a")}}), "field identifier"},
    };
    check(sfm::read_saved_column, ok, bad);
}

TEST(SavedFileMetadataReader, SavedSearchForms) {
    const SavedSearch s = search("errors", "error", Color32::rgba(233, 64, 64, 255), kSearchIcon, true);
    // Builds the written six-element array and lets one case vary only the id, colour, icon or
    // query, the other fields keeping the values of s.
    auto with = [&](std::string id, std::string color = A({U(233), U(64), U(64), U(255)}), std::string icon = S("⏺"),
                    std::string query = S("error")) {
        return A({id, S("errors"), query, color, icon, T()});
    };
    // The 16-bit array header for a length of 16, followed by the integers 0 to 15: the id given
    // as a list of byte values.
    std::vector<std::string> id16;
    for (int i = 0; i < 16; ++i) id16.push_back(U(uint64_t(i)));
    std::string id_list = raw({0xdc, 0x00, 0x10});
    for (auto& b : id16) id_list += b;

    // Ids are accepted as 16 raw bytes, as text in hyphenated, simple, braced or urn form in
    // either case, or as 16 integers. A colour may be four integers in any encoding, or binary of
    // at least four bytes, where bytes past the fourth are ignored.
    std::vector<Accept<SavedSearch>> ok = {
        {"written form", with(kIdBin), s},
        {"map by names", search_as_map(s, false), s},
        {"map by positions", search_as_map(s, true), s},
        {"id hyphenated", with(S("00010203-0405-0607-0809-0a0b0c0d0e0f")), s},
        {"id upper case", with(S("00010203-0405-0607-0809-0A0B0C0D0E0F")), s},
        {"id simple", with(S("000102030405060708090a0b0c0d0e0f")), s},
        {"id braced", with(S("{00010203-0405-0607-0809-0a0b0c0d0e0f}")), s},
        {"id urn", with(S("urn:uuid:00010203-0405-0607-0809-0a0b0c0d0e0f")), s},
        {"id as 16 integers", with(id_list), s},
        {"colour as 4 bytes", with(kIdBin, B("\xe9\x40\x40\xff")), s},
        {"colour as longer bytes", with(kIdBin, B("\xe9\x40\x40\xff\x01")), s},
        {"colour with signed encodings", with(kIdBin, A({U(233), I(64), raw({0xd0, 64}), U(255)})), s},
        {"query as bin", with(kIdBin, A({U(233), U(64), U(64), U(255)}), S("⏺"), B("error")), s},
    };
    const std::string color = A({U(233), U(64), U(64), U(255)});
    // Braces and the urn prefix only go with the hyphenated text; id bytes and colour components
    // must lie within 0 to 255; the icon must be text of exactly one character; the query must be
    // valid UTF-8 and must compile.
    std::vector<Refuse> bad = {
        {"five elements", A({kIdBin, S("e"), S("x"), color, S("⏺")}), "struct SavedSearch with 6 elements"},
        {"seven elements", A({kIdBin, S("e"), S("x"), color, S("⏺"), T(), T()}),
         "struct SavedSearch with 6 elements"},
        {"map without default",
         M({{S("id"), kIdBin}, {S("name"), S("e")}, {S("query"), S("x")}, {S("color"), color}, {S("icon"), S("⏺")}}),
         "missing field `default`"},
        {"not a record", S("x"), "struct SavedSearch"},
        {"id bin of 15", with(B(std::string(15, 'a'))), "UUID"},
        {"id bin of 17", with(B(std::string(17, 'a'))), "UUID"},
        {"id text malformed", with(S("00010203-0405-0607-0809-0a0b0c0d0e0g")), "UUID"},
        {"id simple in braces", with(S("{000102030405060708090a0b0c0d0e0f}")), "UUID"},
        {"id simple behind urn", with(S("urn:uuid:000102030405060708090a0b0c0d0e0f")), "UUID"},
        {"id 15 integers",
         with(A({U(0), U(1), U(2), U(3), U(4), U(5), U(6), U(7), U(8), U(9), U(10), U(11), U(12), U(13), U(14)})),
         "UUID"},
        {"id integer 256",
         with(A(
             {U(256), U(1), U(2), U(3), U(4), U(5), U(6), U(7), U(8), U(9), U(10), U(11), U(12), U(13), U(14), U(15)})),
         "0 to 255"},
        {"id as integer", with(U(5)), "UUID"},
        {"colour of three", with(kIdBin, A({U(233), U(64), U(64)})), "4 components"},
        {"colour of five", with(kIdBin, A({U(1), U(2), U(3), U(4), U(5)})), "4 components"},
        {"colour component 256", with(kIdBin, A({U(233), U(64), U(256), U(255)})), "0 to 255"},
        {"colour component -1", with(kIdBin, A({U(233), U(64), I(-1), U(255)})), "0 to 255"},
        {"colour bin of 3", with(kIdBin, B("\x01\x02\x03")), "4 components"},
        {"icon of two characters", with(kIdBin, color, S("ab")), "a character"},
        {"icon empty", with(kIdBin, color, S("")), "a character"},
        {"icon as bin", with(kIdBin, color, B("x")), "a character"},
        {"icon invalid UTF-8", with(kIdBin, color, S("\xe2\x8f")), "a character"},
        {"query does not compile", with(kIdBin, color, S("⏺"), S("(unclosed")), "invalid query"},
        {"query invalid UTF-8", with(kIdBin, color, S("⏺"), S("\xff")), "UTF-8"},
        {"default as integer", A({kIdBin, S("e"), S("x"), color, S("⏺"), U(1)}), "boolean"},
    };
    check(sfm::read_saved_search, ok, bad);
}

// ------------------------------------------------------------------ the whole metadata

TEST(SavedFileMetadataDecoder, MapFormsReadLikeTheWrittenForm) {
    // The map forms, keyed by name or by position and with keys out of order, must give the same
    // record as the written array form.
    const LogFileMetadata m = full_metadata();
    for (bool by_position : {false, true}) {
        auto r = sfm::decode(metadata_as_map(m, by_position));
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, m) << (by_position ? "positions" : "names");
    }
}

// Optional trailing fields may be nil or left off a shorter array of one to four elements. An
// empty binary value reads as an empty list, so no_searches holds present but empty searches,
// unlike nil, which leaves them absent.
TEST(SavedFileMetadataDecoder, Forms) {
    const std::string col = A({S("Content"), S("Content"), F(), F(), T()});
    const SavedColumnMetadata content{"Content", LogColumn::Content(), false, false, true};
    LogFileMetadata only_columns;
    only_columns.columns = {content};
    LogFileMetadata marks = only_columns;
    marks.bookmarks = std::vector<uint64_t>{1, 5};
    LogFileMetadata no_searches;
    no_searches.searches = std::vector<SavedSearch>{};
    LogFileMetadata sep = only_columns;
    sep.column_separator = ColumnSeparatorConfig{SeparatorType::Tab, 1};

    std::vector<Accept<LogFileMetadata>> ok = {
        {"array of columns only", A({A({col})}), only_columns},
        {"map of columns only", M({{S("columns"), A({col})}}), only_columns},
        {"nils for absent", A({A({col}), NIL(), NIL(), NIL()}), only_columns},
        {"nils in map", M({{S("columns"), A({col})}, {S("searches"), NIL()}, {S("bookmarks"), NIL()}}), only_columns},
        {"array of two, second nil", A({A({col}), NIL()}), only_columns},
        {"array of three", A({A({col}), NIL(), A({S("Tab"), U(1)})}), sep},
        {"bookmarks as bin", A({A({col}), B("\x01\x05")}), marks},
        {"bookmarks with signed encodings", A({A({col}), A({raw({0xd0, 0x01}), I(5)})}), marks},
        {"columns and searches as empty bin", A({B(""), NIL(), NIL(), B("")}), no_searches},
        {"unknown key holding a nested map", M({{S("columns"), A({col})}, {S("x"), M({{S("y"), M({{U(1), A({})}})}})}}),
         only_columns},
        {"past-the-end position skipped", M({{U(4), S("x")}, {U(0), A({col})}}), only_columns},
    };
    // A non-empty binary value is read as a list of its bytes, each of which then fails as a
    // record. One bad column fails the whole metadata, and the key columns given once by name and
    // once as position 0 counts as a duplicate.
    std::vector<Refuse> bad = {
        {"empty array", A({}), "struct LogFileMetadata with 4 elements"},
        {"array of five", A({A({}), NIL(), NIL(), NIL(), NIL()}), "struct LogFileMetadata with 4 elements"},
        {"map without columns", M({{S("bookmarks"), A({})}}), "missing field `columns`"},
        {"columns nil", A({NIL()}), "sequence"},
        {"columns as non-empty bin", A({B("\x01")}), "struct SavedColumnMetadata"},
        {"searches as non-empty bin", A({A({}), NIL(), NIL(), B("\x01")}), "struct SavedSearch"},
        {"negative bookmark", A({A({}), A({I(-1)})}), "u64"},
        {"float bookmark", A({A({}), A({raw({0xca, 0x3f, 0xc0, 0, 0})})}), "u64"},
        {"bookmarks as map", A({A({}), M({})}), "sequence"},
        {"not a record", U(1), "struct LogFileMetadata"},
        {"bad column fails everything", A({A({col, A({S("x"), S("Custom"), F(), F(), F()})}), A({U(1)})}), "Custom"},
        {"duplicate columns", M({{S("columns"), A({})}, {U(0), A({})}}), "duplicate field `columns`"},
    };
    check(sfm::read_log_file_metadata, ok, bad);
}

TEST(SavedFileMetadataDecoder, BadQueryFailsTheWholeMetadata) {
    LogFileMetadata m = full_metadata();
    std::string bytes = encoded(m);
    ASSERT_TRUE(sfm::decode(bytes));
    // The pattern "(?i)error|fail" written as "(?i)error(fail": same length, does not compile.
    const auto at = bytes.find("(?i)error|fail");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 9] = '(';
    auto r = sfm::decode(bytes);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("invalid query"), std::string::npos) << r.error().message;
}

TEST(SavedFileMetadataDecoder, TrailingBytesIgnoredExtensionsAndDeepNestingRefused) {
    const std::string col = A({S("Content"), S("Content"), F(), F(), T()});
    // decode() ignores bytes after the first complete value, unlike the whole-buffer parse in
    // read(), while empty input is refused.
    EXPECT_TRUE(sfm::decode(A({A({col})}) + raw({0xc1, 0xff, 0x00})));
    EXPECT_FALSE(sfm::decode(""));

    // An extension value is refused even where it would be skipped.
    auto ext = sfm::decode(M({{S("columns"), A({})}, {S("x"), raw({0xd4, 0x01, 0x00})}}));
    ASSERT_FALSE(ext);
    EXPECT_NE(ext.error().message.find("extension"), std::string::npos);

    // Skipped values may nest up to the cap, not beyond it.
    auto nested = [](size_t depth) {
        std::string v = NIL();
        for (size_t i = 0; i < depth; ++i) v = A({v});
        return M({{S("columns"), A({})}, {S("x"), v}});
    };
    EXPECT_TRUE(sfm::decode(nested(msgpack::kMaxDepth - 1)));
    EXPECT_FALSE(sfm::decode(nested(msgpack::kMaxDepth)));
}

TEST(SavedFileMetadataDecoder, OversizedMetadataIsRefusedUpFront) {
    // A lone nil would also be refused as not a record, so the check for "exceeds" is what shows
    // the size limit fired rather than the record reader.
    std::string big(sfm::kMaxMetadataBytes + 1, '\0');
    big[0] = char(0xc0);
    auto r = sfm::decode(big);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("exceeds"), std::string::npos);
}

// ------------------------------------------------------------------ the header text

TEST(SavedFileMetadataHeader, DecodesTrimmedBase64AndReportsWhichStageFailed) {
    const LogFileMetadata m = full_metadata();
    const std::string line = *sfm::encode_header_line(m);

    // Whitespace around the text is trimmed, CR, LF, tab, no-break space and ideographic space
    // included, and the record must decode unchanged.
    for (std::string text : {line, "  " + line + " \t", line + "\r", "\n" + line + "\n", "\u00a0" + line + "\u3000"}) {
        auto r = sfm::decode_header_text(text);
        ASSERT_TRUE(r) << r.error().cause.message;
        EXPECT_EQ(*r, m);
    }

    struct Case {
        const char* what;
        std::string text;
        sfm::HeaderError::Stage stage;
    };
    using Stage = sfm::HeaderError::Stage;
    // A line break inside the text, characters outside base64, a cut padding or text over
    // kMaxHeaderTextBytes fail at the base64 stage. Empty text and base64 of bytes that are not
    // metadata get past it and fail at the metadata stage.
    const Case cases[] = {
        {"broken over two lines", line.substr(0, 8) + "\n" + line.substr(8), Stage::Base64},
        {"not base64", "not base64!", Stage::Base64},
        {"missing padding", base64::encode(std::string_view("\x94\x90\xc0\xc0\xc0")).substr(0, 7), Stage::Base64},
        {"empty", "", Stage::Metadata},
        {"base64 of something else", base64::encode(std::string_view("hello")), Stage::Metadata},
        {"oversized", std::string(sfm::kMaxHeaderTextBytes + 4, 'A'), Stage::Base64},
    };
    for (const auto& c : cases) {
        auto r = sfm::decode_header_text(c.text);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().stage, c.stage) << c.what;
        // Each stage has its own fixed warning text, separate from the cause's message.
        EXPECT_EQ(r.error().warning(), c.stage == Stage::Base64 ? "Failed to decode base64 metadata"
                                                                : "Failed to deserialize bincode metadata")
            << c.what;
    }
}
