#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "core/text/notation.hpp"

using namespace corvane;
using notation::Value;
using Kind = Value::Kind;

namespace {

std::string reformat(std::string_view text) {
    auto v = notation::parse(text);
    if (!v) return "ERROR: " + v.error().message;
    return notation::write(*v);
}

}  // namespace

TEST(Notation, ReadsAndWritesCompactly) {
    const std::pair<const char*, const char*> cases[] = {
        // records, with and without a type name, whitespace, comments and trailing commas
        {"(a:1,b:\"x\")", "(a:1,b:\"x\")"},
        {"AppConfig ( a : 1 , b : [ 1 , 2 , ] , ) ", "AppConfig(a:1,b:[1,2])"},
        {"// leading comment\n(a: /* inline */ true, // end\n b: false)", "(a:true,b:false)"},
        // tuples, the colour form, unit
        {"((233, 64, 64, 255))", "((233,64,64,255))"},
        {"()", "()"},
        // variants bare and with data; None/Some
        {"Light", "Light"},
        {"Custom(\"Pod\")", "Custom(\"Pod\")"},
        {"Some (4)", "Some(4)"},
        {"[None, Some(Some(true))]", "[None,Some(Some(true))]"},
        // maps keep their order and any key shape
        {"{\"b\": 1, \"a\": 2, 3: [], (x:1): {}}", "{\"b\":1,\"a\":2,3:[],(x:1):{}}"},
        // numbers in the notation's forms; the text is kept without digit separators
        {"[-5, +7, 1_000, 0x1F, 0b101, 0o17, 1.5, -2.0e-3, 1e10, inf, -inf, NaN]",
         "[-5,+7,1000,0x1F,0b101,0o17,1.5,-2.0e-3,1e10,inf,-inf,NaN]"},
        // texts: escapes of every kind read, written back in the writer's own escapes
        {R"("a\"b\\c\nd\te\rf\0g\'h\/i\u{41}\u00e9\uD83D\uDE00\x7e")",
         "\"a\\\"b\\\\c\\nd\\te\\rf\\0g\\'h/iA\xC3\xA9\xF0\x9F\x98\x80~\""},
        {"r#\"raw \"quoted\" \\n\"#", "\"raw \\\"quoted\\\" \\\\n\""},
        // characters
        {"['x', '\\'', '\\\\', '\xE2\x8F\xBA', '\"', '\\u{e000}']",
         "['x','\\'','\\\\','\xE2\x8F\xBA','\"','\xEE\x80\x80']"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(reformat(in), out) << in;
}

TEST(Notation, TextEscapesFollowTheWriterRules) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"(\\s|$)", "\"(\\\\s|$)\""},
        {std::string("q\"s'\t\n\r") + '\0', "\"q\\\"s\\'\\t\\n\\r\\0\""},
        {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
        {"e\xCC\x81", "\"e\\u{301}\""},     // combining acute accent
        {"\xE2\x80\xA8", "\"\\u{2028}\""},  // line separator
        {"\xC2\xAD", "\"\\u{ad}\""},        // soft hyphen (format character)
        {"\xE2\x8F\xBA \xC3\xBC \xE4\xB8\xAD", "\"\xE2\x8F\xBA \xC3\xBC \xE4\xB8\xAD\""},
        {"bad\xFFutf8", "\"bad\xEF\xBF\xBDutf8\""},  // damaged bytes are repaired, not refused
    };
    for (const auto& [raw, quoted] : cases) {
        EXPECT_EQ(notation::quote_string(raw), quoted);
        auto back = notation::parse(quoted);
        ASSERT_TRUE(back) << quoted;
        if (raw.find('\xFF') == std::string::npos) {
            EXPECT_EQ(back->text, raw);
        }
    }
    EXPECT_EQ(notation::quote_char(U'\\'), "'\\\\'");
    EXPECT_EQ(notation::quote_char(U'\''), "'\\''");
    EXPECT_EQ(notation::quote_char(U'\u23FA'), "'\xE2\x8F\xBA'");
    EXPECT_EQ(notation::quote_char(U'\n'), "'\\n'");  // kept on one line
}

