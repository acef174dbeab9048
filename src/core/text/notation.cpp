/*
 * Keeps loosely typed notation values and moves them to and from text. Every number is stored as
 * the text it was read or built from, and is converted only when to_i64, to_u64 or to_f32 asks for
 * it. The Parser walks the input once by recursive descent, tracking a byte position and a nesting
 * depth. write_to is its inverse: it emits the same grammar with no spaces, and it quotes strings
 * and characters through quote_string and quote_char. The escaping helpers keep written text on
 * one line and valid UTF-8.
 */
#include "core/text/notation.hpp"

#include "core/text/utf8.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace corvane::notation {

// ---------------------------------------------------------------- value builders

Value Value::boolean_(bool b) {
    Value v;
    v.kind = Kind::Bool;
    v.boolean = b;
    return v;
}

// The number is kept as decimal text, for example -42 becomes "-42"; the later converters parse it
// again.
Value Value::integer(int64_t i) {
    Value v;
    v.kind = Kind::Number;
    v.text = fmt::format("{}", i);
    return v;
}

Value Value::unsigned_(uint64_t i) {
    Value v;
    v.kind = Kind::Number;
    v.text = fmt::format("{}", i);
    return v;
}

// format_f32 always leaves a '.' or 'e' in finite values, so the text written back is read as a
// float.
Value Value::float32(float f) {
    Value v;
    v.kind = Kind::Number;
    v.is_float = true;
    v.text = format_f32(f);
    return v;
}

Value Value::string(std::string s) {
    Value v;
    v.kind = Kind::String;
    v.text = std::move(s);
    return v;
}

Value Value::character(char32_t c) {
    Value v;
    v.kind = Kind::Char;
    v.ch = c;
    return v;
}

Value Value::ident(std::string name) {
    Value v;
    v.kind = Kind::Ident;
    v.text = std::move(name);
    return v;
}

Value Value::record(std::string name) {
    Value v;
    v.kind = Kind::Record;
    v.text = std::move(name);
    return v;
}

Value Value::tuple(std::string name) {
    Value v;
    v.kind = Kind::Tuple;
    v.text = std::move(name);
    return v;
}

Value Value::list() {
    Value v;
    v.kind = Kind::List;
    return v;
}

Value Value::map() {
    Value v;
    v.kind = Kind::Map;
    return v;
}

// An optional value is encoded as a one-item tuple named Some, for example Some(5).
Value Value::some(Value inner) {
    Value v = tuple("Some");
    v.items.push_back(std::move(inner));
    return v;
}

// The name is not checked against existing fields, unlike in parse_group; field() would then find
// only the first one.
Value& Value::add_field(std::string name, Value v) {
    fields.push_back(Field{std::move(name), std::move(v)});
    return *this;
}

Value& Value::push(Value v) {
    items.push_back(std::move(v));
    return *this;
}

Value& Value::add_entry(Value key, Value v) {
    entries.push_back(MapEntry{std::move(key), std::move(v)});
    return *this;
}

// This is a linear search that returns the first field with a matching name, or null when none
// matches.
const Value* Value::field(std::string_view name) const {
    for (const auto& f : fields) {
        if (f.name == name) return &f.value;
    }
    return nullptr;
}

// Every member is compared whatever the kind, so two values are equal only if the members that
// their kind does not use also match.
bool Value::operator==(const Value& o) const {
    return kind == o.kind && boolean == o.boolean && is_float == o.is_float && ch == o.ch && text == o.text &&
           items == o.items && fields == o.fields && entries == o.entries;
}

std::string_view describe(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Bool: return "a boolean";
        case Value::Kind::Number: return "a number";
        case Value::Kind::String: return "a text";
        case Value::Kind::Char: return "a character";
        case Value::Kind::Ident: return "a bare name";
        case Value::Kind::Record: return "a record";
        case Value::Kind::Tuple: return "a tuple";
        case Value::Kind::List: return "a list";
        case Value::Kind::Map: return "a map";
    }
    // This is reached only for a kind value outside the enumerators above.
    return "a value";
}

// ---------------------------------------------------------------- UTF-8

