/*
 * Reads and writes the application's settings as text in the notation format. Reading parses the
 * text into a notation::Value tree, and one reader per type checks each record's name, fields and
 * kinds, passing errors up so each level adds its place to the message. Writing builds the same
 * tree shape, absent optionals as None, and hands it to notation::write. load turns stored text
 * into a config, then runs migrate and sanitize; with no text or unreadable text it gives
 * defaults, in the latter case first having the storage keep the text. save stores the text and
 * flushes.
 */
#include "config.hpp"

#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "kv_storage.hpp"
#include "logging.hpp"
#include "notation.hpp"

namespace corvane {

using notation::Value;
using Kind = Value::Kind;

namespace {

// The icon both built-in searches carry.
constexpr char32_t kRecordIcon = U'\u23FA';

// ---------------------------------------------------------------- reading

// Prefixes an error with where it happened: "saved_searches[1].query: ...".
template <class T>
Result<T> in(std::string_view where, Result<T> r) {
    // Each caller level wraps the error with its own part, so the outermost place ends up first.
    if (!r) return fail(r.error().context(where));
    return r;
}

// A record of `type_name`: its name may stand before "(", and then must match. `()` is a record
// without fields.
Result<const Value*> record(const Value& v, std::string_view type_name) {
    bool shape = v.kind == Kind::Record || (v.kind == Kind::Tuple && v.items.empty());
    if (!shape) return fail(fmt::format("expected a {} record, found {}", type_name, notation::describe(v)));
    // An unnamed record such as (id: ...) passes anywhere; SavedSearch(...) passes only where a
    // SavedSearch is expected.
    if (!v.text.empty() && v.text != type_name) {
        return fail(fmt::format("expected a {} record, found one named `{}`", type_name, v.text));
    }
    return &v;
}

// The error names only the field; the place of the record is added by callers further up.
Result<const Value*> required(const Value& rec, std::string_view name) {
    if (const Value* f = rec.field(name)) return f;
    return fail(fmt::format("missing field `{}`", name));
}

// None / Some(x). Returns nullptr for None.
Result<const Value*> option(const Value& v) {
    if (v.is_ident("None")) return nullptr;
    // Some must hold exactly one value: Some(1, 2) and a bare Some are refused.
    if (v.kind == Kind::Tuple && v.text == "Some" && v.items.size() == 1) return &v.items[0];
    return fail(fmt::format("expected None or Some(...), found {}", notation::describe(v)));
}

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
    // e.g. 300 read as uint8_t fails with "300 does not fit 8 bits", while 255 passes.
    auto n = notation::to_u64(v);
    if (!n) return fail(n.error());
    if (*n > std::numeric_limits<T>::max()) return fail(fmt::format("{} does not fit {} bits", *n, sizeof(T) * 8));
    return T(*n);
}

Result<int32_t> read_i32(const Value& v) {
    auto n = notation::to_i64(v);
    if (!n) return fail(n.error());
    // e.g. 3000000000 is refused, as it exceeds the int32 range.
    if (*n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max()) {
        return fail("integer out of range");
    }
    return int32_t(*n);
}

Result<Uuid> read_uuid(const Value& v) {
    auto s = read_string(v);
    if (!s) return fail(s.error());
    auto u = Uuid::parse(*s);
    if (!u) return fail("expected a UUID");
    return *u;
}

// ((r,g,b,a)): a one-field record around a tuple of four 8-bit components.
Result<Color32> read_color(const Value& v) {
    // Accepts ((233,64,64,255)) or Color32((233,64,64,255)): an outer tuple, unnamed or named
    // Color32, holding exactly one unnamed tuple of exactly four items; write_color produces the
    // unnamed form.
    if (v.kind != Kind::Tuple || (!v.text.empty() && v.text != "Color32") || v.items.size() != 1 ||
        v.items[0].kind != Kind::Tuple || !v.items[0].text.empty() || v.items[0].items.size() != 4) {
        return fail("expected a colour as ((red,green,blue,alpha))");
    }
    uint8_t c[4];
    for (size_t i = 0; i < 4; ++i) {
        // Each component must fit 0 to 255, and its error is marked as a colour component.
        auto n = read_unsigned<uint8_t>(v.items[0].items[i]);
        if (!n) return fail(n.error().context("colour component"));
        c[i] = *n;
    }
    return Color32{c[0], c[1], c[2], c[3]};
}

Result<std::string_view> read_variant_name(const Value& v, std::string_view what) {
    // Only a bare identifier counts; a string "Dark" or a tuple is refused.
    if (v.kind != Kind::Ident) return fail(fmt::format("expected a {} variant name, found {}", what, notation::describe(v)));
    return std::string_view(v.text);
}

// All six fields are required, and the query text is compiled here, so a pattern that does not
// compile makes the whole configuration unreadable.
Result<SavedSearch> read_saved_search(const Value& v) {
    auto rec = record(v, "SavedSearch");
    if (!rec) return fail(rec.error());
    SavedSearch s;
    const Value* f = nullptr;
    if (auto r = required(**rec, "id"); r) f = *r; else return fail(r.error());
    // Each field's error is placed under the field's name, e.g. a bad colour under color.
    if (auto id = in("id", read_uuid(*f)); id) s.id = *id; else return fail(id.error());
    if (auto r = required(**rec, "name"); r) f = *r; else return fail(r.error());
    if (auto n = in("name", read_string(*f)); n) s.name = std::move(*n); else return fail(n.error());
    if (auto r = required(**rec, "query"); r) f = *r; else return fail(r.error());
    auto q = in("query", read_string(*f));
    if (!q) return fail(q.error());
    auto re = in("query", Regex::compile(*q));
    if (!re) return fail(re.error());
    s.query = std::move(*re);
    if (auto r = required(**rec, "color"); r) f = *r; else return fail(r.error());
    if (auto c = in("color", read_color(*f)); c) s.color = *c; else return fail(c.error());
    if (auto r = required(**rec, "icon"); r) f = *r; else return fail(r.error());
    if (auto c = in("icon", read_char(*f)); c) s.icon = *c; else return fail(c.error());
    if (auto r = required(**rec, "default"); r) f = *r; else return fail(r.error());
    if (auto b = in("default", read_bool(*f)); b) s.default_ = *b; else return fail(b.error());
    return s;
}

// One table serves reading and writing, so each name written reads back as the same type.
constexpr std::pair<std::string_view, SeparatorType> kSeparatorNames[] = {
    {"Tab", SeparatorType::Tab},   {"Space", SeparatorType::Space},         {"Comma", SeparatorType::Comma},
    {"Pipe", SeparatorType::Pipe}, {"Semicolon", SeparatorType::Semicolon},
};

std::string_view separator_name(SeparatorType t) {
    for (auto [name, type] : kSeparatorNames) {
        if (type == t) return name;
    }
    // A type missing from the table is written as Space.
    return "Space";
}

Result<ColumnSeparatorConfig> read_separator(const Value& v) {
    auto rec = record(v, "ColumnSeparatorConfig");
    if (!rec) return fail(rec.error());
    ColumnSeparatorConfig c;
    auto t = required(**rec, "separator_type");
    if (!t) return fail(t.error());
    auto name = in("separator_type", read_variant_name(**t, "SeparatorType"));
    if (!name) return fail(name.error());
    bool known = false;
    // The loop does not stop at a match; the names are distinct, so at most one sets the type.
    for (auto [n, type] : kSeparatorNames) {
        if (n == *name) {
            c.separator_type = type;
            known = true;
        }
    }
    if (!known) return fail(fmt::format("separator_type: unknown variant `{}`", *name));
    auto cnt = required(**rec, "count");
    if (!cnt) return fail(cnt.error());
    // count must fit 8 bits, 0 to 255.
    auto n = in("count", read_unsigned<uint8_t>(**cnt));
    if (!n) return fail(n.error());
    c.count = *n;
    return c;
}

// Custom is not in this table: it carries a name and is handled on its own by the reader and the
// writer.
constexpr std::pair<std::string_view, LogColumn::Kind> kColumnNames[] = {
    {"Line", LogColumn::Kind::Line},       {"Matches", LogColumn::Kind::Matches},
    {"Timestamp", LogColumn::Kind::Timestamp}, {"Actions", LogColumn::Kind::Actions},
    {"Content", LogColumn::Kind::Content},
};

std::string_view column_name(LogColumn::Kind k) {
    for (auto [name, kind] : kColumnNames) {
        if (kind == k) return name;
    }
    // Kinds outside the table, Custom among them, give "Custom"; write_log_column handles Custom
    // before it gets here.
    return "Custom";
}

Result<LogColumn> read_log_column(const Value& v) {
    // A custom column is written as Custom("name"), a tuple with exactly one text.
    if (v.kind == Kind::Tuple && v.text == "Custom") {
        if (v.items.size() != 1) return fail("Custom holds exactly one text");
        auto s = read_string(v.items[0]);
        if (!s) return fail(s.error().context("Custom"));
        return LogColumn::Custom(std::move(*s));
    }
    auto name = read_variant_name(v, "LogColumn");
    if (!name) return fail(name.error());
    for (auto [n, kind] : kColumnNames) {
        // Built-in kinds carry an empty name.
        if (n == *name) return LogColumn{kind, {}};
    }
    return fail(fmt::format("unknown LogColumn variant `{}`", *name));
}

Result<std::optional<bool>> read_opt_bool(const Value* field) {
    // A missing field and None both give no value; Some(true) gives true and Some(1) fails.
    if (field == nullptr) return std::optional<bool>();
    auto o = option(*field);
    if (!o) return fail(o.error());
    if (*o == nullptr) return std::optional<bool>();
    auto b = read_bool(**o);
    if (!b) return fail(b.error());
    return std::optional<bool>(*b);
}

Result<CustomColumnData> read_column_data(const Value& v) {
    auto rec = record(v, "CustomColumnData");
    if (!rec) return fail(rec.error());
    CustomColumnData d;
    auto ty = required(**rec, "ty");
    if (!ty) return fail(ty.error());
    if (auto c = in("ty", read_log_column(**ty)); c) d.ty = std::move(*c); else return fail(c.error());
    auto vis = required(**rec, "visible");
    if (!vis) return fail(vis.error());
    if (auto b = in("visible", read_bool(**vis)); b) d.visible = *b; else return fail(b.error());
    // facet is the only optional field here; the other four are required.
    if (auto f = in("facet", read_opt_bool((*rec)->field("facet"))); f) d.facet = *f; else return fail(f.error());
    auto def = required(**rec, "is_default");
    if (!def) return fail(def.error());
    if (auto b = in("is_default", read_bool(**def)); b) d.is_default = *b; else return fail(b.error());
    auto name = required(**rec, "name");
    if (!name) return fail(name.error());
    if (auto s = in("name", read_string(**name)); s) d.name = std::move(*s); else return fail(s.error());
    return d;
}

Result<std::vector<std::string>> read_string_list(const Value& v) {
    if (v.kind != Kind::List) return fail(fmt::format("expected a list, found {}", notation::describe(v)));
    std::vector<std::string> out;
    for (size_t i = 0; i < v.items.size(); ++i) {
        // An element's error is marked with its index, such as [2].
        auto s = in(fmt::format("[{}]", i), read_string(v.items[i]));
        if (!s) return fail(s.error());
        out.push_back(std::move(*s));
    }
    return out;
}

Result<CustomColumnConfig> read_column_set(const Value& v) {
    auto rec = record(v, "CustomColumnConfig");
    if (!rec) return fail(rec.error());
    const Value& r = **rec;
    CustomColumnConfig c;
    auto name = required(r, "name");
    if (!name) return fail(name.error());
    if (auto s = in("name", read_string(**name)); s) c.name = std::move(*s); else return fail(s.error());
    auto regex = required(r, "regex");
    if (!regex) return fail(regex.error());
    if (auto s = in("regex", read_string(**regex)); s) c.regex = std::move(*s); else return fail(s.error());
    // json_fields, extraction_type and version may be absent; then they keep what a
    // default-constructed CustomColumnConfig holds.
    if (const Value* jf = r.field("json_fields")) {
        auto o = in("json_fields", option(*jf));
        if (!o) return fail(o.error());
        // None leaves json_fields as it was; Some must hold a list of texts.
        if (*o != nullptr) {
            auto list = in("json_fields", read_string_list(**o));
            if (!list) return fail(list.error());
            c.json_fields = std::move(*list);
        }
    }
    if (const Value* et = r.field("extraction_type")) {
        auto n = in("extraction_type", read_variant_name(*et, "ExtractionType"));
        if (!n) return fail(n.error());
        if (*n == "Regex") {
            c.extraction_type = ExtractionType::Regex;
        } else if (*n == "Json") {
            c.extraction_type = ExtractionType::Json;
        } else {
            return fail(fmt::format("extraction_type: unknown variant `{}`", *n));
        }
    }
    if (const Value* ver = r.field("version")) {
        // version must fit 16 bits, 0 to 65535.
        auto n = in("version", read_unsigned<uint16_t>(*ver));
        if (!n) return fail(n.error());
        c.version = *n;
    }
    auto cd = required(r, "column_data");
    if (!cd) return fail(cd.error());
    // column_data is required and must be a list even when empty; entries keep their order and the
    // first bad one fails the set with its index.
    if ((*cd)->kind != Kind::List) return fail(fmt::format("column_data: expected a list, found {}", notation::describe(**cd)));
    for (size_t i = 0; i < (*cd)->items.size(); ++i) {
        auto d = in(fmt::format("column_data[{}]", i), read_column_data((*cd)->items[i]));
        if (!d) return fail(d.error());
        c.column_data.push_back(std::move(*d));
    }
    return c;
}

Result<ProxyConfig> read_proxy(const Value& v) {
    auto rec = record(v, "ProxyConfig");
    if (!rec) return fail(rec.error());
    ProxyConfig p;
    auto use = required(**rec, "use_proxy");
    if (!use) return fail(use.error());
    if (auto b = in("use_proxy", read_bool(**use)); b) p.use_proxy = *b; else return fail(b.error());
    auto url = required(**rec, "proxy_url");
    if (!url) return fail(url.error());
    if (auto s = in("proxy_url", read_string(**url)); s) p.proxy_url = std::move(*s); else return fail(s.error());
    return p;
}

// Reads an optional field with `read` applied to the Some value; missing or None gives absent.
template <class T, class F>
Result<std::optional<T>> opt_field(const Value& rec, std::string_view name, F read) {
    const Value* f = rec.field(name);
    if (f == nullptr) return std::optional<T>();
    auto o = option(*f);
    if (!o) return fail(o.error().context(name));
    if (*o == nullptr) return std::optional<T>();
    auto r = read(**o);
    if (!r) return fail(r.error().context(name));
    return std::optional<T>(std::move(*r));
}

Result<AppConfig> read_app_config(const Value& v) {
    auto rec = record(v, "AppConfig");
    if (!rec) return fail(rec.error());
    const Value& r = **rec;
    AppConfig c;

    // Every field but saved_searches and theme may be absent; absent ones stay empty in the
    // result.
    if (auto x = opt_field<int32_t>(r, "version", read_i32); x) c.version = *x; else return fail(x.error());

    auto ss = required(r, "saved_searches");
    if (!ss) return fail(ss.error());
    if ((*ss)->kind != Kind::List) {
        return fail(fmt::format("saved_searches: expected a list, found {}", notation::describe(**ss)));
    }
    for (size_t i = 0; i < (*ss)->items.size(); ++i) {
        auto s = in(fmt::format("saved_searches[{}]", i), read_saved_search((*ss)->items[i]));
        if (!s) return fail(s.error());
        c.saved_searches.push_back(std::move(*s));
    }

    if (auto x = opt_field<std::string>(r, "context", read_string); x) c.context = std::move(*x); else return fail(x.error());

    // Duplicate names collapse and the set keeps them sorted, so ["b", "a", "b"] reads as {a, b}.
    auto read_set = [](const Value& list) -> Result<std::set<std::string>> {
        auto l = read_string_list(list);
        if (!l) return fail(l.error());
        return std::set<std::string>(l->begin(), l->end());
    };
    if (auto x = opt_field<std::set<std::string>>(r, "suppress_version_check", read_set); x) {
        c.suppress_version_check = std::move(*x);
    } else {
        return fail(x.error());
    }

    auto th = required(r, "theme");
    if (!th) return fail(th.error());
    auto tn = in("theme", read_variant_name(**th, "CorvaneTheme"));
    if (!tn) return fail(tn.error());
    // Only Dark and Light are known; anything else makes the whole configuration unreadable.
    if (*tn == "Dark") {
        c.theme = CorvaneTheme::Dark;
    } else if (*tn == "Light") {
        c.theme = CorvaneTheme::Light;
    } else {
        return fail(fmt::format("theme: unknown variant `{}`", *tn));
    }

    auto read_sets = [](const Value& m) -> Result<std::map<std::string, CustomColumnConfig>> {
        // Keys must be texts; a set's errors are placed under its quoted key.
        if (m.kind != Kind::Map) return fail(fmt::format("expected a map, found {}", notation::describe(m)));
        std::map<std::string, CustomColumnConfig> out;
        for (const auto& e : m.entries) {
            auto key = read_string(e.key);
            if (!key) return fail(key.error().context("key"));
            auto set = in(fmt::format("[{}]", notation::quote_string(*key)), read_column_set(e.value));
            if (!set) return fail(set.error());
            out.insert_or_assign(std::move(*key), std::move(*set));  // a repeated key: the later entry wins
        }
        return out;
    };
    if (auto x = opt_field<std::map<std::string, CustomColumnConfig>>(r, "custom_column_config", read_sets); x) {
        c.custom_column_config = std::move(*x);
    } else {
        return fail(x.error());
    }

    // proxy_config, device_id and column_separator each go through their own reader only when Some
    // is given.
    if (auto x = opt_field<ProxyConfig>(r, "proxy_config", read_proxy); x) c.proxy_config = std::move(*x); else return fail(x.error());
    if (auto x = opt_field<Uuid>(r, "device_id", read_uuid); x) c.device_id = *x; else return fail(x.error());
    if (auto x = opt_field<ColumnSeparatorConfig>(r, "column_separator", read_separator); x) {
        c.column_separator = *x;
    } else {
        return fail(x.error());
    }
    // The value is not range-checked here; sanitize drops one outside the allowed zoom range after
    // loading.
    if (auto x = opt_field<float>(r, "zoom_factor", notation::to_f32); x) c.zoom_factor = *x; else return fail(x.error());
    return c;
}

// ---------------------------------------------------------------- writing

template <class T, class F>
Value opt(const std::optional<T>& o, F write) {
    // Absent values are written as None rather than left out, so every field appears in the text
    // and opt_field reads it back as absent.
    return o ? Value::some(write(*o)) : Value::none();
}

Value write_color(Color32 c) {
    Value inner = Value::tuple();
    for (uint8_t x : {c.r, c.g, c.b, c.a}) inner.push(Value::unsigned_(x));
    Value outer = Value::tuple();
    outer.push(std::move(inner));
    return outer;
}

Result<Value> write_saved_search(const SavedSearch& s) {
    // A search without a valid pattern fails the whole write, so save returns before the storage
    // is touched.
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
    // Custom columns become Custom("name"); every other kind a bare identifier from kColumnNames.
    if (c.kind == LogColumn::Kind::Custom) {
        Value v = Value::tuple("Custom");
        v.push(Value::string(c.name));
        return v;
    }
    return Value::ident(std::string(column_name(c.kind)));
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
    // Any extraction type other than Json is written as Regex.
    v.add_field("extraction_type", Value::ident(c.extraction_type == ExtractionType::Json ? "Json" : "Regex"));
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
    // The fields are written in the order read_app_config reads them, every optional present as
    // Some or None.
    v.add_field("version", opt(c.version, [](int32_t x) { return Value::integer(x); }));
    Value searches = Value::list();
    for (const auto& s : c.saved_searches) {
        auto w = write_saved_search(s);
        if (!w) return fail(w.error());
        searches.push(std::move(*w));
    }
    v.add_field("saved_searches", std::move(searches));
    v.add_field("context", opt(c.context, Value::string));
    // The set is written sorted, so it reads back the same.
    v.add_field("suppress_version_check", opt(c.suppress_version_check, [](const std::set<std::string>& s) {
                    Value list = Value::list();
                    for (const auto& x : s) list.push(Value::string(x));
                    return list;
                }));
    // Any theme other than Dark is written as Light.
    v.add_field("theme", Value::ident(c.theme == CorvaneTheme::Dark ? "Dark" : "Light"));
    v.add_field("custom_column_config", opt(c.custom_column_config, [](const auto& m) {
                    Value map = Value::map();
                    // Entries come out in the map's key order, so the text does not depend on
                    // insertion order.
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
                    r.add_field("separator_type", Value::ident(std::string(separator_name(s.separator_type))));
                    r.add_field("count", Value::unsigned_(s.count));
                    return r;
                }));
    v.add_field("zoom_factor", opt(c.zoom_factor, Value::float32));
    return v;
}

// Gives every stored search named like a built-in one that built-in search's colour or query.
template <class F>
void reset_from_builtin(std::vector<SavedSearch>& stored, F apply) {
    // The built-in list is made afresh with new UUIDs; only the colour or query that apply copies
    // is taken from it, and a stored search whose name differs from every built-in one is left
    // alone.
    auto builtin = config::default_saved_searches();
    std::unordered_map<std::string, const SavedSearch*> by_name;
    // The map points into builtin, which lives until the function returns.
    for (const auto& b : builtin) by_name.emplace(b.name, &b);
    for (auto& s : stored) {
        if (auto it = by_name.find(s.name); it != by_name.end()) apply(s, *it->second);
    }
}

}  // namespace