TEST(Notation, RefusesMalformedText) {
    const char* cases[] = {
        "",                      // nothing
        "   // only a comment",  // nothing but a comment
        "(a:1) (b:2)",           // text after the value
        "(a:1) x",
        "(a:1,a:2)",  // field given twice
        "(\"a\":1)",  // quoted field name
        "(a:1, \"b\":2)",
        "(a:1 b:2)",  // missing comma
        "(a:)",
        "[1,,2]",
        "[1",
        "{\"a\" 1}",
        "{\"a\":1",
        "(1, a:2)",  // a tuple cannot turn into a record
        "\"unterminated",
        "\"bad \\q escape\"",
        "\"\\u{110000}\"",  // beyond Unicode
        "\"\\uD800\"",      // a lone surrogate
        "\"\\u{}\"",
        "\"\\x80\"",  // \x only names ASCII
        "''",
        "'ab'",
        "'\xFF'",
        "12abc",
        "1.2.3",
        "0x",
        "-",
        "+foo",
        "1e",
        "/* unterminated",
        "(a:1) /* unterminated",
        "@",
        "(a:1)\xC3\xA9",
        "r#\"unterminated\"",
    };
    for (const char* text : cases) {
        auto r = notation::parse(text);
        EXPECT_FALSE(r) << "accepted: " << text << " as " << (r ? notation::write(*r) : "");
        if (!r) {
            EXPECT_NE(r.error().message.find("line "), std::string::npos) << r.error().message;
        }
    }
}

TEST(Notation, ErrorsNameLineAndColumn) {
    auto r = notation::parse("(\n  a: 1,\n  a: 2)");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "line 3, column 3: field `a` given twice");
}

TEST(Notation, NestingIsBoundedAt128Levels) {
    auto nested = [](int depth, const char* open, const char* close) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += open;
        s += "1";
        for (int i = 0; i < depth; ++i) s += close;
        return s;
    };
    EXPECT_TRUE(notation::parse(nested(128, "[", "]")));
    EXPECT_FALSE(notation::parse(nested(129, "[", "]")));
    EXPECT_TRUE(notation::parse(nested(128, "Some(", ")")));
    EXPECT_FALSE(notation::parse(nested(129, "(", ")")));
    EXPECT_FALSE(notation::parse(nested(129, "{1:", "}")));
    // Far beyond the bound: refused without exhausting the stack.
    EXPECT_FALSE(notation::parse(nested(200000, "[", "]")));
}

TEST(Notation, NumberConversions) {
    auto num = [](const char* t) { return *notation::parse(t); };
    EXPECT_EQ(notation::to_i64(num("-42")), -42);
    EXPECT_EQ(notation::to_i64(num("+0x10")), 16);
    EXPECT_EQ(notation::to_i64(num("-9223372036854775808")), INT64_MIN);
    EXPECT_FALSE(notation::to_i64(num("9223372036854775808")));
    EXPECT_EQ(notation::to_u64(num("18446744073709551615")), UINT64_MAX);
    EXPECT_FALSE(notation::to_u64(num("18446744073709551616")));
    EXPECT_FALSE(notation::to_u64(num("-1")));
    EXPECT_EQ(notation::to_u64(num("-0")), 0u);
    EXPECT_FALSE(notation::to_i64(num("1.0")));  // integers refuse a float token
    EXPECT_FALSE(notation::to_i64(num("\"1\"")));

    EXPECT_EQ(notation::to_f32(num("2")), 2.0f);  // floats take whole numbers
    EXPECT_EQ(notation::to_f32(num("-1.25")), -1.25f);
    EXPECT_EQ(notation::to_f32(num("1e3")), 1000.0f);
    EXPECT_EQ(notation::to_f32(num("0x10")), 16.0f);
    EXPECT_EQ(notation::to_f32(num("0.1")), 0.1f);  // rounded once, directly to float
    EXPECT_TRUE(std::isinf(*notation::to_f32(num("1e39"))));
    EXPECT_TRUE(std::isinf(*notation::to_f32(num("-inf"))));
    EXPECT_TRUE(std::isnan(*notation::to_f32(num("NaN"))));
    EXPECT_EQ(notation::to_f32(num("1e-50")), 0.0f);
    EXPECT_FALSE(notation::to_f32(num("true")));
}

TEST(Notation, FloatsAreWrittenShortestWithAFraction) {
    EXPECT_EQ(notation::format_f32(1.0f), "1.0");
    EXPECT_EQ(notation::format_f32(2.0f), "2.0");
    EXPECT_EQ(notation::format_f32(1.25f), "1.25");
    EXPECT_EQ(notation::format_f32(0.1f), "0.1");
    EXPECT_EQ(notation::format_f32(-0.0f), "-0.0");
    EXPECT_EQ(notation::format_f32(1.2f), "1.2");
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (!std::isfinite(f)) continue;
        std::string text = notation::format_f32(f);
        auto v = notation::parse(text);
        ASSERT_TRUE(v) << text;
        auto back = notation::to_f32(*v);
        ASSERT_TRUE(back) << text;
        uint32_t back_bits;
        std::memcpy(&back_bits, &*back, sizeof back_bits);
        ASSERT_EQ(back_bits, bits) << text;
    }
}

