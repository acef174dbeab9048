/*
 * Reads and writes the stored application settings through a notation value tree. from_text parses
 * text, and the read_* functions check each record field by field, adding the failing field's name
 * to the error; the write_* functions build the same shapes back for to_text. On a successful
 * read, load migrates older searches toward the built-in ones and drops an unusable zoom. On a
 * failed read, it registers proxy credentials, keeps the text aside and falls back to defaults.
 * save writes and flushes the text, and the notices turn failures into redacted user messages.
 */
#include "core/app/config.hpp"

#include <cmath>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include <fmt/format.h>

#include "core/app/file_storage.hpp"
#include "core/base/logging.hpp"
#include "core/base/secrets.hpp"
#include "core/sources/curl_support.hpp"
#include "core/text/notation.hpp"

namespace corvane {

using notation::Value;
using Kind = Value::Kind;

namespace {

constexpr char32_t kRecordIcon = U'\u23FA';

// ---------------------------------------------------------------- reading

// Sets `target` from a Result, or returns the Result's error from the enclosing function.
#define TRY_SET(target, expr)                               \
    do {                                                    \
        auto try_result_ = (expr);                          \
        if (!try_result_) return fail(try_result_.error()); \
        target = std::move(*try_result_);                   \
    } while (false)

// The value type inside the Result a reader returns: read_bool returns Result<bool>, so this gives
// bool.
template <class F>
using ReadType = typename std::invoke_result_t<F, const Value&>::value_type;

// None / Some(x). Returns nullptr for None.
Result<const Value*> option(const Value& v) {
    // Matches only the bare identifier None, while Some must hold exactly one item, so Some() or
    // Some(a, b) fail.
    if (v.is_ident("None")) return nullptr;
    if (v.kind == Kind::Tuple && v.text == "Some" && v.items.size() == 1) return &v.items[0];
    return fail(fmt::format("expected None or Some(...), found {}", notation::describe(v)));
}

// The fields of one record; errors name the field ("query: regex parse error ...").
class Fields {
public:
    // A record of `type_name`: its name may stand before "(", and then must match. `()` is a record
    // without fields. Fields of other names are ignored.
    static Result<Fields> of(const Value& v, std::string_view type_name) {
        // An empty unnamed tuple `()` passes as a record without fields, so every required field
        // read from it then reports as missing.
        bool shape = v.kind == Kind::Record || (v.kind == Kind::Tuple && v.items.empty());
        if (!shape) return fail(fmt::format("expected a {} record, found {}", type_name, notation::describe(v)));
        // An unnamed record is accepted for any type, but a named one must match: a
        // `ProxyConfig(...)` given where AppConfig is expected fails.
        if (!v.text.empty() && v.text != type_name) {
            return fail(fmt::format("expected a {} record, found one named `{}`", type_name, v.text));
        }
        Fields f;
        f.rec_ = &v;
        return f;
    }

    template <class F>
    Result<ReadType<F>> required(std::string_view name, F read) const {
        const Value* v = rec_->field(name);
        if (v == nullptr) return fail(fmt::format("missing field `{}`", name));
        return in(name, read(*v));
    }

    // A field that may be missing; it then takes `fallback`.
    template <class F>
    Result<ReadType<F>> or_default(std::string_view name, F read, ReadType<F> fallback) const {
        const Value* v = rec_->field(name);
        // A missing field is not an error, but a present one that fails to read still fails:
        // `version: "x"` is rejected rather than defaulted.
        if (v == nullptr) return fallback;
        return in(name, read(*v));
    }

    // An optional value: None, Some(x), or a missing field.
    template <class F>
    Result<std::optional<ReadType<F>>> optional(std::string_view name, F read) const {
        const Value* v = rec_->field(name);
        // A missing field and None both give nullopt; Some(x) is read as x, and a value that is
        // neither fails with the field name added.
        if (v == nullptr) return std::nullopt;
        auto inner = option(*v);
        if (!inner) return fail(inner.error().context(name));
        if (*inner == nullptr) return std::nullopt;
        auto r = in(name, read(**inner));
        if (!r) return fail(r.error());
        return std::optional<ReadType<F>>(std::move(*r));
    }

private:
    // Adds `where` as context to a failing Result and passes a good one through unchanged.
    template <class T>
    static Result<T> in(std::string_view where, Result<T> r) {
        if (!r) return fail(r.error().context(where));
        return r;
    }