namespace {

constexpr char32_t kReplacement = 0xFFFD;


// Unicode scalar values exclude the surrogate range and anything above U+10FFFF.
bool is_scalar(char32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

// Characters written as \u{...}: controls, format and separator characters, surrogates, private-use
// and unassigned code points, and combining marks that would otherwise attach to the quote or escape.
bool needs_unicode_escape(char32_t cp) {
    // C0 controls, DEL and the C1 controls are settled without asking ICU; all other ASCII below
    // 0x7F is printable and written as is.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return true;
    if (cp < 0x7F) return false;
    switch (u_charType(UChar32(cp))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR: return true;
        default: break;
    }
    // Combining marks only exist from U+0300 upward. Without an escape, a mark such as U+0301
    // written raw after an opening quote would merge with it visually.
    return cp >= 0x300 && u_hasBinaryProperty(UChar32(cp), UCHAR_GRAPHEME_EXTEND);
}

// in_char selects character-literal rules: a double quote stays bare inside '…', while a single
// quote is escaped in both forms.
void append_escaped(std::string& out, char32_t cp, bool in_char) {
    switch (cp) {
        case '\\': out += "\\\\"; return;
        case '\'': out += "\\'"; return;
        case '"':
            if (in_char) {
                out.push_back('"');
            } else {
                out += "\\\"";
            }
            return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case 0: out += "\\0"; return;
        default: break;
    }
    // A single character keeps its own form (the icon of a search may be any glyph); only controls
    // are escaped there so that the whole text stays on one line.
    bool escape = in_char ? (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) : needs_unicode_escape(cp);
    if (escape) {
        out += fmt::format("\\u{{{:x}}}", uint32_t(cp));
    } else {
        utf8::append(out, cp);
    }
}

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// It returns -1 for any non-hex character, which callers use as a membership test.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---------------------------------------------------------------- reader

class Parser {
public:
    // The Parser only views the text, so the caller's buffer must outlive it. parse() keeps the
    // buffer alive for the whole call.
    explicit Parser(std::string_view s) : s_(s) {}

    // The whole input must be exactly one value, with optional whitespace and comments around it.
    Result<Value> parse_document() {
        // A byte-order mark in front of a hand-edited file is not an error.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        if (auto r = skip_ws(); !r) return fail(r.error());
        if (pos_ >= s_.size()) return fail(error("expected a value, found the end of the text"));
        auto v = parse_value();
        if (!v) return v;
        if (auto r = skip_ws(); !r) return fail(r.error());
        if (pos_ < s_.size()) return fail(error("unexpected text after the value"));
        return v;
    }

private:
    std::string_view s_;
    size_t pos_ = 0;
    int depth_ = 0;

    // Errors report 1-based line and column positions. The column counts code points, not bytes.
    Error error(std::string_view what) const { return error_at(pos_, what); }

    Error error_at(size_t at, std::string_view what) const {
        size_t line = 1;
        size_t col = 1;
        for (size_t i = 0; i < at && i < s_.size(); ++i) {
            if (s_[i] == '\n') {
                ++line;
                col = 1;
            } else if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) {
                ++col;
            }
        }
        return Error(fmt::format("line {}, column {}: {}", line, col, what));
    }

    bool at_end() const { return pos_ >= s_.size(); }
    // Past the end it yields '\0', which matches none of the characters the grammar looks for, so
    // lookahead needs no bounds checks.
    char peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }

