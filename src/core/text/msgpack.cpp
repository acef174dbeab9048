/*
 * Reads MessagePack into a flat list of nodes and writes it back. Parser walks the input once,
 * depth first, appending one Document::Node per value with its type, length, extent and marker
 * offset; a container's extent counts itself and all values inside it, so adding a node's extent
 * skips the whole value. Value reads scalars on demand from the document's own copy of the bytes
 * at that offset, and the iterators step over children by extents. Writer appends the shortest
 * encoding for each value and, once a header is too large, writes nothing more.
 */
#include "core/text/msgpack.hpp"

#include <fmt/format.h>

#include <bit>
#include <limits>
#include <optional>

namespace corvane::msgpack {

// Names used in error messages; the final return covers a value outside the enumeration.
std::string_view type_name(Type t) {
    switch (t) {
        case Type::Nil: return "nil";
        case Type::Bool: return "boolean";
        case Type::UInt: return "unsigned integer";
        case Type::Int: return "signed integer";
        case Type::Float: return "float";
        case Type::Str: return "string";
        case Type::Bin: return "byte array";
        case Type::Array: return "array";
        case Type::Map: return "map";
    }
    return "value";
}

namespace {

// Big-endian, most significant byte first; the caller must make sure n bytes are there, with n at
// most 8.
uint64_t read_be(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// Size of a string or byte array header, from its marker.
size_t payload_offset(uint8_t m) {
    // Marker plus length field, e.g. 0xda has a 2-byte length, so the payload starts 3 bytes after
    // the marker; a fixstr keeps its length in the marker, hence 1.
    switch (m) {
        case 0xc4:
        case 0xd9: return 2;
        case 0xc5:
        case 0xda: return 3;
        case 0xc6:
        case 0xdb: return 5;
        default: return 1;  // fixstr
    }
}

// Printable ASCII kept, everything else escaped, cut after 64 bytes: the text comes from a file.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    const size_t n = std::min<size_t>(s.size(), 64);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(char(c));
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(char(c));
        } else {
            // Every other byte is escaped on its own, so a multi-byte UTF-8 character shows as
            // several \x escapes.
            out += fmt::format("\\x{:02x}", c);
        }
    }
    if (n < s.size()) out += "...";
    out.push_back('"');
    return out;
}

}  // namespace

// ------------------------------------------------------------------ parser

class Parser {
public:
    // Keeps references to the options and the node list, which must outlive the parser; the input
    // is read in place, not copied.
    Parser(std::span<const uint8_t> in, const ReadOptions& opts, std::vector<Document::Node>& nodes)
        : p_(in.data()), n_(in.size()), opts_(opts), nodes_(nodes) {}

    bool value(size_t depth);
    size_t pos() const { return pos_; }
    const std::optional<Error>& error() const { return err_; }

private:
    // Keeps only the latest message; the position given is the marker of the value being read, not
    // the byte where reading stopped.
    bool fail_at(size_t at, std::string msg) {
        err_ = Error(fmt::format("msgpack: {} at byte {}", msg, at));
        return false;
    }
    size_t left() const { return n_ - pos_; }
    bool need(size_t k, size_t at) {
        if (left() < k) return fail_at(at, "unexpected end of input");
        return true;
    }
    // No bounds check: every caller calls need first.
    uint64_t take(int k) {
        uint64_t v = read_be(p_ + pos_, k);
        pos_ += size_t(k);
        return v;
    }
    // A value held in its marker alone: length 0, extent 1.
    bool leaf(Type t, size_t marker_at) {
        nodes_.push_back({t, 0, 1, uint32_t(marker_at)});
        return true;
    }
    // The fixed-width payload is only skipped here; as_* reads it later from the marker offset.
    bool scalar(Type t, size_t marker_at, int payload) {
        if (!need(size_t(payload), marker_at)) return false;
        pos_ += size_t(payload);
        return leaf(t, marker_at);
    }
    bool bytes(Type t, size_t marker_at, uint64_t len) {
        // Checked before narrowing to 32 bits; since parse refuses input over 4 GiB, a length that
        // fits in what is left also fits.
        if (len > left()) {
            return fail_at(marker_at,
                           fmt::format("{} of {} bytes exceeds the {} bytes left", type_name(t), len, left()));
        }
        nodes_.push_back({t, uint32_t(len), 1, uint32_t(marker_at)});
        pos_ += size_t(len);
        return true;
    }
    bool container(Type t, size_t marker_at, uint64_t count, size_t depth);

    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
    const ReadOptions& opts_;
    std::vector<Document::Node>& nodes_;
    std::optional<Error> err_;
};