// ---------------------------------------------------------------- AppConfig

std::vector<SavedSearch> config::default_saved_searches() {
    std::vector<SavedSearch> out;
    SavedSearch errors;
    // Each call gives the searches fresh UUIDs from Uuid::new_v4.
    errors.id = Uuid::new_v4();
    errors.name = "Errors";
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

// A default config is already at kCurrentVersion, so it needs no migration; fields not set here
// keep their default-constructed values.
AppConfig AppConfig::default_() {
    AppConfig c;
    c.version = kCurrentVersion;
    c.saved_searches = config::default_saved_searches();
    c.theme = CorvaneTheme::Light;
    c.column_separator = ColumnSeparatorConfig::default_();
    return c;
}

// Only parses and checks; migrate and sanitize are run by load.
Result<AppConfig> AppConfig::from_text(std::string_view text) {
    auto v = notation::parse(text);
    if (!v) return fail(v.error());
    return read_app_config(*v);
}

// The tree is built first, so a write error yields no partial text.
Result<std::string> AppConfig::to_text() const {
    auto v = write_app_config(*this);
    if (!v) return fail(v.error());
    return notation::write(*v);
}

// Steps run for each version from the stored one up to 3: at 0 the built-in searches' colours are
// restored, at 3 their queries; e.g. no version runs both, version 1 or 2 only the query step,
// version 4 or more none; the version then becomes kCurrentVersion.
void AppConfig::migrate() {
    int32_t v = version.value_or(0);
    // A negative stored version is treated as 0, so both steps run.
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
            // Versions 1 and 2 have no step of their own.
            default: break;
        }
    }
    version = kCurrentVersion;
}