    Result<void> skip_ws() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (c == '/' && peek(1) == '/') {
                while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
            } else if (c == '/' && peek(1) == '*') {
                size_t start = pos_;
                size_t end = s_.find("*/", pos_ + 2);
                // The error points at the comment's opening, because an end position would only
                // show the end of the file.
                if (end == std::string_view::npos) return fail(error_at(start, "unterminated block comment"));
                pos_ = end + 2;
            } else {
                break;
            }
        }
        return {};
    }

    // It may return an empty name; callers check is_ident_start before calling it.
    std::string_view read_ident() {
        size_t start = pos_;
        while (pos_ < s_.size() && is_ident_char(s_[pos_])) ++pos_;
        return s_.substr(start, pos_ - start);
    }

    // The depth is decremented only when a group, list or map closes successfully. After a failure
    // the parse stops, so the counter is never reused.
    Result<void> enter() {
        if (++depth_ > kMaxDepth) return fail(error(fmt::format("nesting deeper than {} levels", kMaxDepth)));
        return {};
    }

    Result<Value> parse_value() {
        if (at_end()) return fail(error("expected a value, found the end of the text"));
        char c = s_[pos_];
        switch (c) {
            case '(': return parse_group({});
            case '[': return parse_list();
            case '{': return parse_map();
            case '"': return parse_string();
            case '\'': return parse_char();
            default: break;
        }
        // r", r#" and r##… start a raw text. A lone r#x is instead read as the name r, and the '#'
        // then fails as an unexpected character.
        if (c == 'r' && (peek(1) == '"' || (peek(1) == '#' && (peek(2) == '"' || peek(2) == '#')))) {
            return parse_raw_string();
        }
        // A leading '.' is routed here only so that parse_number can reject it as a malformed
        // number.
        if (is_digit(c) || c == '+' || c == '-' || c == '.') return parse_number();
        if (is_ident_start(c)) {
            std::string_view name = read_ident();
            // true and false are checked before the name-plus-parenthesis rule, so true(1) reads
            // as a boolean followed by unexpected text.
            if (name == "true" || name == "false") return Value::boolean_(name == "true");
            if (name == "inf" || name == "NaN") {
                Value v;
                v.kind = Value::Kind::Number;
                v.is_float = true;
                v.text = std::string(name);
                return v;
            }
            // Whitespace or comments may separate a name from its '('. When no '(' follows, the
            // position goes back to just after the name, so the caller still sees that whitespace.
            size_t after_name = pos_;
            if (auto r = skip_ws(); !r) return fail(r.error());
            if (peek() == '(') return parse_group(std::string(name));
            pos_ = after_name;
            return Value::ident(std::string(name));
        }
        return fail(error("unexpected character"));
    }

    // "(" after an optional name: a record when the first entry is `name:`, else a tuple.
    Result<Value> parse_group(std::string name) {
        // It is called with pos_ on the '('. The name is empty for a bare "(", which makes an
        // unnamed tuple.
        if (auto r = enter(); !r) return fail(r.error());
        ++pos_;  // (
        if (auto r = skip_ws(); !r) return fail(r.error());
        bool record = false;
        // The first entry is peeked at: a name followed by ':' makes the whole group a record.
        // Afterwards the position is restored, so the loop below reads that name again.
        if (is_ident_start(peek())) {
            size_t save = pos_;
            read_ident();
            if (auto r = skip_ws(); !r) return fail(r.error());
            record = peek() == ':';
            pos_ = save;
        }
        Value v = record ? Value::record(std::move(name)) : Value::tuple(std::move(name));
        while (true) {
            if (auto r = skip_ws(); !r) return fail(r.error());
            if (peek() == ')') {
                ++pos_;
                break;
            }
            if (record) {
                if (!is_ident_start(peek())) return fail(error("expected a field name"));
                size_t name_at = pos_;
                std::string field_name(read_ident());
                // Duplicate field names are rejected, so field() finds each one unambiguously. The
                // error points at the repeated name.
                if (v.field(field_name) != nullptr) {
                    return fail(error_at(name_at, fmt::format("field `{}` given twice", field_name)));
                }
                if (auto r = skip_ws(); !r) return fail(r.error());
                if (peek() != ':') return fail(error("expected ':' after the field name"));
                ++pos_;
                if (auto r = skip_ws(); !r) return fail(r.error());
                auto fv = parse_value();
                if (!fv) return fv;
                v.fields.push_back(Field{std::move(field_name), std::move(*fv)});
            } else {
                auto item = parse_value();
                if (!item) return item;
                v.items.push_back(std::move(*item));
            }
            if (auto r = skip_ws(); !r) return fail(r.error());
            // A comma before the closing bracket is accepted, for example (1,2,), because the next
            // pass sees ')' first. The same holds for lists and maps.
            if (peek() == ',') {
                ++pos_;
            } else if (peek() != ')') {
                return fail(error("expected ',' or ')'"));
            }
        }
        --depth_;
        return v;
    }

    Result<Value> parse_list() {
        if (auto r = enter(); !r) return fail(r.error());
        ++pos_;
        Value v = Value::list();
        while (true) {
            if (auto r = skip_ws(); !r) return fail(r.error());
            if (peek() == ']') {
                ++pos_;
                break;
            }
            auto item = parse_value();
            if (!item) return item;
            v.items.push_back(std::move(*item));
            if (auto r = skip_ws(); !r) return fail(r.error());
            if (peek() == ',') {
                ++pos_;
            } else if (peek() != ']') {
                return fail(error("expected ',' or ']'"));
            }
        }
        --depth_;
        return v;
    }

    Result<Value> parse_map() {
        if (auto r = enter(); !r) return fail(r.error());
        ++pos_;
        Value v = Value::map();
        while (true) {
            if (auto r = skip_ws(); !r) return fail(r.error());
            if (peek() == '}') {
                ++pos_;
                break;
            }
            // A key may be any value, and duplicate keys are kept in the order they were read.
            auto key = parse_value();
            if (!key) return key;
            if (auto r = skip_ws(); !r) return fail(r.error());
            if (peek() != ':') return fail(error("expected ':' after the map key"));
            ++pos_;
            if (auto r = skip_ws(); !r) return fail(r.error());
            auto val = parse_value();
            if (!val) return val;
            v.entries.push_back(MapEntry{std::move(*key), std::move(*val)});
            if (auto r = skip_ws(); !r) return fail(r.error());
            if (peek() == ',') {
                ++pos_;
            } else if (peek() != '}') {
                return fail(error("expected ',' or '}'"));
            }
        }
        --depth_;
        return v;
    }

    Result<Value> parse_number() {
        size_t start = pos_;
        std::string text;
        // A sign is kept in the text; "-inf" and "+NaN" are the only named forms allowed after
        // one.
        if (peek() == '+' || peek() == '-') text.push_back(s_[pos_++]);
        if (is_ident_start(peek())) {
            std::string_view name = read_ident();
            if (name != "inf" && name != "NaN") return fail(error_at(start, "malformed number"));
            Value v;
            v.kind = Value::Kind::Number;
            v.is_float = true;
            v.text = text + std::string(name);
            return v;
        }
        bool is_float = false;
        // Underscores are skipped anywhere in a run of digits, and the count excludes them. For
        // example, "1_000" yields the text "1000" and n = 4.
        auto digits = [&](auto accept) {
            size_t n = 0;
            while (pos_ < s_.size() && (accept(s_[pos_]) || s_[pos_] == '_')) {
                if (s_[pos_] != '_') {
                    text.push_back(s_[pos_]);
                    ++n;
                }
                ++pos_;
            }
            return n;
        };
        // The radix prefix stays in the text so that parse_int can choose the base later. The
        // digit count rejects an empty body such as "0x".
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'b' || peek(1) == 'o')) {
            char radix = peek(1);
            text.push_back('0');
            text.push_back(radix);
            pos_ += 2;
            size_t n = 0;
            if (radix == 'x') {
                n = digits([](char c) { return hex_digit(c) >= 0; });
            } else if (radix == 'o') {
                n = digits([](char c) { return c >= '0' && c <= '7'; });
            } else {
                n = digits([](char c) { return c == '0' || c == '1'; });
            }
            if (n == 0) return fail(error_at(start, "malformed number"));
        } else {
            if (!is_digit(peek())) return fail(error_at(start, "malformed number"));
            digits(is_digit);
            // A '.' followed by a letter is not taken as a fraction. The check at the end then
            // rejects the '.', so "1.e5" is malformed.
            if (peek() == '.' && !is_ident_start(peek(1))) {
                is_float = true;
                text.push_back('.');
                ++pos_;
                digits(is_digit);
            }
            if (peek() == 'e' || peek() == 'E') {
                is_float = true;
                // The exponent marker is stored as lowercase 'e', whatever case was written.
                text.push_back('e');
                ++pos_;
                if (peek() == '+' || peek() == '-') text.push_back(s_[pos_++]);
                if (digits(is_digit) == 0) return fail(error_at(start, "malformed number"));
            }
        }
        // The number must end cleanly, so "12ab" or "0x1G" fails instead of being split into a
        // number and a name.
        if (is_ident_char(peek()) || peek() == '.') return fail(error_at(start, "malformed number"));
        Value v;
        v.kind = Value::Kind::Number;
        v.is_float = is_float;
        v.text = std::move(text);
        return v;
    }

    // After a backslash: appends the escaped character. `\u{...}` and `\uXXXX` (with surrogate
    // pairs) name any Unicode scalar value; `\xHH` only ASCII, so the text stays valid UTF-8.
    Result<void> parse_escape(std::string& out) {
        // Error positions point at the backslash, which is one byte before pos_ on entry.
        size_t at = pos_ - 1;
        if (at_end()) return fail(error_at(at, "unterminated escape"));
        char c = s_[pos_++];
        switch (c) {
            case '"': out.push_back('"'); return {};
            case '\'': out.push_back('\''); return {};
            case '\\': out.push_back('\\'); return {};
            case '/': out.push_back('/'); return {};
            case 'b': out.push_back('\b'); return {};
            case 'f': out.push_back('\f'); return {};
            case 'n': out.push_back('\n'); return {};
            case 'r': out.push_back('\r'); return {};
            case 't': out.push_back('\t'); return {};
            case '0': out.push_back('\0'); return {};
            case 'x': {
                int hi = hex_digit(peek());
                int lo = hex_digit(peek(1));
                // hi > 7 limits the escape to 0x00–0x7F. For example, \x41 gives 'A', while \x80
                // is refused because a lone byte of that size is not UTF-8.
                if (hi < 0 || lo < 0 || hi > 7) return fail(error_at(at, "invalid \\x escape"));
                pos_ += 2;
                out.push_back(char(hi << 4 | lo));
                return {};
            }
            case 'u': {
                char32_t cp = 0;
                if (peek() == '{') {
                    ++pos_;
                    size_t n = 0;
                    while (hex_digit(peek()) >= 0 || peek() == '_') {
                        if (peek() != '_') {
                            // At most six significant digits are allowed, enough for U+10FFFF.
                            // Underscores do not count, and values above the limit fail in
                            // is_scalar below.
                            if (++n > 6) return fail(error_at(at, "invalid \\u escape"));
                            cp = cp << 4 | char32_t(hex_digit(peek()));
                        }
                        ++pos_;
                    }
                    if (n == 0 || peek() != '}') return fail(error_at(at, "invalid \\u escape"));
                    ++pos_;
                } else {
                    auto four = [&](char32_t& v) {
                        v = 0;
                        for (int i = 0; i < 4; ++i) {
                            int d = hex_digit(peek());
                            if (d < 0) return false;
                            v = v << 4 | char32_t(d);
                            ++pos_;
                        }
                        return true;
                    };
                    if (!four(cp)) return fail(error_at(at, "invalid \\u escape"));
                    if (cp >= 0xD800 && cp <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
                        size_t save = pos_;
                        pos_ += 2;
                        char32_t lo = 0;
                        if (four(lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        } else {
                            // If no low surrogate follows, the second escape is left unread. cp is
                            // still a surrogate, so the is_scalar check then fails.
                            pos_ = save;
                        }
                    }
                }
                if (!is_scalar(cp)) return fail(error_at(at, "escape names no Unicode character"));
                utf8::append(out, cp);
                return {};
            }
            default: return fail(error_at(at, "unknown escape"));
        }
    }

    Result<Value> parse_string() {
        size_t start = pos_;
        ++pos_;
        std::string out;
        while (true) {
            if (at_end()) return fail(error_at(start, "unterminated text"));
            char c = s_[pos_];
            if (c == '"') {
                ++pos_;
                break;
            }
            if (c == '\\') {
                ++pos_;
                if (auto r = parse_escape(out); !r) return fail(r.error());
            } else if (static_cast<unsigned char>(c) < 0x80) {
                out.push_back(c);
                ++pos_;
            } else {
                utf8::append(out, utf8::decode(s_, pos_));  // damaged bytes become U+FFFD
            }
        }
        return Value::string(std::move(out));
    }

    Result<Value> parse_raw_string() {
        size_t start = pos_;
        ++pos_;  // r
        size_t hashes = 0;
        while (peek() == '#') {
            ++hashes;
            ++pos_;
        }
        if (peek() != '"') return fail(error_at(start, "malformed raw text"));
        ++pos_;
        // The closing delimiter is a quote followed by as many '#' as opened the text. For
        // example, r#"a"b"# ends at "#, so the body is a"b.
        std::string closing = "\"" + std::string(hashes, '#');
        size_t end = s_.find(closing, pos_);
        if (end == std::string_view::npos) return fail(error_at(start, "unterminated raw text"));
        std::string out;
        std::string_view body = s_.substr(pos_, end - pos_);
        // The body gets no escape processing. Its bytes are decoded and re-encoded one code point
        // at a time, so damaged bytes are handled as in plain texts.
        for (size_t i = 0; i < body.size();) utf8::append(out, utf8::decode(body, i));
        pos_ = end + closing.size();
        return Value::string(std::move(out));
    }

    Result<Value> parse_char() {
        size_t start = pos_;
        ++pos_;
        if (at_end()) return fail(error_at(start, "unterminated character"));
        char32_t cp = 0;
        if (s_[pos_] == '\\') {
            ++pos_;
            std::string tmp;
            if (auto r = parse_escape(tmp); !r) return fail(r.error());
            size_t i = 0;
            // Only the first code point the escape produced is kept. For example, '\0' gives 0.
            cp = utf8::decode(tmp, i);
        } else if (s_[pos_] == '\'') {
            return fail(error_at(start, "empty character"));
        } else {
            size_t before = pos_;
            cp = utf8::decode(s_, pos_);
            // A decoded U+FFFD is accepted only when the source really holds the bytes EF BF BD;
            // otherwise it marks damaged UTF-8.
            if (cp == kReplacement && s_.substr(before, 3) != "\xEF\xBF\xBD") {
                return fail(error_at(start, "invalid UTF-8 in character"));
            }
        }
        // More than one code point, such as 'ab', leaves pos_ off the closing quote and lands
        // here.
        if (peek() != '\'') return fail(error_at(start, "a character holds exactly one code point"));
        ++pos_;
        return Value::character(cp);
    }
};