bool Parser::container(Type t, size_t marker_at, uint64_t count, size_t depth) {
    // max_depth counts container levels: with 1, a top-level array at depth 0 passes (0 + 1 > 1 is
    // false) but an array inside it fails (2 > 1).
    if (depth + 1 > opts_.max_depth) return fail_at(marker_at, fmt::format("nesting deeper than {}", opts_.max_depth));
    // Every item takes at least one byte; checked before a single node is added for them.
    const uint64_t per = t == Type::Map ? 2 : 1;
    // Dividing rather than multiplying keeps the bound exact, e.g. a map of 3 entries with 5 bytes
    // left fails because 5 / 2 = 2 < 3.
    if (count > left() / per) {
        return fail_at(marker_at, fmt::format("{} of {} {} exceeds the {} bytes left", type_name(t), count,
                                              t == Type::Map ? "entries" : "items", left()));
    }
    // An index, not a reference: the children's push_back may reallocate the list.
    const size_t self = nodes_.size();
    nodes_.push_back({t, uint32_t(count), 1, uint32_t(marker_at)});
    // A map's children alternate key and value, hence count * 2 values.
    for (uint64_t i = 0; i < count * per; ++i) {
        if (!value(depth + 1)) return false;
    }
    // Includes the node itself, e.g. an array of two small integers gets extent 3.
    nodes_[self].extent = uint32_t(nodes_.size() - self);
    return true;
}

bool Parser::value(size_t depth) {
    const size_t at = pos_;
    if (!need(1, at)) return false;
    const uint8_t m = p_[pos_++];
    // The ranges are tested in this order so each comparison only needs one bound: up to 0x7f and
    // from 0xe0 are single-byte integers, and the gap between holds the small maps, arrays and
    // strings, their count or length in the low bits.
    if (m <= 0x7f) return leaf(Type::UInt, at);
    if (m >= 0xe0) return leaf(Type::Int, at);
    if (m <= 0x8f) return container(Type::Map, at, m & 0x0f, depth);
    if (m <= 0x9f) return container(Type::Array, at, m & 0x0f, depth);
    if (m <= 0xbf) return bytes(Type::Str, at, m & 0x1f);
    switch (m) {
        case 0xc0: return leaf(Type::Nil, at);
        case 0xc2:
        // The value itself is not stored; as_bool reads the marker again.
        case 0xc3: return leaf(Type::Bool, at);
        case 0xca: return scalar(Type::Float, at, 4);
        case 0xcb: return scalar(Type::Float, at, 8);
        case 0xcc: return scalar(Type::UInt, at, 1);
        case 0xcd: return scalar(Type::UInt, at, 2);
        case 0xce: return scalar(Type::UInt, at, 4);
        case 0xcf: return scalar(Type::UInt, at, 8);
        case 0xd0: return scalar(Type::Int, at, 1);
        case 0xd1: return scalar(Type::Int, at, 2);
        case 0xd2: return scalar(Type::Int, at, 4);
        case 0xd3: return scalar(Type::Int, at, 8);
        case 0xc4:
        case 0xc5:
        case 0xc6:
        case 0xd9:
        case 0xda:
        case 0xdb: {
            const bool bin = m <= 0xc6;
            // Length width from the marker's distance to the first of its kind, e.g. 0xc5 gives 1
            // << 1 = 2 length bytes.
            const int k = 1 << (bin ? m - 0xc4 : m - 0xd9);
            if (!need(size_t(k), at)) return false;
            return bytes(bin ? Type::Bin : Type::Str, at, take(k));
        }
        case 0xdc:
        case 0xdd:
        case 0xde:
        case 0xdf: {
            const bool map = m >= 0xde;
            // The odd markers carry a 4-byte count, the even ones a 2-byte count.
            const int k = (m & 1) ? 4 : 2;
            if (!need(size_t(k), at)) return false;
            return container(map ? Type::Map : Type::Array, at, take(k), depth);
        }
        case 0xc1: return fail_at(at, "reserved marker 0xc1");
        default:  // 0xc7..0xc9, 0xd4..0xd8
            return fail_at(at, "extension values are not accepted");
    }
}

Result<Document> Document::parse(std::span<const uint8_t> bytes, ReadOptions opts) {
    // Node offsets and counts are 32-bit.
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) return fail("msgpack: input larger than 4 GiB");
    Document d;
    Parser p(bytes, opts, d.nodes_);
    if (!p.value(0)) return fail(*p.error());
    if (!opts.allow_trailing && p.pos() != bytes.size()) {
        return fail(fmt::format("msgpack: {} trailing bytes after the value", bytes.size() - p.pos()));
    }
    // Only the consumed prefix is kept, so with allow_trailing the bytes after the value are
    // dropped; node offsets count from the start and stay valid.
    d.bytes_.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(p.pos()));
    // The node list grew by push_back; its spare capacity is released before the document is
    // returned.
    d.nodes_.shrink_to_fit();
    return d;
}

