#pragma once
// The structured-text notation of the stored configuration: records with optional type names,
// tuples, lists, maps, enumeration variants (bare or with data), None/Some, texts, characters,
// numbers and booleans, with comments. `parse` builds a value tree that typed readers walk;
// `write` prints a value tree compactly on one line. The stored text comes from disk and may be
// hand-edited or damaged, so the reader bounds its nesting and never throws.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace corvane::notation {

// Records, tuples, lists and maps deeper than this are refused.
inline constexpr int kMaxDepth = 128;

struct Field;
struct MapEntry;

struct Value {
    enum class Kind : uint8_t {
        Bool,    // true, false
        Number,  // `text` holds the number token; `is_float` tells its form
        String,  // `text` holds the decoded UTF-8 text
        Char,    // `ch`
        Ident,   // a bare name: an enumeration variant without data, None, ...
        Record,  // optional `text` name, then (field:value, ...)
        Tuple,   // optional `text` name, then (value, ...); `()` is an empty tuple
        List,    // [value, ...]
        Map,     // {key:value, ...}
    };

    Kind kind = Kind::Tuple;
    bool boolean = false;
    bool is_float = false;  // Number: written with a fraction, an exponent, or as inf/NaN
    char32_t ch = 0;
    std::string text;
    std::vector<Value> items;       // Tuple, List
    std::vector<Field> fields;      // Record, in the order given
    std::vector<MapEntry> entries;  // Map, in the order given

    static Value boolean_(bool b);
    static Value integer(int64_t v);
    static Value unsigned_(uint64_t v);
    // Shortest text that reads back as the same float; whole numbers get ".0".
    static Value float32(float v);
    static Value string(std::string s);
    static Value character(char32_t c);
    static Value ident(std::string name);
    static Value record(std::string name = {});
    static Value tuple(std::string name = {});
    static Value list();
    static Value map();
    static Value none() { return ident("None"); }
    static Value some(Value inner);

    // Builders for the writer side.
    Value& add_field(std::string name, Value v);
    Value& push(Value v);
    Value& add_entry(Value key, Value v);

    bool is_ident(std::string_view name) const { return kind == Kind::Ident && text == name; }
    // Lookup in a record; nullptr when absent (the reader refuses duplicates, so at most one).
    const Value* field(std::string_view name) const;

    bool operator==(const Value& o) const;
};

struct Field {
    std::string name;
    Value value;
    bool operator==(const Field&) const = default;
};

struct MapEntry {
    Value key;
    Value value;
    bool operator==(const MapEntry&) const = default;
};

// Reads one value followed only by whitespace and comments. Errors name the line and column.
Result<Value> parse(std::string_view text);
// Compact form: no blank or line break outside quoted texts.
std::string write(const Value& v);

// Number conversions with range checks; integers refuse a float token, floats take both.
Result<int64_t> to_i64(const Value& v);
Result<uint64_t> to_u64(const Value& v);
Result<float> to_f32(const Value& v);

// Quoted forms, as the writer prints them.
std::string quote_string(std::string_view s);
std::string quote_char(char32_t c);
std::string format_f32(float v);

// Short name of a value's shape for error messages ("a text", "a record", ...).
std::string_view describe(const Value& v);

}  // namespace corvane::notation