// ---------------------------------------------------------------- writer

void write_to(std::string& out, const Value& v) {
    using K = Value::Kind;
    switch (v.kind) {
        // Output has no whitespace, and items are separated by a bare ','. A Number or Ident is
        // emitted as its stored text.
        case K::Bool: out += v.boolean ? "true" : "false"; return;
        case K::Number:
        case K::Ident: out += v.text; return;
        case K::String: out += quote_string(v.text); return;
        case K::Char: out += quote_char(v.ch); return;
        case K::Record:
            out += v.text;
            out.push_back('(');
            for (size_t i = 0; i < v.fields.size(); ++i) {
                if (i != 0) out.push_back(',');
                out += v.fields[i].name;
                out.push_back(':');
                write_to(out, v.fields[i].value);
            }
            out.push_back(')');
            return;
        case K::Tuple:
        case K::List:
            // A tuple writes its name before '('; an unnamed tuple's empty name yields just "(".
            out += v.kind == K::Tuple ? v.text + "(" : "[";
            for (size_t i = 0; i < v.items.size(); ++i) {
                if (i != 0) out.push_back(',');
                write_to(out, v.items[i]);
            }
            out.push_back(v.kind == K::Tuple ? ')' : ']');
            return;
        case K::Map:
            out.push_back('{');
            for (size_t i = 0; i < v.entries.size(); ++i) {
                if (i != 0) out.push_back(',');
                write_to(out, v.entries[i].key);
                out.push_back(':');
                write_to(out, v.entries[i].value);
            }
            out.push_back('}');
            return;
    }
}

