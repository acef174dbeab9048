#pragma once
// A small MessagePack reader and writer, enough for the records kept in saved log files.
//
// The reader takes untrusted bytes: every declared length (string, byte array, array count, map
// count) is checked against the bytes that remain before anything is reserved, nesting is capped,
// and extension values are refused. It parses into a compact tree that refers to its own copy of
// the bytes (16 bytes per value), so hostile input cannot blow memory up beyond a small factor of
// its size.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"

namespace corvane::msgpack {

// Records stored by this program nest four levels deep; anything near the cap is hostile.
inline constexpr size_t kMaxDepth = 128;

// UInt: positive fixint and uint 8..64. Int: negative fixint and int 8..64, whatever the value's sign,
// because some readers accept an unsigned encoding only.
enum class Type : uint8_t { Nil, Bool, UInt, Int, Float, Str, Bin, Array, Map };

std::string_view type_name(Type t);

struct ReadOptions {
    size_t max_depth = kMaxDepth;  // arrays and maps, the outermost one counting as level 1
    // false: bytes after the first value are an error. true: they are ignored and not kept.
    bool allow_trailing = false;
};

class Document;

// A view of one value inside a Document. Valid while the Document lives and stays where it is.
class Value {
public:
    Type type() const;
    bool is_nil() const { return type() == Type::Nil; }
    bool is_integer() const { return type() == Type::UInt || type() == Type::Int; }

    // Each accessor requires the matching type.
    bool as_bool() const;
    uint64_t as_uint() const;
    int64_t as_int() const;
    double as_float() const;            // float 32 widened
    std::string_view as_bytes() const;  // Str or Bin, as raw bytes
    // Any integer encoding, when the value is not negative.
    bool to_u64(uint64_t& out) const;

    // Str/Bin: bytes; Array: items; Map: entries; otherwise 0.
    size_t size() const;
    // Offset of the value's first byte in the parsed input, for error texts.
    size_t offset() const;
    // Short description for error texts: "integer `5`", "string \"abc\"", "map", ...
    std::string describe() const;

    class ItemIterator {
    public:
        Value operator*() const { return Value(doc_, idx_); }
        ItemIterator& operator++();
        bool operator==(const ItemIterator& o) const { return left_ == o.left_; }

    private:
        friend class Value;
        ItemIterator(const Document* d, uint32_t idx, uint32_t left) : doc_(d), idx_(idx), left_(left) {}
        const Document* doc_;
        uint32_t idx_;
        uint32_t left_;
    };
    class EntryIterator {
    public:
        std::pair<Value, Value> operator*() const;
        EntryIterator& operator++();
        bool operator==(const EntryIterator& o) const { return left_ == o.left_; }

    private:
        friend class Value;
        EntryIterator(const Document* d, uint32_t idx, uint32_t left) : doc_(d), idx_(idx), left_(left) {}
        const Document* doc_;
        uint32_t idx_;
        uint32_t left_;
    };
    template <class It>
    struct Range {
        It b, e;
        It begin() const { return b; }
        It end() const { return e; }
    };
    // Items of an Array (empty range for any other type).
    Range<ItemIterator> items() const;
    // Key/value pairs of a Map in stored order (empty range for any other type).
    Range<EntryIterator> entries() const;

private:
    friend class Document;
    Value(const Document* d, uint32_t idx) : doc_(d), idx_(idx) {}
    const Document* doc_;
    uint32_t idx_;
};

class Document {
public:
    // Parses one value from the start of `bytes`, keeping a copy of the bytes it used.
    static Result<Document> parse(std::span<const uint8_t> bytes, ReadOptions opts = {});
    static Result<Document> parse(std::string_view bytes, ReadOptions opts = {});

    Value root() const { return Value(this, 0); }
    // Bytes taken by the value (less than the input when trailing bytes were allowed).
    size_t consumed() const { return bytes_.size(); }

private:
    friend class Value;
    friend class Parser;
    struct Node {
        Type type;
        uint32_t length;  // Str/Bin byte count, Array item count, Map entry count
        uint32_t extent;  // nodes in this subtree, itself included: the step to the next sibling
        uint32_t offset;  // the marker byte; scalars are decoded from there when asked for
    };
    std::vector<uint8_t> bytes_;
    std::vector<Node> nodes_;
};

// Writes values in their shortest encoding. A string, byte array, array or map longer than the
// format allows (2^32 - 1) makes the writer fail; it then ignores further writes.
class Writer {
public:
    Writer& write_nil();
    Writer& write_bool(bool v);
    Writer& write_uint(uint64_t v);
    Writer& write_int(int64_t v);  // non-negative values use the unsigned forms
    Writer& write_float(double v);
    Writer& write_str(std::string_view v);
    Writer& write_bin(std::span<const uint8_t> v);
    Writer& write_bin(std::string_view v);
    Writer& write_array_header(size_t count);
    Writer& write_map_header(size_t count);

    bool ok() const { return ok_; }
    const std::vector<uint8_t>& bytes() const { return out_; }
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    void byte(uint8_t b) { out_.push_back(b); }
    void be(uint64_t v, int n);
    // fix_base 0: the type has no fix form. m8 0: no 8-bit length form.
    bool header(size_t n, uint8_t fix_base, size_t fix_max, uint8_t m8, uint8_t m16, uint8_t m32);
    std::vector<uint8_t> out_;
    bool ok_ = true;
};

}  // namespace corvane::msgpack
