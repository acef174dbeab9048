/*
 * Table-driven tests that pin the exact output of strip_ansi, parse_ansi_themed, color_256 and
 * adjust_rgb_for_theme for both themes. Expected segments are written in a short form as Seg and
 * turned into AnsiSegment by to_segment and segs, so they can be compared whole with operator==.
 * printable and PrintTo make failure messages show ESC and other invisible bytes. The cases cover
 * where sequences end, lone ESC, broken UTF-8 terminators, odd parameter lists, the 16-colour
 * palettes, the 256-colour cube and grey ramp, and the light-theme brightness cap.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text/ansi_parser.hpp"

using namespace corvane;
using namespace corvane::ansi_parser;

namespace {

// Segment under test with the defaults of the plain style.
struct Seg {
    // Cases brace-initialise Seg in field order {text, fg, bg, bold, italic, underline}, so {"w",
    // {}, {}, true} means bold with no colours.
    std::string text;
    std::optional<uint32_t> fg = std::nullopt;  // 0xRRGGBB
    std::optional<uint32_t> bg = std::nullopt;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// A colour is set only when the Seg has one, so an unset fg or bg leaves foreground or background
// at AnsiSegment's default, as in an unstyled run.
AnsiSegment to_segment(const Seg& s) {
    AnsiSegment a;
    a.text = s.text;
    if (s.fg) a.foreground = Color32::hex(*s.fg);
    if (s.bg) a.background = Color32::hex(*s.bg);
    a.bold = s.bold;
    a.italic = s.italic;
    a.underline = s.underline;
    return a;
}

std::vector<AnsiSegment> segs(std::initializer_list<Seg> list) {
    std::vector<AnsiSegment> out;
    for (const auto& s : list) out.push_back(to_segment(s));
    return out;
}

// ESC becomes <ESC>, and any other byte below 0x20 or from 0x7f up becomes \xNN, so "\x1b[31m\xC3"
// prints as <ESC>[31m\xC3.
std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == 0x1b) {
            out += "<ESC>";
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace

namespace corvane {
// gtest finds this overload in AnsiSegment's namespace and uses it in failure output, for example
// {"red" fg=cd3131ff bg=-}; colours print as rrggbbaa, and 16 bytes hold the 8 hex digits and the
// terminator.
void PrintTo(const AnsiSegment& s, std::ostream* os) {
    auto colour = [](const std::optional<Color32>& c) {
        if (!c) return std::string("-");
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", c->r, c->g, c->b, c->a);
        return std::string(buf);
    };
    *os << "{\"" << printable(s.text) << "\" fg=" << colour(s.foreground) << " bg=" << colour(s.background)
        << (s.bold ? " bold" : "") << (s.italic ? " italic" : "") << (s.underline ? " underline" : "") << "}";
}
}  // namespace corvane

TEST(StripAnsi, RemovesSequencesUpToTheFirstLetter) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"\x1b[31mred\x1b[0m plain", "red plain"},
        {"no codes", "no codes"},
        {"", ""},
        {"cut\x1b[", "cut"},                        // ESC [ at the end goes
        {"cut\x1b[12;3", "cut"},                    // unterminated: the rest goes
        {"a\x1b" "b", "a\x1b" "b"},                 // ESC without [ stays with its character
        {"end\x1b", "end\x1b"},                     // ESC ending the text stays
        {"\x1b\x1b[1mx", "\x1bx"},                  // first ESC stays, second starts a sequence
        {"\x1b[?25hshown", "shown"},                // private sequences go whole
        {"\x1b[2Kline", "line"},
        {"\x1b[38;2;1;2;3mrgb", "rgb"},
        {"\x1b[31\xC3\xA9rest", "est"},             // é is not a letter: dropped whole, up to the r
        {"\x1b[\xF0\x9F\x98\x80xyz", "yz"},         // emoji inside a sequence goes whole
        {"caf\xC3\xA9 \x1b[1m\xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_ansi(c.in), c.out) << printable(c.in);
}

// The last byte of "\x1b[\xC3" sits inside an unterminated sequence, so it goes with the rest. The
// NUL case builds its string with an explicit length of 7, so both NULs are kept and only \x1b[m
// is removed.
TEST(StripAnsi, InvalidUtf8PassesThroughAndNeverOverreads) {
    EXPECT_EQ(strip_ansi("\xFF\xC3"), "\xFF\xC3");
    EXPECT_EQ(strip_ansi("\x80\x1b[31m\xC3"), "\x80\xC3");
    EXPECT_EQ(strip_ansi("\x1b[\xC3"), "");
    EXPECT_EQ(strip_ansi(std::string("a\0b\x1b[m\0", 7)), std::string("a\0b\0", 4));
    EXPECT_EQ(strip_ansi(std::string_view()), "");
    // Empty input still yields exactly one default segment, matching the "empty" case of
    // ParseAnsi.Cases.
    EXPECT_EQ(parse_ansi_themed(std::string_view(), true), std::vector<AnsiSegment>(1));
}

TEST(ParseAnsi, Cases) {
    struct Case {
        const char* name;
        std::string in;
        bool dark;
        std::vector<AnsiSegment> want;
    };
    // "dropped part is no position": 999 is over 255 and is dropped, leaving 38;5;21, which reads
    // index 21 as 0x0000ff. "too few, then codes of their own": 38;2 needs three components, so
    // the colour is not set, and 1 and 4 then act as bold and underline. "24-bit 229 light" gives
    // 0x98 on each channel, not 0x99. "no-op sequence ends run": each sequence starts a new
    // segment even when the style does not change.
    const Case cases[] = {
        {"red then reset", "\x1b[31mred\x1b[0m plain", true, segs({{"red", 0xcd3131}, {" plain"}})},
        {"light red", "\x1b[31mred", false, segs({{"red", 0xaa0000}})},
        {"no codes", "just text", true, segs({{"just text"}})},
        {"empty", "", true, segs({{""}})},
        {"only codes", "\x1b[31m\x1b[1m", true, segs({{""}})},
        {"bold + 256 red", "\x1b[1;38;5;196mhot", false, segs({{"hot", 0xff0000, {}, true}})},
        {"bold + 256 red dark", "\x1b[1;38;5;196mhot", true, segs({{"hot", 0xff0000, {}, true}})},
        {"24-bit white dark", "\x1b[38;2;255;255;255mw", true, segs({{"w", 0xffffff}})},
        {"24-bit white light", "\x1b[38;2;255;255;255mw", false, segs({{"w", 0x999999}})},
        {"24-bit 229 light", "\x1b[38;2;229;229;229mw", false, segs({{"w", 0x989898}})},
        {"24-bit 0.6 stays", "\x1b[38;2;153;153;153mw", false, segs({{"w", 0x999999}})},
        {"24-bit background", "\x1b[48;2;1;2;3mw", true, segs({{"w", {}, 0x010203}})},
        {"too few components", "\x1b[38;2;10;20mw", true, segs({{"w"}})},
        {"too few, then codes of their own", "\x1b[38;2;1;4mw", true, segs({{"w", {}, {}, true, false, true}})},
        {"38;5 without index", "\x1b[38;5mw", true, segs({{"w"}})},
        {"empty part dropped", "\x1b[;31mw", true, segs({{"w", 0xcd3131}})},
        {"over 255 dropped", "\x1b[300;1mw", true, segs({{"w", {}, {}, true}})},
        {"dropped part is no position", "\x1b[38;999;5;21mw", true, segs({{"w", 0x0000ff}})},
        {"huge number", "\x1b[99999999999999999999999;3mw", true, segs({{"w", {}, {}, false, true}})},
        {"leading zeros", "\x1b[031mw", true, segs({{"w", 0xcd3131}})},
        {"private sequence", "\x1b[?25hword", true, segs({{"25hword"}})},
        {"erase line", "\x1b[2Kword", true, segs({{"word"}})},
        {"non-m keeps style", "\x1b[31ma\x1b[2Kb", true, segs({{"a", 0xcd3131}, {"b", 0xcd3131}})},
        {"sequences in a row", "a\x1b[1m\x1b[3mb", true, segs({{"a"}, {"b", {}, {}, true, true}})},
        {"no-op sequence ends run", "a\x1b[mb\x1b[99mc", true, segs({{"a"}, {"b"}, {"c"}})},
        {"styles on and off", "\x1b[1;3;4ma\x1b[22;23;24mb", true,
         segs({{"a", {}, {}, true, true, true}, {"b"}})},
        {"default colours", "\x1b[31;41ma\x1b[39mb\x1b[49mc", true,
         segs({{"a", 0xcd3131, 0xcd3131}, {"b", {}, 0xcd3131}, {"c"}})},
        {"bright", "\x1b[91;107mx", true, segs({{"x", 0xf14c4c, 0xffffff}})},
        {"0 inside list resets", "\x1b[1;31;0;4mx", true, segs({{"x", {}, {}, false, false, true}})},
        {"lone ESC is text", "a\x1b" "b", true, segs({{"a\x1b" "b"}})},
        {"ESC at end is text", "a\x1b", true, segs({{"a\x1b"}})},
        {"unterminated drops rest", "keep\x1b[31", true, segs({{"keep"}})},
        {"ESC [ at end", "keep\x1b[", true, segs({{"keep"}})},
        {"ESC ends params", "\x1b[31\x1b[1mx", true, segs({{"[1mx"}})},
        // A non-ASCII character ending a sequence goes whole, never half of it.
        {"2-byte terminator", "\x1b[1\xC3\xA9x", true, segs({{"x"}})},
        {"4-byte terminator", "\x1b[\xF0\x9F\x98\x80x", true, segs({{"x"}})},
        {"3-byte terminator", "a\x1b[3\xE2\x82\xAC" "b", true, segs({{"a"}, {"b"}})},
    };
    // "private sequence" differs from strip_ansi, which removes \x1b[?25h whole. Here only \x1b[?
    // goes, so 25hword stays as text. In "ESC ends params" the second ESC ends the first sequence
    // and is removed with it, leaving [1mx.
    for (const auto& c : cases) EXPECT_EQ(parse_ansi_themed(c.in, c.dark), c.want) << c.name;
}

// When the character after the parameters is not valid UTF-8, the bytes that could still begin a
// valid character are dropped, and the byte that breaks them stays as text. For example, E2 82 x
// drops E2 82 and keeps x. E0 80 x drops only E0, since E0 needs A0..BF next. F4 90 drops only F4,
// since F4 needs 80..8F next.
TEST(ParseAnsi, InvalidTerminatorDropsOnlyTheBrokenCharacter) {
    struct Case {
        std::string in;
        std::string text;
    };
    const Case cases[] = {
        {"\x1b[1\xC3", ""},                   // truncated at the end of the text
        {"\x1b[1\xE2\x82x", "x"},             // prefix of a 3-byte character
        {"\x1b[1\xFFx", "x"},                 // never a lead byte
        {"\x1b[1\x80\x80x", "\x80x"},         // stray continuation: one byte at a time
        {"\x1b[1\xE0\x80x", "\x80x"},         // overlong start: E0 must be followed by A0..BF
        {"\x1b[1\xED\xA0\x80x", "\xA0\x80x"}, // surrogate range
        {"\x1b[1\xF4\x90\x80\x80x", "\x90\x80\x80x"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        auto got = parse_ansi_themed(c.in, true);
        // The size check comes first, so that got[0] is never read from an empty result.
        ASSERT_EQ(got.size(), 1u) << printable(c.in);
        EXPECT_EQ(got[0].text, c.text) << printable(c.in);
    }
}

// SGR codes 30–37 and 40–47 map to palette index i, and 90–97 and 100–107 map to index 8+i, for
// foreground and background. color_256 must return the same entries for indexes 0–15 in each
// theme.
TEST(AnsiColours, PalettesBy16ColourCodesAnd256Indexes) {
    struct Row {
        uint32_t dark;
        uint32_t light;
    };
    const Row normal[8] = {{0x000000, 0x000000}, {0xcd3131, 0xaa0000}, {0x0dbc79, 0x008755}, {0xe5e510, 0xaa8c00},
                           {0x2472c8, 0x1950a0}, {0xbc3fbc, 0x8c288c}, {0x11a8cd, 0x0080a0}, {0xe5e5e5, 0x808080}};
    const Row bright[8] = {{0x666666, 0x555555}, {0xf14c4c, 0xc81919}, {0x23d18b, 0x00a064}, {0xf5f543, 0xbea000},
                           {0x3b8eea, 0x2364be}, {0xd670d6, 0xaa3caa}, {0x29b8db, 0x0096b4}, {0xffffff, 0x5a5a5a}};
    for (bool dark : {true, false}) {
        for (int i = 0; i < 8; ++i) {
            const Color32 n = Color32::hex(dark ? normal[i].dark : normal[i].light);
            const Color32 b = Color32::hex(dark ? bright[i].dark : bright[i].light);
            SCOPED_TRACE(testing::Message() << "index " << i << (dark ? " dark" : " light"));
            // Palette entries are used as they stand, even where the light adjustment would change them.
            EXPECT_EQ(color_256(uint8_t(i), dark), n);
            EXPECT_EQ(color_256(uint8_t(8 + i), dark), b);
            // code(31) builds "\x1b[31mx". The trailing x guarantees a segment at [0] that carries
            // the colour.
            auto code = [&](int c) { return "\x1b[" + std::to_string(c) + "mx"; };
            EXPECT_EQ(parse_ansi_themed(code(30 + i), dark)[0].foreground, n);
            EXPECT_EQ(parse_ansi_themed(code(40 + i), dark)[0].background, n);
            EXPECT_EQ(parse_ansi_themed(code(90 + i), dark)[0].foreground, b);
            EXPECT_EQ(parse_ansi_themed(code(100 + i), dark)[0].background, b);
        }
    }
}

// Dark values are the plain cube and ramp colours. The light values show the brightness cap:
// 0xffffff has brightness 1.0 and becomes 0x99 = 0.6 × 255 on each channel. 0x00ffff has
// brightness 0.587 + 0.114 = 0.701 and becomes 0x00dada. Colours with brightness at or below 0.6,
// such as 59 or 244, are unchanged.
TEST(AnsiColours, CubeAndGreyRamp) {
    struct Case {
        uint8_t index;
        uint32_t dark;
        uint32_t light;
    };
    const Case cases[] = {
        {16, 0x000000, 0x000000},  {21, 0x0000ff, 0x0000ff},  {46, 0x00ff00, 0x00ff00},
        {196, 0xff0000, 0xff0000}, {51, 0x00ffff, 0x00dada},  {195, 0xd7ffff, 0x87a0a0},
        {227, 0xffff5f, 0xa4a43d}, {231, 0xffffff, 0x999999}, {59, 0x5f5f5f, 0x5f5f5f},
        {232, 0x080808, 0x080808}, {244, 0x808080, 0x808080}, {255, 0xeeeeee, 0x999999},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(color_256(c.index, true), Color32::hex(c.dark)) << int(c.index);
        EXPECT_EQ(color_256(c.index, false), Color32::hex(c.light)) << int(c.index);
    }
}

// Light results are checked byte for byte, so the float32 rounding (229 becoming 152) is part of
// the contract. The dark theme must return the input colour unchanged.
TEST(AnsiColours, LightAdjustmentPinnedInFloat32) {
    struct Case {
        uint8_t r, g, b;
        uint32_t light;
    };
    const Case cases[] = {
        {255, 255, 255, 0x999999},
        {229, 229, 229, 0x989898},  // 152: exact arithmetic would give 153
        {153, 153, 153, 0x999999},  // brightness exactly 0.6 is not above it
        {154, 153, 153, 0x999898},
        {0, 255, 0, 0x00ff00},      // 0.587: dark enough already
        {255, 0, 0, 0xff0000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(adjust_rgb_for_theme(c.r, c.g, c.b, false), Color32::hex(c.light)) << int(c.r) << "," << int(c.g);
        EXPECT_EQ(adjust_rgb_for_theme(c.r, c.g, c.b, true), Color32::rgb(c.r, c.g, c.b));
    }
    // Every light result stays within the brightness cap and is opaque.
    for (int v = 0; v < 256; v += 5) {
        // This sweep walks red up while green walks down, with blue at full, so most inputs exceed
        // the cap. Each result must be opaque and have a brightness of at most 0.6, allowing 1e-6
        // for rounding.
        const Color32 c = adjust_rgb_for_theme(uint8_t(v), uint8_t(255 - v), 255, false);
        EXPECT_EQ(c.a, 255);
        EXPECT_LE((0.299 * c.r + 0.587 * c.g + 0.114 * c.b) / 255.0, 0.6 + 1e-6) << v;
    }
}