// Sign and magnitude are kept apart so that one parse can serve both the signed and the unsigned
// range checks.
struct IntParts {
    bool negative = false;
    uint64_t magnitude = 0;
};

Result<IntParts> parse_int(const Value& v) {
    if (v.kind != Value::Kind::Number) return fail(fmt::format("expected an integer, found {}", describe(v)));
    if (v.is_float) return fail("expected an integer, found a floating-point number");
    std::string_view t = v.text;
    IntParts p;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        p.negative = t[0] == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    // The size > 2 check keeps a plain "0" from being read as a prefix.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'b' || t[1] == 'o')) {
        base = t[1] == 'x' ? 16 : t[1] == 'b' ? 2 : 8;
        t.remove_prefix(2);
    }
    // from_chars must consume the whole text. Any failure, including overflow past 2^64 - 1, is
    // reported as out of range.
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), p.magnitude, base);
    if (ec != std::errc() || ptr != t.data() + t.size()) return fail("integer out of range");
    return p;
}

}  // namespace

// Each call uses a fresh Parser, so position and depth start at zero.
Result<Value> parse(std::string_view text) {
    Parser p(text);
    return p.parse_document();
}

std::string write(const Value& v) {
    std::string out;
    write_to(out, v);
    return out;
}

std::string quote_string(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // Printable ASCII other than the backslash and both quotes is copied byte by byte.
        // Everything else, including all non-ASCII, is decoded and handed to append_escaped.
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"' && c != '\'') {
            out.push_back(char(c));
            ++i;
            continue;
        }
        append_escaped(out, utf8::decode(s, i), false);
    }
    out.push_back('"');
    return out;
}