Result<Document> Document::parse(std::string_view bytes, ReadOptions opts) {
    return parse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), opts);
}

// ------------------------------------------------------------------ values

Type Value::type() const { return doc_->nodes_[idx_].type; }

size_t Value::offset() const { return doc_->nodes_[idx_].offset; }

bool Value::as_bool() const { return doc_->bytes_[doc_->nodes_[idx_].offset] == 0xc3; }

uint64_t Value::as_uint() const {
    const uint8_t* p = doc_->bytes_.data() + doc_->nodes_[idx_].offset;
    // Meant for UInt nodes only; the length-field width follows from the marker, e.g. 0xce gives 1
    // << 2 = 4 bytes.
    if (*p <= 0x7f) return *p;
    return read_be(p + 1, 1 << (*p - 0xcc));
}

int64_t Value::as_int() const {
    const uint8_t* p = doc_->bytes_.data() + doc_->nodes_[idx_].offset;
    // The marker is the value's own two's-complement byte, e.g. 0xff gives -1.
    if (*p >= 0xe0) return int64_t(int8_t(*p));
    const int k = 1 << (*p - 0xd0);
    const uint64_t raw = read_be(p + 1, k);
    // Narrowing to the signed type of the same width brings back the sign, e.g. two bytes 0xfffe
    // give -2.
    switch (k) {
        case 1: return int8_t(raw);
        case 2: return int16_t(raw);
        case 4: return int32_t(raw);
        default: return std::bit_cast<int64_t>(raw);
    }
}

double Value::as_float() const {
    const uint8_t* p = doc_->bytes_.data() + doc_->nodes_[idx_].offset;
    // A 4-byte float is widened to double; other float nodes hold 8 bytes.
    if (*p == 0xca) return double(std::bit_cast<float>(uint32_t(read_be(p + 1, 4))));
    return std::bit_cast<double>(read_be(p + 1, 8));
}

std::string_view Value::as_bytes() const {
    const auto& n = doc_->nodes_[idx_];
    // Skips marker and length field; the length comes from the node, not from re-reading the
    // bytes.
    return {reinterpret_cast<const char*>(doc_->bytes_.data()) + n.offset + payload_offset(doc_->bytes_[n.offset]),
            n.length};
}

// Accepts non-negative integers of either kind; on false, out is left as it was.
bool Value::to_u64(uint64_t& out) const {
    switch (type()) {
        case Type::UInt: out = as_uint(); return true;
        case Type::Int: {
            const int64_t v = as_int();
            if (v < 0) return false;
            out = uint64_t(v);
            return true;
        }
        default: return false;
    }
}

// Scalars report 0; for maps this is the entry count, not the number of child nodes.
size_t Value::size() const {
    const auto& n = doc_->nodes_[idx_];
    switch (n.type) {
        case Type::Str:
        case Type::Bin:
        case Type::Array:
        case Type::Map: return n.length;
        default: return 0;
    }
}

std::string Value::describe() const {
    switch (type()) {
        case Type::Nil: return "nil";
        case Type::Bool: return fmt::format("boolean `{}`", as_bool());
        case Type::UInt: return fmt::format("integer `{}`", as_uint());
        case Type::Int: return fmt::format("integer `{}`", as_int());
        case Type::Float: return fmt::format("float `{}`", as_float());
        case Type::Str: return "string " + quoted(as_bytes());
        case Type::Bin: return fmt::format("byte array of {} bytes", size());
        case Type::Array: return fmt::format("array of {} items", size());
        case Type::Map: return fmt::format("map of {} entries", size());
    }
    return "value";
}

// Adding the current child's extent jumps over its whole subtree to the next sibling.
Value::ItemIterator& Value::ItemIterator::operator++() {
    idx_ += doc_->nodes_[idx_].extent;
    --left_;
    return *this;
}

std::pair<Value, Value> Value::EntryIterator::operator*() const {
    // The value node begins right after the key's subtree.
    return {Value(doc_, idx_), Value(doc_, idx_ + doc_->nodes_[idx_].extent)};
}

Value::EntryIterator& Value::EntryIterator::operator++() {
    idx_ += doc_->nodes_[idx_].extent;
    idx_ += doc_->nodes_[idx_].extent;
    --left_;
    return *this;
}

Value::Range<Value::ItemIterator> Value::items() const {
    const auto& n = doc_->nodes_[idx_];
    // Anything but an array gives a count of 0, so the range is empty.
    const uint32_t count = n.type == Type::Array ? n.length : 0;
    return {ItemIterator(doc_, idx_ + 1, count), ItemIterator(doc_, 0, 0)};
}

