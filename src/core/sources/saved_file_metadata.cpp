/*
 * Turns saved-log metadata into MessagePack and base64 text and back. The `write` overloads emit
 * each record as a fixed-order array of its fields, and `encode` and `encode_header_line` wrap the
 * top-level record. On the way in, `decode_header_text` trims and base64-decodes the header text.
 * `decode` then parses the bytes into a msgpack document, and `read_log_file_metadata` walks it
 * down through the per-record readers. Those readers share `gather`, `read_variant` and
 * `read_list`, which accept the array, map, positional and byte-array forms, and each reader
 * returns the first error it meets instead of a partial record.
 */
#include "core/sources/saved_file_metadata.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <optional>

#include "core/text/base64.hpp"
#include "core/text/utf8.hpp"

namespace corvane::saved_file_metadata {

using msgpack::Type;
using msgpack::Value;

namespace {

// ------------------------------------------------------------------ UTF-8

// Texts are written valid: a reader refuses invalid UTF-8, and one bad name must not cost the
// whole header on the way back.
void write_text(msgpack::Writer& w, std::string_view s) {
    // Valid text goes out unchanged; only an invalid one passes through `utf8::repair` before it
    // is written.
    if (utf8::is_valid(s)) {
        w.write_str(s);
        return;
    }
    w.write_str(utf8::repair(s));
}

// Strips white space from both ends by whole code points; a byte that does not start a valid
// character stops the scan on that side, so such bytes are kept.
std::string_view trim_unicode_space(std::string_view s) {
    char32_t cp;
    size_t b = 0;
    while (b < s.size()) {
        const size_t n = utf8::char_at(s, b, cp);
        if (n == 0 || !utf8::is_white_space(cp)) break;
        b += n;
    }
    size_t e = s.size();
    while (e > b) {
        // Walks back from `e` over at most three continuation bytes (10xxxxxx) to find where the
        // last character starts. For a three-byte character at the end, `start` lands on its lead
        // byte at `e - 3`, and `char_at` must then consume exactly `e - start` bytes; otherwise
        // the tail is not one whole character and trimming stops.
        size_t start = e - 1;
        while (start > b && e - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        const size_t n = utf8::char_at(s, start, cp);
        if (n != e - start || !utf8::is_white_space(cp)) break;
        e = start;
    }
    return s.substr(b, e - b);
}

// ------------------------------------------------------------------ error texts

std::unexpected<Error> invalid_type(Value v, std::string_view expected) {
    // Shared by the readers: the message pairs the value's own `describe()` text with the form
    // that was expected.
    return fail(fmt::format("invalid type: {}, expected {}", v.describe(), expected));
}

std::unexpected<Error> invalid_length(size_t n, std::string_view expected) {
    return fail(fmt::format("invalid length {}, expected {}", n, expected));
}

// Renders a name for an error message in backquotes, keeping only its first 64 bytes and adding
// "..." when it is longer. Printable ASCII bytes stay as they are and any other byte becomes
// `\xNN`, so a newline shows as `\x0a`.
std::string quoted_name(std::string_view s) {
    std::string out = "`";
    for (size_t i = 0; i < s.size() && i < 64; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        out += c >= 0x20 && c < 0x7F ? std::string(1, char(c)) : fmt::format("\\x{:02x}", c);
    }
    if (s.size() > 64) out += "...";
    return out + "`";
}

// ------------------------------------------------------------------ values

Result<std::string> read_text(Value v, std::string_view expected = "a string") {
    // Byte arrays are accepted as text too, but either kind must hold valid UTF-8; `expected`
    // names the field in both error texts.
    if (v.type() != Type::Str && v.type() != Type::Bin) return invalid_type(v, expected);
    const std::string_view s = v.as_bytes();
    if (!utf8::is_valid(s)) return fail(fmt::format("invalid UTF-8 in {}", expected));
    return std::string(s);
}

Result<bool> read_bool(Value v) {
    if (v.type() != Type::Bool) return invalid_type(v, "a boolean");
    return v.as_bool();
}

// Any integer kind is accepted when `to_u64` can convert it and the result is at most `max`. A
// value above `max`, such as 256 with `max` 255, fails as an invalid value rather than an invalid
// type.
Result<uint64_t> read_uint(Value v, uint64_t max, std::string_view expected) {
    if (!v.is_integer()) return invalid_type(v, expected);
    uint64_t u = 0;
    if (!v.to_u64(u) || u > max) return fail(fmt::format("invalid value: {}, expected {}", v.describe(), expected));
    return u;
}

// A list is an array; a byte array where a list is expected is the list of its bytes.
template <class T, class Item, class Byte>
Result<std::vector<T>> read_list(Value v, Item&& item, Byte&& from_byte) {
    std::vector<T> out;
    // A byte array is read one byte at a time through `from_byte`, so `item` is never called for
    // it; bookmarks stored as the bytes 3 and 7 become the list {3, 7}.
    if (v.type() == Type::Bin) {
        const std::string_view b = v.as_bytes();
        out.reserve(b.size());
        for (char c : b) {
            auto r = from_byte(static_cast<uint8_t>(c));
            if (!r) return fail(std::move(r.error()));
            out.push_back(std::move(*r));
        }
        return out;
    }
    // Any other type, nil included, is refused here; optional lists are screened for nil by
    // `present` before they arrive.
    if (v.type() != Type::Array) return invalid_type(v, "a sequence");
    out.reserve(v.size());  // bounded: the parser checked the count against the input
    for (Value x : v.items()) {
        auto r = item(x);
        if (!r) return fail(std::move(r.error()));
        out.push_back(std::move(*r));
    }
    return out;
}

// The `from_byte` used for lists of records: a byte can never be a record, so the first byte of a
// byte array fails the whole list and its value appears in the message.
template <class T>
auto byte_is_not(std::string_view record) {
    return [record](uint8_t b) -> Result<T> {
        return fail(fmt::format("invalid type: integer `{}`, expected {}", b, record));
    };
}

// ------------------------------------------------------------------ records

template <size_t N>
using Fields = std::array<std::optional<Value>, N>;

// Gathers a record's fields from its array form (at least `min_items`, at most N elements) or its
// map form (keys: field name as string or byte array, or field position as an unsigned integer;
// unknown names and positions skipped with their values; a field given twice refused).
template <size_t N>
Result<Fields<N>> gather(Value v, std::string_view record, const std::array<std::string_view, N>& names,
                         size_t min_items) {
    // In array form the fields are positional, and slots past the array's end stay unset; a
    // 5-element column array leaves `is_extracted` empty.
    Fields<N> out;
    if (v.type() == Type::Array) {
        if (v.size() < min_items || v.size() > N) {
            return invalid_length(v.size(), fmt::format("struct {} with {} elements", record, N));
        }
        size_t i = 0;
        for (Value x : v.items()) out[i++] = x;
        return out;
    }
    if (v.type() != Type::Map) return invalid_type(v, fmt::format("struct {}", record));
    // Keys that name no field leave `idx` at N, and their values are skipped without being read,
    // so a file may carry fields this reader does not know.
    for (auto [k, x] : v.entries()) {
        size_t idx = N;
        if (k.type() == Type::Str || k.type() == Type::Bin) {
            const std::string_view key = k.as_bytes();
            for (size_t i = 0; i < N; ++i) {
                if (key == names[i]) idx = i;
            }
        } else if (k.type() == Type::UInt) {
            // A positional key beyond the record, such as 9 for a 6-field record, is skipped like
            // an unknown name; a key of any other type fails the record.
            if (k.as_uint() < N) idx = size_t(k.as_uint());
        } else {
            return invalid_type(k, fmt::format("a field identifier of struct {}", record));
        }
        if (idx == N) continue;
        // A field given once by name and once by position also counts as given twice: the keys
        // "name" and 0 both land in slot 0.
        if (out[idx]) return fail(fmt::format("duplicate field `{}`", names[idx]));
        out[idx] = x;
    }
    return out;
}

// The first of the first `count` fields that is missing, as an error.
template <size_t N>
std::optional<Error> missing_field(const Fields<N>& f, const std::array<std::string_view, N>& names, size_t count) {
    // Only the first `count` fields are required; callers pass fewer than N to leave trailing
    // fields optional, as the column reader does for `is_extracted`.
    for (size_t i = 0; i < count; ++i) {
        if (!f[i]) return Error(fmt::format("missing field `{}`", names[i]));
    }
    return std::nullopt;
}

// An optional field: missing or nil is absent.
template <size_t N>
std::optional<Value> present(const Fields<N>& f, size_t i) {
    // An unset slot and an explicit nil are treated alike, which matches the writer putting nil
    // for an absent optional.
    if (!f[i] || f[i]->is_nil()) return std::nullopt;
    return f[i];
}

// ------------------------------------------------------------------ enumerations

struct EnumSpec {
    std::string_view name;  // "LogColumn"
    // Variant names in position order; the index found here is also the numeric id, and the
    // readers cast it to the model's enumeration.
    std::span<const std::string_view> variants;
    size_t data_variant;  // the variant that carries data; variants.size() for none
};

// A variant named by text or given by its position as an unsigned integer.
Result<size_t> read_variant_id(Value v, const EnumSpec& e) {
    // Names must match byte for byte, with no case folding or trimming; an unknown name is quoted
    // through `quoted_name` so control bytes in it stay readable.
    if (v.type() == Type::Str || v.type() == Type::Bin) {
        const std::string_view s = v.as_bytes();
        for (size_t i = 0; i < e.variants.size(); ++i) {
            if (s == e.variants[i]) return i;
        }
        return fail(fmt::format("unknown variant {}, expected enum {}", quoted_name(s), e.name));
    }
    // A position works like a name: for the six log-column variants, 0 to 5 are accepted and 6
    // fails with the valid range.
    if (v.type() == Type::UInt) {
        if (v.as_uint() < e.variants.size()) return size_t(v.as_uint());
        return fail(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", v.as_uint(),
                                e.variants.size()));
    }
    return invalid_type(v, fmt::format("enum {}", e.name));
}

struct Variant {
    size_t index;
    std::optional<Value> data;  // set for the data variant only
};

// A variant alone, or a map of one entry from the variant to its data (nil for a variant without).
Result<Variant> read_variant(Value v, const EnumSpec& e) {
    if (v.type() == Type::Map) {
        if (v.size() != 1) return invalid_length(v.size(), fmt::format("enum {} as a map of one entry", e.name));
        // The single entry's key picks the variant, and its value is that variant's data.
        auto [k, data] = *v.entries().begin();
        auto id = read_variant_id(k, e);
        if (!id) return fail(std::move(id.error()));
        // Only the data variant keeps its value, which is left unchecked here for the caller to
        // read. Any other variant must map to nil, so {"Tab": nil} reads as Tab while {"Tab": 1}
        // fails.
        if (*id == e.data_variant) return Variant{*id, data};
        if (!data.is_nil()) return invalid_type(data, fmt::format("unit variant `{}` (nil)", e.variants[*id]));
        return Variant{*id, std::nullopt};
    }
    auto id = read_variant_id(v, e);
    if (!id) return fail(std::move(id.error()));
    // The data variant cannot appear bare: "Custom" alone fails because its name would be missing,
    // while "Line" alone is accepted.
    if (*id == e.data_variant) {
        return fail(fmt::format("invalid type: unit variant, expected variant `{}` of enum {} as a map of one entry",
                                e.variants[*id], e.name));
    }
    return Variant{*id, std::nullopt};
}

constexpr std::string_view kLogColumnVariants[] = {"Line", "Matches", "Timestamp", "Actions", "Content", "Custom"};
constexpr std::string_view kSeparatorVariants[] = {"Tab", "Space", "Comma", "Pipe", "Semicolon"};
// Data variant 5 is "Custom", the one log-column variant with a payload.
const EnumSpec kLogColumnEnum{"LogColumn", kLogColumnVariants, 5};
// 5 equals the number of separator variants, so none carries data and each must be bare or map to
// nil.
const EnumSpec kSeparatorEnum{"SeparatorType", kSeparatorVariants, 5};

constexpr std::array<std::string_view, 6> kColumnFields = {"name",     "ty",         "is_default",
                                                           "is_facet", "is_visible", "is_extracted"};
constexpr std::array<std::string_view, 2> kSeparatorFields = {"separator_type", "count"};
constexpr std::array<std::string_view, 6> kSearchFields = {"id", "name", "query", "color", "icon", "default"};
constexpr std::array<std::string_view, 4> kMetadataFields = {"columns", "bookmarks", "column_separator", "searches"};

// ------------------------------------------------------------------ search fields

Result<Uuid> read_uuid(Value v) {
    constexpr std::string_view expected = "a UUID";
    // Three stored forms are accepted: 16 raw bytes, text, or an array of 16 integers each from 0
    // to 255.
    switch (v.type()) {
        case Type::Bin: {
            const std::string_view b = v.as_bytes();
            if (b.size() != 16) return invalid_length(b.size(), "16 bytes of a UUID");
            return Uuid::from_bytes(reinterpret_cast<const uint8_t*>(b.data()));
        }
        case Type::Str: {
            std::string_view s = v.as_bytes();
            constexpr std::string_view urn = "urn:uuid:";
            bool hyphenated_only = false;
            // After the "urn:uuid:" prefix or inside the 38-character braced form, only
            // 36-character text may follow; any other text goes to `Uuid::parse` as it is.
            if (s.starts_with(urn)) {
                s.remove_prefix(urn.size());
                hyphenated_only = true;
            } else if (s.size() == 38 && s.front() == '{' && s.back() == '}') {
                s = s.substr(1, 36);
                hyphenated_only = true;
            }
            std::optional<Uuid> u;
            // `u` stays empty when a prefixed form is not 36 characters long, so the check below
            // reports it using the original text.
            if (!hyphenated_only || s.size() == 36) u = Uuid::parse(s);
            if (!u) return fail(fmt::format("invalid value: {}, expected {}", v.describe(), expected));
            return *u;
        }
        case Type::Array: {
            if (v.size() != 16) return invalid_length(v.size(), "16 integers of a UUID");
            Uuid u;
            size_t i = 0;
            for (Value x : v.items()) {
                auto b = read_uint(x, 255, "an integer 0 to 255");
                if (!b) return fail(std::move(b.error()));
                u.bytes[i++] = uint8_t(*b);
            }
            return u;
        }
        default: return invalid_type(v, expected);
    }
}

Result<Color32> read_color(Value v) {
    uint8_t c[4];
    if (v.type() == Type::Bin) {
        const std::string_view b = v.as_bytes();
        // A byte-array colour needs at least four bytes and takes the first four as r, g, b, a,
        // ignoring any further bytes; the array form must have exactly four elements.
        if (b.size() < 4) return invalid_length(b.size(), "a colour of 4 components");
        for (size_t i = 0; i < 4; ++i) c[i] = static_cast<uint8_t>(b[i]);
    } else if (v.type() == Type::Array) {
        if (v.size() != 4) return invalid_length(v.size(), "a colour of 4 components");
        size_t i = 0;
        for (Value x : v.items()) {
            auto r = read_uint(x, 255, "a colour component 0 to 255");
            if (!r) return fail(std::move(r.error()));
            c[i++] = uint8_t(*r);
        }
    } else {
        return invalid_type(v, "a colour of 4 components");
    }
    return Color32::rgba(c[0], c[1], c[2], c[3]);
}

Result<char32_t> read_icon(Value v) {
    if (v.type() != Type::Str) return invalid_type(v, "a character");
    const std::string_view s = v.as_bytes();
    char32_t cp = 0;
    // The text must be exactly one valid character: empty text, an invalid sequence (where
    // `char_at` returns 0) or a second character all fail.
    const size_t n = s.empty() ? 0 : utf8::char_at(s, 0, cp);
    if (n == 0 || n != s.size()) return fail(fmt::format("invalid value: {}, expected a character", v.describe()));
    return cp;
}

}  // namespace

// ------------------------------------------------------------------ writing

void write(msgpack::Writer& w, const LogColumn& c) {
    // A built-in column is written as its bare variant name, and a custom column as a one-entry
    // map from "Custom" to its name, which is the form `read_variant` requires for the data
    // variant.
    if (c.is_custom()) {
        w.write_map_header(1).write_str("Custom");
        write_text(w, c.name);
    } else {
        w.write_str(c.variant_name());
    }
}

void write(msgpack::Writer& w, SeparatorType t) { w.write_str(display_name(t)); }

void write(msgpack::Writer& w, const ColumnSeparatorConfig& c) {
    w.write_array_header(2);
    write(w, c.separator_type);
    w.write_uint(c.count);
}

void write(msgpack::Writer& w, const SavedSearch& s) {
    w.write_array_header(6);
    // The UUID goes out as its 16 raw bytes, the first of the forms `read_uuid` accepts.
    w.write_bin(std::span<const uint8_t>(s.id.bytes));
    write_text(w, s.name);
    write_text(w, s.query.as_str());
    // The colour is written as four unsigned integers in r, g, b, a order; `read_color` accepts
    // this form and checks each component against 0 to 255.
    w.write_array_header(4).write_uint(s.color.r).write_uint(s.color.g).write_uint(s.color.b).write_uint(s.color.a);
    std::string icon;
    utf8::append(icon, s.icon);  // an invalid code point is written as U+FFFD
    w.write_str(icon);
    w.write_bool(s.default_);
}

void write(msgpack::Writer& w, const SavedColumnMetadata& c) {
    // Columns that are not extracted keep the five-element array form, so the sixth field is
    // written only through the map form below.
    if (!c.is_extracted) {
        w.write_array_header(5);
        write_text(w, c.name);
        write(w, c.ty);
        w.write_bool(c.is_default).write_bool(c.is_facet).write_bool(c.is_visible);
        return;
    }
    // Readers that know five fields refuse a longer array but skip a map's field they do not
    // know: they open the file and search these values as they always did.
    w.write_map_header(kColumnFields.size());
    // The keys are the names in `kColumnFields`, which lets `gather` find them by name; positions
    // 0 and 1 hold name and ty.
    w.write_str(kColumnFields[0]);
    write_text(w, c.name);
    w.write_str(kColumnFields[1]);
    write(w, c.ty);
    // The four flags line up with `kColumnFields[2..5]`: is_default, is_facet, is_visible,
    // is_extracted.
    const bool flags[] = {c.is_default, c.is_facet, c.is_visible, c.is_extracted};
    for (size_t i = 0; i < std::size(flags); ++i) w.write_str(kColumnFields[2 + i]).write_bool(flags[i]);
}

void write(msgpack::Writer& w, const LogFileMetadata& m) {
    // The array always has four elements in `kMetadataFields` order; an absent optional part
    // becomes nil rather than being left out, so each position stays fixed.
    w.write_array_header(4);
    w.write_array_header(m.columns.size());
    for (const auto& c : m.columns) write(w, c);
    if (m.bookmarks) {
        w.write_array_header(m.bookmarks->size());
        for (uint64_t b : *m.bookmarks) w.write_uint(b);
    } else {
        w.write_nil();
    }
    if (m.column_separator) {
        write(w, *m.column_separator);
    } else {
        w.write_nil();
    }
    if (m.searches) {
        w.write_array_header(m.searches->size());
        for (const auto& s : *m.searches) write(w, s);
    } else {
        w.write_nil();
    }
}

Result<std::vector<uint8_t>> encode(const LogFileMetadata& m) {
    msgpack::Writer w;
    write(w, m);
    // The writer's state is checked once at the end instead of after each call; on failure no
    // bytes are returned.
    if (!w.ok()) return fail("metadata too large to encode");
    return w.take();
}

Result<std::string> encode_header_line(const LogFileMetadata& m) {
    auto bytes = encode(m);
    if (!bytes) return fail(std::move(bytes.error()));
    // Standard base64 of the encoded bytes; `decode_header_text` undoes the two steps in reverse
    // order.
    return base64::encode(*bytes);
}

// ------------------------------------------------------------------ reading

Result<LogColumn> read_log_column(Value v) {
    auto var = read_variant(v, kLogColumnEnum);
    if (!var) return fail(std::move(var.error()));
    // Index 5 is the data variant "Custom", so `data` is set here, and the name it holds must be
    // valid text.
    if (var->index == 5) {
        auto name = read_text(*var->data, "a string: the name of a Custom column");
        if (!name) return fail(std::move(name.error()));
        return LogColumn::Custom(std::move(*name));
    }
    // Any other index is a built-in kind with no name.
    return LogColumn{LogColumn::Kind(var->index), {}};
}

Result<SeparatorType> read_separator_type(Value v) {
    auto var = read_variant(v, kSeparatorEnum);
    if (!var) return fail(std::move(var.error()));
    return SeparatorType(var->index);
}

Result<ColumnSeparatorConfig> read_column_separator(Value v) {
    const auto& names = kSeparatorFields;
    auto f = gather(v, "ColumnSeparatorConfig", names, 2);
    if (!f) return fail(std::move(f.error()));
    // Both the type and the count are required, whether the record came as an array or a map.
    if (auto e = missing_field(*f, names, names.size())) return fail(std::move(*e));
    auto t = read_separator_type(*(*f)[0]);
    if (!t) return fail(std::move(t.error()));
    // The count is stored as one unsigned byte, so 0 to 255 are accepted and 256 fails as an
    // invalid value.
    auto count = read_uint(*(*f)[1], 255, "u8");
    if (!count) return fail(std::move(count.error()));
    return ColumnSeparatorConfig{*t, uint8_t(*count)};
}

Result<SavedSearch> read_saved_search(Value v) {
    const auto& names = kSearchFields;
    auto f = gather(v, "SavedSearch", names, 6);
    if (!f) return fail(std::move(f.error()));
    if (auto e = missing_field(*f, names, names.size())) return fail(std::move(*e));
    auto id = read_uuid(*(*f)[0]);
    if (!id) return fail(std::move(id.error()));
    auto name = read_text(*(*f)[1]);
    if (!name) return fail(std::move(name.error()));
    auto pattern = read_text(*(*f)[2]);
    if (!pattern) return fail(std::move(pattern.error()));
    auto color = read_color(*(*f)[3]);
    if (!color) return fail(std::move(color.error()));
    auto icon = read_icon(*(*f)[4]);
    if (!icon) return fail(std::move(icon.error()));
    auto def = read_bool(*(*f)[5]);
    if (!def) return fail(std::move(def.error()));
    // The query is compiled only after every field has been read. A pattern that reads as text but
    // does not compile fails the search, and with it the whole metadata.
    auto query = Regex::compile(*pattern);
    if (!query) return fail(query.error().context("invalid query"));
    return SavedSearch{*id, std::move(*name), std::move(*query), *color, *icon, *def};
}

Result<SavedColumnMetadata> read_saved_column(Value v) {
    const auto& names = kColumnFields;
    auto f = gather(v, "SavedColumnMetadata", names, 5);
    if (!f) return fail(std::move(f.error()));
    // Only the first five fields are required; a missing `is_extracted` leaves its flag false.
    if (auto e = missing_field(*f, names, 5)) return fail(std::move(*e));
    auto name = read_text(*(*f)[0]);
    if (!name) return fail(std::move(name.error()));
    auto ty = read_log_column(*(*f)[1]);
    if (!ty) return fail(std::move(ty.error()));
    bool flags[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        if (i == 3 && !(*f)[2 + i]) break;  // written only where it holds
        auto b = read_bool(*(*f)[2 + i]);
        if (!b) return fail(std::move(b.error()));
        flags[i] = *b;
    }
    return SavedColumnMetadata{std::move(*name), std::move(*ty), flags[0], flags[1], flags[2], flags[3]};
}

Result<LogFileMetadata> read_log_file_metadata(Value v) {
    const auto& names = kMetadataFields;
    // Only `columns` is required, so an array of one to four elements is accepted and any missing
    // trailing parts read as absent.
    auto f = gather(v, "LogFileMetadata", names, 1);
    if (!f) return fail(std::move(f.error()));
    LogFileMetadata m;

    // In map form `columns` can still be missing, and this check catches it.
    if (auto e = missing_field(*f, names, 1)) return fail(std::move(*e));
    auto columns = read_list<SavedColumnMetadata>(*(*f)[0], read_saved_column,
                                                  byte_is_not<SavedColumnMetadata>("struct SavedColumnMetadata"));
    if (!columns) return fail(std::move(columns.error()));
    m.columns = std::move(*columns);

    if (auto x = present(*f, 1)) {
        // Bookmarks take any unsigned 64-bit value; when stored as a byte array, each byte is one
        // bookmark from 0 to 255.
        auto b = read_list<uint64_t>(
            *x, [](Value i) { return read_uint(i, std::numeric_limits<uint64_t>::max(), "u64"); },
            [](uint8_t b) -> Result<uint64_t> { return b; });
        if (!b) return fail(std::move(b.error()));
        m.bookmarks = std::move(*b);
    }
    // The separator and the searches are read only when present and not nil; otherwise their
    // optional members stay empty.
    if (auto x = present(*f, 2)) {
        auto s = read_column_separator(*x);
        if (!s) return fail(std::move(s.error()));
        m.column_separator = *s;
    }
    if (auto x = present(*f, 3)) {
        auto s = read_list<SavedSearch>(*x, read_saved_search, byte_is_not<SavedSearch>("struct SavedSearch"));
        if (!s) return fail(std::move(s.error()));
        m.searches = std::move(*s);
    }
    return m;
}

Result<LogFileMetadata> decode(std::span<const uint8_t> bytes) {
    // The size is checked before parsing, so oversized input fails without reaching the parser.
    if (bytes.size() > kMaxMetadataBytes) {
        return fail(fmt::format("metadata of {} bytes exceeds the limit of {}", bytes.size(), kMaxMetadataBytes));
    }
    // Bytes after the first value are allowed, so only the leading record is read; nesting deeper
    // than `msgpack::kMaxDepth` fails in the parser.
    auto doc = msgpack::Document::parse(bytes, {.max_depth = msgpack::kMaxDepth, .allow_trailing = true});
    if (!doc) return fail(std::move(doc.error()));
    return read_log_file_metadata(doc->root());
}

Result<LogFileMetadata> decode(std::string_view bytes) {
    return decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string_view HeaderError::warning() const {
    // The stage alone picks the text; the cause is not part of it.
    return stage == Stage::Base64 ? "Failed to decode base64 metadata" : "Failed to deserialize bincode metadata";
}

std::expected<LogFileMetadata, HeaderError> decode_header_text(std::string_view text) {
    using Stage = HeaderError::Stage;
    // Trimming first lets the text between the markers carry leading and trailing blank lines and
    // spaces.
    const std::string_view trimmed = trim_unicode_space(text);
    // Checked before decoding: a header without its end marker collects the whole file.
    if (trimmed.size() > kMaxHeaderTextBytes) {
        return std::unexpected(HeaderError{
            Stage::Base64, Error(fmt::format("metadata text of {} bytes exceeds the limit", trimmed.size()))});
    }
    // A failure here is reported with stage Base64, and any failure after it with stage Metadata.
    auto bytes = base64::decode(trimmed);
    if (!bytes) return std::unexpected(HeaderError{Stage::Base64, std::move(bytes.error())});
    auto m = decode(std::string_view(*bytes));
    if (!m) return std::unexpected(HeaderError{Stage::Metadata, std::move(m.error())});
    return std::move(*m);
}

}  // namespace corvane::saved_file_metadata