void AppConfig::sanitize() {
    // NaN and infinities fail isfinite, so a zoom that is not finite or lies outside
    // kMinZoom..kMaxZoom is dropped and the default used.
    if (zoom_factor && !(std::isfinite(*zoom_factor) && *zoom_factor >= config::kMinZoom &&
                         *zoom_factor <= config::kMaxZoom)) {
        LOG_WARN("Stored zoom factor {} is unusable; using the default", *zoom_factor);
        zoom_factor.reset();
    }
}

AppConfig AppConfig::load(KeyValueStorage* storage) {
    // No storage or no stored text gives the defaults without any warning.
    if (storage == nullptr) return default_();
    auto text = storage->get_string(config::kStorageKey);
    if (!text) return default_();
    auto cfg = from_text(*text);
    if (!cfg) {
        // The next save would overwrite the user's searches and column sets: keep them first.
        auto kept = storage->keep_copy(config::kStorageKey, *text);
        // With the text kept aside, defaults are used and saving goes on as usual.
        if (kept) {
            LOG_WARN("Stored configuration cannot be read ({}); using defaults, the stored text is kept in {}",
                     cfg.error().message, kept->string());
        } else {
            LOG_ERROR("Stored configuration cannot be read ({}) nor kept ({}); using defaults, settings will not be "
                      "saved in this run",
                      cfg.error().message, kept.error().message);
            // With the text neither readable nor kept, the storage is made read-only so that this
            // run's saves do not overwrite it.
            storage->set_read_only("the unreadable configuration could not be kept: " + kept.error().message);
        }
        return default_();
    }
    // Only a config that was read is migrated and sanitized; defaults are returned as they are.
    cfg->migrate();
    cfg->sanitize();
    return std::move(*cfg);
}

Result<void> AppConfig::save(KeyValueStorage& storage) const {
    auto text = to_text();
    // The text is stored under config::kStorageKey and the result of flushing it is returned.
    if (!text) return fail(text.error().context("cannot write the configuration"));
    storage.set_string(config::kStorageKey, std::move(*text));
    return storage.flush();
}

}  // namespace corvane