Value::Range<Value::EntryIterator> Value::entries() const {
    const auto& n = doc_->nodes_[idx_];
    const uint32_t count = n.type == Type::Map ? n.length : 0;
    return {EntryIterator(doc_, idx_ + 1, count), EntryIterator(doc_, 0, 0)};
}

// ------------------------------------------------------------------ writer

void Writer::be(uint64_t v, int n) {
    // The low n bytes of v, most significant first.
    for (int i = n - 1; i >= 0; --i) byte(uint8_t(v >> (8 * i)));
}

// A fix_base of 0 means the kind has no one-byte form, and an m8 of 0 that it has no 8-bit length
// form; a size beyond 32 bits clears ok_ for good and writes nothing.
bool Writer::header(size_t n, uint8_t fix_base, size_t fix_max, uint8_t m8, uint8_t m16, uint8_t m32) {
    if (!ok_) return false;
    if (n > std::numeric_limits<uint32_t>::max()) {
        ok_ = false;
        return false;
    }
    if (fix_base != 0 && n <= fix_max) {
        // Size in the marker's low bits, e.g. a 5-byte string gives 0xa5.
        byte(uint8_t(fix_base | n));
    } else if (m8 != 0 && n <= 0xff) {
        byte(m8);
        be(n, 1);
    } else if (n <= 0xffff) {
        byte(m16);
        be(n, 2);
    } else {
        byte(m32);
        be(n, 4);
    }
    return true;
}

Writer& Writer::write_nil() {
    if (ok_) byte(0xc0);
    return *this;
}

Writer& Writer::write_bool(bool v) {
    if (ok_) byte(v ? 0xc3 : 0xc2);
    return *this;
}

Writer& Writer::write_uint(uint64_t v) {
    if (!ok_) return *this;
    // The shortest form that holds v, e.g. 200 becomes 0xcc followed by 0xc8.
    if (v <= 0x7f) {
        byte(uint8_t(v));
    } else if (v <= 0xff) {
        byte(0xcc);
        be(v, 1);
    } else if (v <= 0xffff) {
        byte(0xcd);
        be(v, 2);
    } else if (v <= 0xffffffffu) {
        byte(0xce);
        be(v, 4);
    } else {
        byte(0xcf);
        be(v, 8);
    }
    return *this;
}

Writer& Writer::write_int(int64_t v) {
    if (v >= 0) return write_uint(uint64_t(v));
    if (!ok_) return *this;
    // Down to -32 a negative number is its own marker byte, e.g. -1 is written as 0xff.
    if (v >= -32) {
        byte(uint8_t(int8_t(v)));
    } else if (v >= std::numeric_limits<int8_t>::min()) {
        byte(0xd0);
        // The low bytes of the two's-complement value, e.g. -100 becomes 0xd0 then 0x9c.
        be(uint64_t(v), 1);
    } else if (v >= std::numeric_limits<int16_t>::min()) {
        byte(0xd1);
        be(uint64_t(v), 2);
    } else if (v >= std::numeric_limits<int32_t>::min()) {
        byte(0xd2);
        be(uint64_t(v), 4);
    } else {
        byte(0xd3);
        be(uint64_t(v), 8);
    }
    return *this;
}

Writer& Writer::write_float(double v) {
    if (!ok_) return *this;
    // Always the 8-byte form, even when the value would fit in a 4-byte float.
    byte(0xcb);
    be(std::bit_cast<uint64_t>(v), 8);
    return *this;
}

Writer& Writer::write_str(std::string_view v) {
    // The payload is appended only after a header was written, so a refused string leaves nothing
    // behind.
    if (header(v.size(), 0xa0, 31, 0xd9, 0xda, 0xdb)) out_.insert(out_.end(), v.begin(), v.end());
    return *this;
}

Writer& Writer::write_bin(std::span<const uint8_t> v) {
    if (header(v.size(), 0, 0, 0xc4, 0xc5, 0xc6)) out_.insert(out_.end(), v.begin(), v.end());
    return *this;
}

Writer& Writer::write_bin(std::string_view v) {
    return write_bin(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(v.data()), v.size()));
}

Writer& Writer::write_array_header(size_t count) {
    // Arrays have no 8-bit count form, so 16 items go straight to the 2-byte form; the caller then
    // writes that many values.
    header(count, 0x90, 15, 0, 0xdc, 0xdd);
    return *this;
}

Writer& Writer::write_map_header(size_t count) {
    header(count, 0x80, 15, 0, 0xde, 0xdf);
    return *this;
}

}  // namespace corvane::msgpack
