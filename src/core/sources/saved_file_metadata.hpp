#pragma once
// Stored forms of the column, separator and search records in MessagePack, and the metadata header
// of a saved log file.
//
// The writers produce one fixed form: every record an array of its fields in declaration order,
// enumeration values by variant name (`Custom` as a one-entry map to its name), UUIDs as 16-byte
// byte arrays, colours as four unsigned integers, absent optional fields as nil. The readers also
// accept the other forms such files are found in: records as maps keyed by field name or position,
// enumerations by position or as one-entry maps, texts as byte arrays, and so on. Files come from
// anywhere, so a reader fails as a whole on anything else.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/column_model.hpp"
#include "core/base/error.hpp"
#include "core/text/msgpack.hpp"
#include "core/model/search.hpp"
#include "core/model/separator.hpp"

namespace corvane::saved_file_metadata {

// First and third line of a saved log file; the second holds the base64 of the encoded metadata.
inline constexpr std::string_view kHeaderMarker = "# CORVANE_METADATA_V1";
inline constexpr std::string_view kEndMarker = "# END_METADATA";

// Metadata larger than this is refused before it is decoded. Real headers hold a few columns and
// searches and the bookmarks; 8 MiB leaves room for about a million bookmarks.
inline constexpr size_t kMaxMetadataBytes = size_t(8) << 20;
inline constexpr size_t kMaxHeaderTextBytes = (kMaxMetadataBytes + 2) / 3 * 4;

// ------------------------------------------------------------------ writing

void write(msgpack::Writer& w, const LogColumn& c);
void write(msgpack::Writer& w, SeparatorType t);
void write(msgpack::Writer& w, const ColumnSeparatorConfig& c);
void write(msgpack::Writer& w, const SavedSearch& s);
void write(msgpack::Writer& w, const SavedColumnMetadata& c);
void write(msgpack::Writer& w, const LogFileMetadata& m);

// The MessagePack bytes of the metadata; fails only for sizes the format cannot hold.
Result<std::vector<uint8_t>> encode(const LogFileMetadata& m);
// The header's middle line (base64, no line break). On failure the saver leaves the line out.
Result<std::string> encode_header_line(const LogFileMetadata& m);

// ------------------------------------------------------------------ reading

Result<LogColumn> read_log_column(msgpack::Value v);
Result<SeparatorType> read_separator_type(msgpack::Value v);
Result<ColumnSeparatorConfig> read_column_separator(msgpack::Value v);
Result<SavedSearch> read_saved_search(msgpack::Value v);
Result<SavedColumnMetadata> read_saved_column(msgpack::Value v);
Result<LogFileMetadata> read_log_file_metadata(msgpack::Value v);

// The metadata decoder: one LogFileMetadata from the start of `bytes`. Bytes after the record are
// ignored; nesting is capped at msgpack::kMaxDepth.
Result<LogFileMetadata> decode(std::span<const uint8_t> bytes);
Result<LogFileMetadata> decode(std::string_view bytes);

// Why a header did not decode. The file reader logs `warning()` and reads the file as plain lines.
struct HeaderError {
    enum class Stage : uint8_t { Base64, Metadata };
    Stage stage = Stage::Base64;
    Error cause;

    // "Failed to decode base64 metadata" or "Failed to deserialize bincode metadata".
    std::string_view warning() const;
};

// The text between the two marker lines (several lines joined by '\n'): white space at both ends
// is removed, the rest decoded as strict standard base64 and then as the metadata.
std::expected<LogFileMetadata, HeaderError> decode_header_text(std::string_view text);

}  // namespace corvane::saved_file_metadata