std::string quote_char(char32_t c) {
    std::string out = "'";
    // Values that are not Unicode scalars are written as U+FFFD, so the output stays valid UTF-8.
    append_escaped(out, is_scalar(c) ? c : kReplacement, true);
    out.push_back('\'');
    return out;
}

std::string format_f32(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // fmt gives the shortest text that reads back to the same float. For example, 1.0f prints "1",
    // which then gains ".0"; 1e20f prints "1e+20" and is kept as it is.
    std::string s = fmt::format("{}", v);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

Result<int64_t> to_i64(const Value& v) {
    auto p = parse_int(v);
    if (!p) return fail(p.error());
    // kMaxNeg is 2^63, the magnitude of INT64_MIN. It is returned directly because negating
    // int64_t(2^63) would overflow.
    constexpr uint64_t kMaxNeg = uint64_t(std::numeric_limits<int64_t>::max()) + 1;
    if (p->negative) {
        if (p->magnitude > kMaxNeg) return fail("integer out of range");
        return p->magnitude == kMaxNeg ? std::numeric_limits<int64_t>::min() : -int64_t(p->magnitude);
    }
    if (p->magnitude > uint64_t(std::numeric_limits<int64_t>::max())) return fail("integer out of range");
    return int64_t(p->magnitude);
}

Result<uint64_t> to_u64(const Value& v) {
    auto p = parse_int(v);
    if (!p) return fail(p.error());
    // "-0" is accepted as 0, since only a non-zero negative magnitude is refused.
    if (p->negative && p->magnitude != 0) return fail("expected an unsigned integer, found a negative one");
    return p->magnitude;
}

Result<float> to_f32(const Value& v) {
    if (v.kind != Value::Kind::Number) return fail(fmt::format("expected a number, found {}", describe(v)));
    std::string_view t = v.text;
    bool negative = false;
    // The sign is removed before from_chars, which does not accept a leading '+', and it is
    // applied to the result.
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    float sign = negative ? -1.0f : 1.0f;
    if (t == "inf") return sign * std::numeric_limits<float>::infinity();
    // NaN ignores the sign, so "-NaN" reads as a plain quiet NaN.
    if (t == "NaN") return std::numeric_limits<float>::quiet_NaN();
    if (!v.is_float) {
        // Whole numbers in any integer form; decimal ones go through the float reader below so that
        // their rounding is exact.
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'b' || t[1] == 'o')) {
            auto p = parse_int(v);
            if (!p) return fail(p.error());
            return sign * float(p->magnitude);
        }
    }
    float f = 0.0f;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), f);
    if (ec == std::errc() && ptr == t.data() + t.size()) return sign * f;
    // Any other failure, such as an unparsable text, is an error. Only a value outside the float
    // range reaches the fallback below.
    if (ec != std::errc::result_out_of_range) return fail("malformed number");
    // Too large or too small for a float: infinity or zero, as a float literal would round.
    double d = 0.0;
    auto [dptr, dec] = std::from_chars(t.data(), t.data() + t.size(), d);
    // For example, "1e60" parses as a double greater than 1 and becomes infinity, while "1e-60"
    // becomes 0. If the double also overflows, as "1e400" does, a negative exponent "e-" decides
    // between zero and infinity.
    bool huge = dec == std::errc() ? std::fabs(d) > 1.0 : t.find("e-") == std::string_view::npos;
    (void)dptr;
    return sign * (huge ? std::numeric_limits<float>::infinity() : 0.0f);
}

}  // namespace corvane::notation