namespace {

Value random_value(std::mt19937& rng, int depth) {
    std::uniform_int_distribution<int> kind(0, depth > 6 ? 5 : 9);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto text = [&] {
        static const char* pieces[] = {"a",
                                       "Z",
                                       " ",
                                       "\"",
                                       "'",
                                       "\\",
                                       "\n",
                                       "\t",
                                       "\xC3\xA9",
                                       "\xE2\x8F\xBA",
                                       "\xCC\x81",
                                       "\x01",
                                       "//",
                                       "/*",
                                       ")",
                                       "}",
                                       "\xF0\x9F\x98\x80"};
        std::string s;
        for (int i = pick(6); i > 0; --i) s += pieces[pick(std::size(pieces))];
        return s;
    };
    static const char* names[] = {"a", "Some", "None", "x_1", "Light", "Custom"};
    switch (kind(rng)) {
        case 0: return Value::boolean_(pick(2) == 1);
        case 1: return Value::integer(int64_t(rng()) - int64_t(rng()));
        case 2: return Value::float32(std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng));
        case 3: return Value::string(text());
        case 4: return Value::character(char32_t(pick(0x2400) + 1));
        case 5: return Value::ident(names[pick(std::size(names))]);
        case 6: {
            Value v = Value::record(pick(2) ? names[pick(std::size(names))] : "");
            int n = pick(4) + 1;
            for (int i = 0; i < n; ++i) v.add_field("f" + std::to_string(i), random_value(rng, depth + 1));
            return v;
        }
        case 7: {
            Value v = Value::tuple(pick(2) ? names[pick(std::size(names))] : "");
            for (int i = pick(4); i > 0; --i) v.push(random_value(rng, depth + 1));
            return v;
        }
        case 8: {
            Value v = Value::list();
            for (int i = pick(4); i > 0; --i) v.push(random_value(rng, depth + 1));
            return v;
        }
        default: {
            Value v = Value::map();
            for (int i = pick(3); i > 0; --i) v.add_entry(random_value(rng, depth + 1), random_value(rng, depth + 1));
            return v;
        }
    }
}

}  // namespace

TEST(Notation, WrittenValuesReadBackEqual) {
    std::mt19937 rng(42);
    for (int i = 0; i < 3000; ++i) {
        Value v = random_value(rng, 0);
        std::string text = notation::write(v);
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        auto back = notation::parse(text);
        ASSERT_TRUE(back) << text << ": " << back.error().message;
        ASSERT_EQ(*back, v) << text;
    }
}

// Random and mutated inputs: the reader must never crash or hang, and whatever it accepts must be
// written in a form that reads back as the same value.
TEST(Notation, FuzzReaderNeverCrashes) {
    std::mt19937 rng(1234);
    const std::string seeds[] = {
        "AppConfig(version:Some(4),saved_searches:[(id:\"x\",name:\"E\",query:\".*(\\\\s|$)\",color:((1,2,3,4)),"
        "icon:'\xE2\x8F\xBA',default:true)],theme:Light,custom_column_config:Some({\"k\":(name:\"n\",regex:\"\","
        "json_fields:None,extraction_type:Regex,version:1,column_data:[(ty:Custom(\"Pod\"),visible:false,"
        "facet:Some(true),is_default:false,name:\"Pod\")])}),zoom_factor:Some(1.0))",
        "// c\n/* d */[1_0, -0x1f, 1.5e-3, inf, 'a', r#\"x\"#, \"\\u{1F600}\\uD83D\\uDE00\", {1:()}]",
    };
    const char alphabet[] = "()[]{}:,\"'\\/*-+_.0123456789abexoAZSNr#\n \t\xC3\xA9\xFF";
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    size_t accepted = 0;
    for (int i = 0; i < 30000; ++i) {
        std::string s;
        if (i % 3 == 0) {
            for (size_t n = pick(64); n > 0; --n) s.push_back(alphabet[pick(sizeof alphabet - 1)]);
        } else {
            s = seeds[pick(std::size(seeds))];
            for (size_t m = pick(8) + 1; m > 0; --m) {
                size_t at = pick(s.size() + 1);
                switch (pick(4)) {
                    case 0: s.insert(at, 1, alphabet[pick(sizeof alphabet - 1)]); break;
                    case 1:
                        if (at < s.size()) s.erase(at, pick(6) + 1);
                        break;
                    case 2:
                        if (at < s.size()) s[at] = char(rng());
                        break;
                    default: s.insert(at, s.substr(pick(s.size()), pick(20))); break;
                }
            }
        }
        auto v = notation::parse(s);
        if (!v) continue;
        ++accepted;
        std::string written = notation::write(*v);
        auto again = notation::parse(written);
        ASSERT_TRUE(again) << "input: " << s << "\nwritten: " << written << "\n" << again.error().message;
        ASSERT_EQ(*again, *v) << "input: " << s << "\nwritten: " << written;
    }
    EXPECT_GT(accepted, 100u);
}