    // Points into the Value given to of(), so that Value must outlive these Fields.
    const Value* rec_ = nullptr;
};

Result<bool> read_bool(const Value& v) {
    if (v.kind != Kind::Bool) return fail(fmt::format("expected a boolean, found {}", notation::describe(v)));
    return v.boolean;
}

Result<std::string> read_string(const Value& v) {
    if (v.kind != Kind::String) return fail(fmt::format("expected a text, found {}", notation::describe(v)));
    return v.text;
}

Result<char32_t> read_char(const Value& v) {
    if (v.kind != Kind::Char) return fail(fmt::format("expected a character, found {}", notation::describe(v)));
    return v.ch;
}

template <class T>
Result<T> read_unsigned(const Value& v) {
    // to_u64 decides what counts as an unsigned integer, and the width check follows: 300 read as
    // uint8_t fails with "300 does not fit 8 bits".
    auto n = notation::to_u64(v);
    if (!n) return fail(n.error());
    if (*n > std::numeric_limits<T>::max()) return fail(fmt::format("{} does not fit {} bits", *n, sizeof(T) * 8));
    return T(*n);
}

Result<int32_t> read_i32(const Value& v) {
    auto n = notation::to_i64(v);
    if (!n) return fail(n.error());
    // The range is checked in 64 bits before narrowing, so 3000000000 fails instead of wrapping.
    if (*n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max()) {
        return fail("integer out of range");
    }
    return int32_t(*n);
}

Result<Uuid> read_uuid(const Value& v) {
    auto s = read_string(v);
    if (!s) return fail(s.error());
    auto u = Uuid::parse(*s);
    // The parse error is replaced by a fixed message; the caller's Fields adds the field name.
    if (!u) return fail("expected a UUID");
    return *u;
}

Result<Regex> read_regex(const Value& v) {
    auto s = read_string(v);
    if (!s) return fail(s.error());
    // A compile error is returned as is, and Fields::in then prefixes it with the field name, e.g.
    // "query: ...".
    return Regex::compile(*s);
}

// ((r,g,b,a)): a one-field record around a tuple of four 8-bit components.
Result<Color32> read_color(const Value& v) {
    // The outer tuple may be named Color32 or left unnamed, but the inner one must be unnamed with
    // four items, as in ((233,64,64,255)).
    if (v.kind != Kind::Tuple || (!v.text.empty() && v.text != "Color32") || v.items.size() != 1 ||
        v.items[0].kind != Kind::Tuple || !v.items[0].text.empty() || v.items[0].items.size() != 4) {
        return fail("expected a colour as ((red,green,blue,alpha))");
    }
    uint8_t c[4];
    for (size_t i = 0; i < 4; ++i) {
        // Each component goes through the 8-bit check, so 256 fails with the "colour component"
        // context.
        auto n = read_unsigned<uint8_t>(v.items[0].items[i]);
        if (!n) return fail(n.error().context("colour component"));
        c[i] = *n;
    }
    return Color32{c[0], c[1], c[2], c[3]};
}

template <class F>
auto list_of(F read) {
    // Returns a reader usable with Fields, so readers nest, as in list_of(read_saved_search). The
    // first failing item stops the read, with its index as context, e.g. "[2]".
    return [read](const Value& v) -> Result<std::vector<ReadType<F>>> {
        if (v.kind != Kind::List) return fail(fmt::format("expected a list, found {}", notation::describe(v)));
        std::vector<ReadType<F>> out;
        out.reserve(v.items.size());
        for (size_t i = 0; i < v.items.size(); ++i) {
            auto r = read(v.items[i]);
            if (!r) return fail(r.error().context(fmt::format("[{}]", i)));
            out.push_back(std::move(*r));
        }
        return out;
    };
}

// An enumeration value written as its bare variant name.
template <class E, size_t N>
auto variant_of(std::string_view type_name, const std::pair<std::string_view, E> (&names)[N]) {
    // The names table is captured by reference; the callers here pass the namespace-level
    // constexpr arrays below. Matching is exact and case-sensitive, so `dark` is an unknown
    // CorvaneTheme variant.
    return [type_name, &names](const Value& v) -> Result<E> {
        if (v.kind != Kind::Ident) {
            return fail(fmt::format("expected a {} variant name, found {}", type_name, notation::describe(v)));
        }
        for (const auto& [name, value] : names) {
            if (name == v.text) return value;
        }
        return fail(fmt::format("unknown {} variant `{}`", type_name, v.text));
    };
}

template <class E, size_t N>
std::string_view name_of(E value, const std::pair<std::string_view, E> (&names)[N]) {
    for (const auto& [name, v] : names) {
        if (v == value) return name;
    }
    // A value absent from the table is written as the first name, e.g. "Tab" for separators.
    return names[0].first;
}

constexpr std::pair<std::string_view, SeparatorType> kSeparatorNames[] = {
    {"Tab", SeparatorType::Tab},   {"Space", SeparatorType::Space},         {"Comma", SeparatorType::Comma},
    {"Pipe", SeparatorType::Pipe}, {"Semicolon", SeparatorType::Semicolon},
};
// Custom is absent here because it is written as a tuple with its text, so a bare `Custom`
// identifier reads as an unknown variant.
constexpr std::pair<std::string_view, LogColumn::Kind> kColumnNames[] = {
    {"Line", LogColumn::Kind::Line},           {"Matches", LogColumn::Kind::Matches},
    {"Timestamp", LogColumn::Kind::Timestamp}, {"Actions", LogColumn::Kind::Actions},
    {"Content", LogColumn::Kind::Content},
};
constexpr std::pair<std::string_view, ExtractionType> kExtractionNames[] = {
    {"Regex", ExtractionType::Regex},
    {"Json", ExtractionType::Json},
};
constexpr std::pair<std::string_view, CorvaneTheme> kThemeNames[] = {
    {"Dark", CorvaneTheme::Dark},
    {"Light", CorvaneTheme::Light},
};

Result<SavedSearch> read_saved_search(const Value& v) {
    Fields f;
    // Every field of a saved search is required, and the first missing or bad one ends the read.
    TRY_SET(f, Fields::of(v, "SavedSearch"));
    SavedSearch s;
    TRY_SET(s.id, f.required("id", read_uuid));
    TRY_SET(s.name, f.required("name", read_string));
    TRY_SET(s.query, f.required("query", read_regex));
    TRY_SET(s.color, f.required("color", read_color));
    TRY_SET(s.icon, f.required("icon", read_char));
    TRY_SET(s.default_, f.required("default", read_bool));
    return s;
}

Result<ColumnSeparatorConfig> read_separator(const Value& v) {
    Fields f;
    TRY_SET(f, Fields::of(v, "ColumnSeparatorConfig"));
    ColumnSeparatorConfig c;
    TRY_SET(c.separator_type, f.required("separator_type", variant_of("SeparatorType", kSeparatorNames)));
    // The uint8_t reader limits `count` to 0–255.
    TRY_SET(c.count, f.required("count", read_unsigned<uint8_t>));
    return c;
}

Result<LogColumn> read_log_column(const Value& v) {
    // Custom("name") is the only tuple form accepted; anything else is read as a bare variant
    // name.
    if (v.kind == Kind::Tuple && v.text == "Custom") {
        if (v.items.size() != 1) return fail("Custom holds exactly one text");
        auto s = read_string(v.items[0]);
        if (!s) return fail(s.error().context("Custom"));
        return LogColumn::Custom(std::move(*s));
    }
    auto kind = variant_of("LogColumn", kColumnNames)(v);
    if (!kind) return fail(kind.error());
    // Built-in column kinds carry an empty name.
    return LogColumn{*kind, {}};
}

Result<CustomColumnData> read_column_data(const Value& v) {
    Fields f;
    TRY_SET(f, Fields::of(v, "CustomColumnData"));
    CustomColumnData d;
    TRY_SET(d.ty, f.required("ty", read_log_column));
    TRY_SET(d.visible, f.required("visible", read_bool));
    // Only facet is optional here: a missing field or None leaves it unset.
    TRY_SET(d.facet, f.optional("facet", read_bool));
    TRY_SET(d.is_default, f.required("is_default", read_bool));
    TRY_SET(d.name, f.required("name", read_string));
    return d;
}

Result<CustomColumnConfig> read_column_set(const Value& v) {
    Fields f;
    TRY_SET(f, Fields::of(v, "CustomColumnConfig"));
    CustomColumnConfig c;
    TRY_SET(c.name, f.required("name", read_string));
    TRY_SET(c.regex, f.required("regex", read_string));
    TRY_SET(c.json_fields, f.optional("json_fields", list_of(read_string)));
    // Texts without these two fields read as Regex extraction and version 0.
    TRY_SET(c.extraction_type,
            f.or_default("extraction_type", variant_of("ExtractionType", kExtractionNames), ExtractionType::Regex));
    TRY_SET(c.version, f.or_default("version", read_unsigned<uint16_t>, uint16_t(0)));
    TRY_SET(c.column_data, f.required("column_data", list_of(read_column_data)));
    return c;
}

// Keys in any order; a key given twice keeps the later entry.
Result<std::map<std::string, CustomColumnConfig>> read_column_sets(const Value& v) {
    if (v.kind != Kind::Map) return fail(fmt::format("expected a map, found {}", notation::describe(v)));
    std::map<std::string, CustomColumnConfig> out;
    for (const auto& e : v.entries) {
        auto key = read_string(e.key);
        if (!key) return fail(key.error().context("key"));
        auto set = read_column_set(e.value);
        // A set's error is prefixed with its key, quoted and in brackets.
        if (!set) return fail(set.error().context(fmt::format("[{}]", notation::quote_string(*key))));
        out.insert_or_assign(std::move(*key), std::move(*set));
    }
    return out;
}

Result<std::set<std::string>> read_string_set(const Value& v) {
    auto list = list_of(read_string)(v);
    if (!list) return fail(list.error());
    // Duplicates collapse and the order becomes sorted, so writing back may give a different list
    // than the stored one.
    return std::set<std::string>(list->begin(), list->end());
}

Result<ProxyConfig> read_proxy(const Value& v) {
    Fields f;
    TRY_SET(f, Fields::of(v, "ProxyConfig"));
    ProxyConfig p;
    TRY_SET(p.use_proxy, f.required("use_proxy", read_bool));
    TRY_SET(p.proxy_url, f.required("proxy_url", read_string));
    return p;
}

Result<AppConfig> read_app_config(const Value& v) {
    Fields f;
    TRY_SET(f, Fields::of(v, "AppConfig"));
    AppConfig c;
    // Only saved_searches and theme are required here; a missing optional field reads the same as
    // None.
    TRY_SET(c.version, f.optional("version", read_i32));
    TRY_SET(c.saved_searches, f.required("saved_searches", list_of(read_saved_search)));
    TRY_SET(c.context, f.optional("context", read_string));
    TRY_SET(c.suppress_version_check, f.optional("suppress_version_check", read_string_set));
    TRY_SET(c.theme, f.required("theme", variant_of("CorvaneTheme", kThemeNames)));
    TRY_SET(c.custom_column_config, f.optional("custom_column_config", read_column_sets));
    TRY_SET(c.proxy_config, f.optional("proxy_config", read_proxy));
    TRY_SET(c.device_id, f.optional("device_id", read_uuid));
    TRY_SET(c.column_separator, f.optional("column_separator", read_separator));
    TRY_SET(c.zoom_factor, f.optional("zoom_factor", notation::to_f32));
    return c;
}

#undef TRY_SET

// ---------------------------------------------------------------- writing

template <class T, class F>
Value opt(const std::optional<T>& o, F write) {
    // Every optional field is written as None or Some(...), so reading it back gives the same
    // optional state.
    return o ? Value::some(write(*o)) : Value::none();
}

Value write_color(Color32 c) {
    Value inner = Value::tuple();
    // Builds the ((r,g,b,a)) shape that read_color expects, with an unnamed outer tuple.
    for (uint8_t x : {c.r, c.g, c.b, c.a}) inner.push(Value::unsigned_(x));
    Value outer = Value::tuple();
    outer.push(std::move(inner));
    return outer;
}

Result<Value> write_saved_search(const SavedSearch& s) {
    // A search without a compiled pattern cannot be written, and the whole text then fails.
    if (!s.query.valid()) return fail(fmt::format("saved search \"{}\" has no pattern", s.name));
    Value v = Value::record();
    v.add_field("id", Value::string(s.id.to_string()));
    v.add_field("name", Value::string(s.name));
    v.add_field("query", Value::string(s.query.as_str()));
    v.add_field("color", write_color(s.color));
    v.add_field("icon", Value::character(s.icon));
    v.add_field("default", Value::boolean_(s.default_));
    return v;
}

Value write_log_column(const LogColumn& c) {
    if (c.kind == LogColumn::Kind::Custom) {
        Value v = Value::tuple("Custom");
        v.push(Value::string(c.name));
        return v;
    }
    // Goes through name_of, so the written identifier is the same one variant_of accepts when
    // reading.
    return Value::ident(std::string(name_of(c.kind, kColumnNames)));
}

Value write_column_set(const CustomColumnConfig& c) {
    Value v = Value::record();
    v.add_field("name", Value::string(c.name));
    v.add_field("regex", Value::string(c.regex));
    v.add_field("json_fields", opt(c.json_fields, [](const std::vector<std::string>& l) {
                    Value list = Value::list();
                    for (const auto& s : l) list.push(Value::string(s));
                    return list;
                }));
    // extraction_type and version are always written, so reading the text back never falls back to
    // their defaults.
    v.add_field("extraction_type", Value::ident(std::string(name_of(c.extraction_type, kExtractionNames))));
    v.add_field("version", Value::unsigned_(c.version));
    Value cols = Value::list();
    for (const auto& d : c.column_data) {
        Value col = Value::record();
        col.add_field("ty", write_log_column(d.ty));
        col.add_field("visible", Value::boolean_(d.visible));
        col.add_field("facet", opt(d.facet, Value::boolean_));
        col.add_field("is_default", Value::boolean_(d.is_default));
        col.add_field("name", Value::string(d.name));
        cols.push(std::move(col));
    }
    v.add_field("column_data", std::move(cols));
    return v;
}

Result<Value> write_app_config(const AppConfig& c) {
    Value v = Value::record();
    v.add_field("version", opt(c.version, [](int32_t x) { return Value::integer(x); }));
    Value searches = Value::list();
    for (const auto& s : c.saved_searches) {
        auto w = write_saved_search(s);
        // One unwritable search ends the write, and no partial value is returned.
        if (!w) return fail(w.error());
        searches.push(std::move(*w));
    }
    v.add_field("saved_searches", std::move(searches));
    v.add_field("context", opt(c.context, Value::string));
    v.add_field("suppress_version_check", opt(c.suppress_version_check, [](const std::set<std::string>& s) {
                    Value list = Value::list();
                    for (const auto& x : s) list.push(Value::string(x));
                    return list;
                }));
    v.add_field("theme", Value::ident(std::string(name_of(c.theme, kThemeNames))));
    v.add_field("custom_column_config", opt(c.custom_column_config, [](const auto& m) {
                    Value map = Value::map();
                    // Entries are written in the std::map's key order.
                    for (const auto& [k, set] : m) map.add_entry(Value::string(k), write_column_set(set));
                    return map;
                }));
    v.add_field("proxy_config", opt(c.proxy_config, [](const ProxyConfig& p) {
                    Value r = Value::record();
                    r.add_field("use_proxy", Value::boolean_(p.use_proxy));
                    r.add_field("proxy_url", Value::string(p.proxy_url));
                    return r;
                }));
    v.add_field("device_id", opt(c.device_id, [](const Uuid& u) { return Value::string(u.to_string()); }));
    v.add_field("column_separator", opt(c.column_separator, [](const ColumnSeparatorConfig& s) {
                    Value r = Value::record();
                    r.add_field("separator_type",
                                Value::ident(std::string(name_of(s.separator_type, kSeparatorNames))));
                    r.add_field("count", Value::unsigned_(s.count));
                    return r;
                }));
    v.add_field("zoom_factor", opt(c.zoom_factor, Value::float32));
    return v;
}

// Gives every stored search named like a built-in one that built-in search's colour or query.
template <class F>
void reset_from_builtin(std::vector<SavedSearch>& stored, F apply) {
    // Fresh built-ins are made on each call; the pointers in by_name refer into this local vector
    // and are used only inside this function.
    auto builtin = config::default_saved_searches();
    std::unordered_map<std::string, const SavedSearch*> by_name;
    // emplace keeps the first of equal built-in names. Stored searches match by exact,
    // case-sensitive name, and several stored searches of one name all receive the same value.
    for (const auto& b : builtin) by_name.emplace(b.name, &b);
    for (auto& s : stored) {
        if (auto it = by_name.find(s.name); it != by_name.end()) apply(s, *it->second);
    }
}

// Registers the credentials of every proxy address in a stored text that did not read as a
// configuration, before its reason is logged or shown: the text was never taken in, so nothing
// registered them yet.
void remember_proxy_secrets(const notation::Value& v) {
    // Walks fields, tuple and list items and both sides of map entries recursively, so a proxy_url
    // at any depth is found.
    for (const notation::Field& f : v.fields) {
        if (f.name == "proxy_url" && f.value.kind == notation::Value::Kind::String)
            for (const std::string& secret : curl::proxy_secrets(f.value.text)) secrets::remember(secret);
        remember_proxy_secrets(f.value);
    }
    for (const notation::Value& item : v.items) remember_proxy_secrets(item);
    for (const notation::MapEntry& e : v.entries) {
        remember_proxy_secrets(e.key);
        remember_proxy_secrets(e.value);
    }
}

}  // namespace

// ---------------------------------------------------------------- AppConfig

std::vector<SavedSearch> config::default_saved_searches() {
    std::vector<SavedSearch> out;
    SavedSearch errors;
    // Each call makes new ids, so two default configurations never share search ids.
    errors.id = Uuid::new_v4();
    errors.name = "Errors";
    // The word must stand between whitespace or the line's ends: "an error here" matches, while
    // "errors" does not.
    errors.query = Regex::compile(R"(.*(\s|^)((?i)error|fatal|failed(?-i))(\s|$).*)").value();
    errors.color = Color32::rgba(233, 64, 64, 255);
    errors.icon = kRecordIcon;
    errors.default_ = true;
    out.push_back(std::move(errors));
    SavedSearch warnings;
    warnings.id = Uuid::new_v4();
    warnings.name = "Warnings";
    warnings.query = Regex::compile(R"(.*(\s|^)((?i)warn(?-i))(\s|$).*)").value();
    warnings.color = Color32::rgba(255, 136, 68, 255);
    warnings.icon = kRecordIcon;
    warnings.default_ = false;
    out.push_back(std::move(warnings));
    return out;
}

std::string config::unreadable_notice(const UnreadableText& unreadable) {
    std::string text;
    // kept_at is set when keep_copy succeeded; otherwise not_kept gives its reason, with a fixed
    // text if it is absent.
    if (unreadable.kept_at) {
        text = fmt::format("The settings could not be read ({}). Their text was kept in {}. The defaults are in use.",
                           unreadable.reason, *unreadable.kept_at);
    } else {
        text = fmt::format(
            "The settings could not be read ({}), nor kept aside ({}). The defaults are in use, and no settings are "
            "saved in this run.",
            unreadable.reason, unreadable.not_kept.value_or("no reason given"));
    }
    // The reasons may quote names and patterns of the text; never a registered secret.
    return secrets::redact(std::move(text));
}

std::string config::unsaved_notice(std::string_view reason) {
    // The reason may quote paths; never a registered secret.
    return secrets::redact(fmt::format(
        "The settings could not be saved ({}). Changes are kept while the program runs and saved once that "
        "works again.",
        reason));
}

AppConfig AppConfig::default_() {
    AppConfig c;
    // Defaults start at the current version with the built-in searches, the Light theme and the
    // default separator; the other optional fields stay unset.
    c.version = kCurrentVersion;
    c.saved_searches = config::default_saved_searches();
    c.theme = CorvaneTheme::Light;
    c.column_separator = ColumnSeparatorConfig::default_();
    return c;
}

Result<AppConfig> AppConfig::from_text(std::string_view text) {
    // Only parses and reads: migrate and sanitize run in load, so from_text keeps an old version
    // as stored.
    auto v = notation::parse(text);
    if (!v) return fail(v.error());
    return read_app_config(*v);
}

Result<std::string> AppConfig::to_text() const {
    auto v = write_app_config(*this);
    if (!v) return fail(v.error());
    return notation::write(*v);
}

void AppConfig::migrate() {
    // A missing version counts as 0, and a negative one is clamped to 0. Each step from the stored
    // version up to 3 runs in order: version 0 gets the built-in colours and then the queries,
    // versions 1 to 3 only the queries, and 4 or later neither.
    int32_t v = version.value_or(0);
    if (v < 0) v = 0;
    for (; v <= 3; ++v) {
        switch (v) {
            case 0:
                LOG_INFO("Updating default searches");
                reset_from_builtin(saved_searches, [](SavedSearch& s, const SavedSearch& b) { s.color = b.color; });
                break;
            case 3:
                LOG_INFO("Updating default regex");
                reset_from_builtin(saved_searches, [](SavedSearch& s, const SavedSearch& b) { s.query = b.query; });
                break;
            default: break;
        }
    }
    // Set even when no step ran, so a stored version above the current one is lowered to it.
    version = kCurrentVersion;
}

void AppConfig::sanitize() {
    // NaN and infinities fail isfinite and are dropped, as is any value outside
    // kMinZoom..kMaxZoom; the unset zoom then means the default applies.
    if (zoom_factor &&
        !(std::isfinite(*zoom_factor) && *zoom_factor >= config::kMinZoom && *zoom_factor <= config::kMaxZoom)) {
        LOG_WARN("Stored zoom factor {} is unusable; using the default", *zoom_factor);
        zoom_factor.reset();
    }
}

AppConfig AppConfig::load(KeyValueStorage* storage, std::optional<UnreadableText>* unreadable) {
    // Without storage the defaults are returned and `unreadable` is left untouched.
    if (storage == nullptr) return default_();
    auto text = storage->get_string(config::kStorageKey);
    if (!text) {
        // Nothing to read, or a storage file that could not be read at all.
        if (unreadable != nullptr) *unreadable = storage->unreadable_file();
        return default_();
    }
    auto cfg = from_text(*text);
    if (!cfg) {
        // Only text that parses as notation can be walked; when parsing itself failed, nothing is
        // registered here.
        if (auto value = notation::parse(*text)) remember_proxy_secrets(*value);
        // The next save would overwrite the user's searches and column sets: keep them first.
        auto kept = storage->keep_copy(config::kStorageKey, *text);
        if (kept) {
            LOG_WARN("Stored configuration cannot be read ({}); using defaults, the stored text is kept in {}",
                     cfg.error().message, *kept);
            if (unreadable != nullptr) *unreadable = UnreadableText{cfg.error().message, *kept, std::nullopt};
        } else {
            LOG_ERROR(
                "Stored configuration cannot be read ({}) nor kept ({}); using defaults, settings will not be "
                "saved in this run",
                cfg.error().message, kept.error().message);
            // Read-only storage stops later saves from replacing the user's unkept text with
            // defaults.
            storage->set_read_only("the unreadable configuration could not be kept: " + kept.error().message);
            if (unreadable != nullptr)
                *unreadable = UnreadableText{cfg.error().message, std::nullopt, kept.error().message};
        }
        return default_();
    }
    // Migration runs before sanitizing, and both act only on a configuration that was read
    // successfully.
    cfg->migrate();
    cfg->sanitize();
    return std::move(*cfg);
}

Result<void> AppConfig::save(KeyValueStorage& storage) const {
    auto text = to_text();
    // When writing fails, set_string is never called and the error gains the added context.
    if (!text) return fail(text.error().context("cannot write the configuration"));
    storage.set_string(config::kStorageKey, std::move(*text));
    // The text is set first and flushed after, and the flush result is what the caller receives.
    return storage.flush();
}

}  // namespace corvane
