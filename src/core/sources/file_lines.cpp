#include "core/sources/file_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <utility>

#include "core/base/logging.hpp"
#include "core/sources/saved_file_metadata.hpp"
#include "core/text/saved_data_line.hpp"
#include "core/text/utf8.hpp"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;
namespace sfm = saved_file_metadata;
namespace sdl = saved_data_line;

// Messages handed to the queue at once; also sent at the end of every block read.
constexpr size_t kBatch = 1024;
// Timestamps that do not parse are logged this often per file, then only counted.
constexpr int kTimestampWarnings = 10;
// A header is given up once its text grows past what the decoder would accept anyway (blank
// lines and blanks around the base64 are allowed some room).
constexpr size_t kMaxHeaderCollect = sfm::kMaxHeaderTextBytes + 4096;

// A saved file's data line holds a received line and a value per column, each at most as long as
// a received line once repaired or escaped (invalid bytes became three-byte replacement
// characters; escaping at most doubles a value): up to three times the line limit per column, and
// once more for the separators. However many columns the header names, the limit stays at most
// this many times the line limit.
constexpr size_t kMaxSavedLineFactor = 64;

size_t saved_line_limit(size_t max_line, size_t columns) {
    return max_line * std::min(3 * columns + 1, kMaxSavedLineFactor);
}

// Whether the bytes are not UTF-8 and must be repaired (ill-formed bytes become U+FFFD).
bool needs_repair(std::string_view bytes) {
    const size_t i = utf8::ascii_prefix(bytes);
    return i != bytes.size() && !utf8::is_valid(bytes.substr(i));
}

std::string facet_listing(const std::set<std::string>& names) {
    std::string out = "{";
    bool first = true;
    for (const auto& n : names) {
        if (!first) out += ", ";
        first = false;
        out += fmt::format("\"{}\"", n);
    }
    out += "}";
    return out;
}

}  // namespace

FileLines::FileLines(const ColumnSeparatorConfig& separator, const FileStreamOptions& options, Sender<WorkerMsg> tx,
                     std::shared_ptr<SharedSearchSvc> svc, PromiseSender<FileHeader> header_tx)
    : sep_(separator.as_string()),
      opt_(options),
      tx_(std::move(tx)),
      svc_(std::move(svc)),
      header_tx_(std::move(header_tx)),
      max_line_(options.max_line_bytes) {}

FileLines::~FileLines() {
    if (buf_) buf_->account();
    batch_.clear();
}

void FileLines::use(LineBuffer& buf, std::optional<uint64_t>& provisional) {
    if (buf_ != &buf) {
        // The references taken from the old buffer count in it before it may be let go.
        if (buf_) buf_->account();
        buf_ = &buf;
    }
    provisional_line_ = &provisional;
}

void FileLines::forget(LineBuffer& buf) {
    if (buf_ != &buf) return;
    buf.account();
    buf_ = nullptr;
    provisional_line_ = &own_provisional_;
}

void FileLines::handle(const Piece& p, bool provisional) {
    std::optional<uint64_t>& shown = *provisional_line_;
    // Only the last line queued can be replaced: when a line of another file came after it, the
    // whole line comes as a line of its own.
    replacing_ = p.replaces && shown.has_value() && *shown + 1 == lines_queued_;
    shown.reset();
    const uint64_t before = lines_queued_;
    handle_piece(p);
    replacing_ = false;
    if (provisional && lines_queued_ != before) shown = lines_queued_ - 1;
}

bool FileLines::tail_is_data(std::string_view tail) const {
    return phase_ == Phase::Data ||
           ((phase_ == Phase::First || phase_ == Phase::Restart) && !tail.starts_with(sfm::kHeaderMarker));
}

void FileLines::settle_phase() {
    switch (phase_) {
        case Phase::First:
            // An empty file: whatever comes later are data lines.
            send_header({});
            phase_ = Phase::Data;
            break;
        case Phase::Header: finish_header(); break;
        case Phase::SkipHeader:
        case Phase::Restart: phase_ = Phase::Data; break;
        case Phase::Data: break;
    }
}

void FileLines::started_over(bool joined) {
    settle_phase();
    drop_rest_ = false;
    if (!joined) {
        provisional_line_->reset();
        phase_ = Phase::Restart;
    }
}

void FileLines::send_header(FileHeader h) { (void)header_tx_.deliver(std::move(h)); }

void FileLines::handle_piece(const Piece& p) {
    if (p.continuation && drop_rest_) return;
    drop_rest_ = false;
    switch (phase_) {
        case Phase::First:
            if (!p.continuation && p.text.starts_with(sfm::kHeaderMarker)) {
                phase_ = Phase::Header;
                escaped_ = sdl::marks_escaped(p.text, sfm::kHeaderMarker);
                drop_rest_ = true;
                return;
            }
            phase_ = Phase::Data;
            send_header({});
            if (!p.text.empty()) queue_bytes(p.text, {}, std::nullopt);
            return;
        case Phase::Header:
            if (!p.continuation && p.text.starts_with(sfm::kEndMarker)) {
                finish_header();
                drop_rest_ = true;
                return;
            }
            collect_header(p);
            return;
        case Phase::SkipHeader:
            if (!p.continuation && p.text.starts_with(sfm::kEndMarker)) {
                phase_ = Phase::Data;
                drop_rest_ = true;
            }
            return;
        case Phase::Restart:
            if (!p.continuation && p.text.starts_with(sfm::kHeaderMarker)) {
                LOG_INFO("Skipping the header of the rewritten file");
                // The columns stay; how the new lines are written is the new header's.
                escaped_ = sdl::marks_escaped(p.text, sfm::kHeaderMarker);
                phase_ = Phase::SkipHeader;
                drop_rest_ = true;
                return;
            }
            phase_ = Phase::Data;
            data_line(p);
            return;
        case Phase::Data: data_line(p); return;
    }
}

void FileLines::collect_header(const Piece& p) {
    if (header_overflow_) return;
    const bool newline = !p.continuation && header_lines_ > 0;
    if (!p.continuation) ++header_lines_;
    if (header_text_.size() + p.text.size() + 1 > kMaxHeaderCollect) {
        header_overflow_ = true;
        std::string().swap(header_text_);
        return;
    }
    if (newline) header_text_ += '\n';
    header_text_.append(p.text);
}

void FileLines::finish_header() {
    phase_ = Phase::Data;
    std::string text = std::exchange(header_text_, {});
    if (header_overflow_) {
        LOG_WARN("Failed to decode base64 metadata: the metadata is larger than {} bytes; reading the file as "
                 "plain lines",
                 sfm::kMaxHeaderTextBytes);
        send_header({});
        return;
    }
    auto m = sfm::decode_header_text(text);
    if (!m) {
        LOG_WARN("{}: {}; reading the file as plain lines", m.error().warning(), m.error().cause.message);
        send_header({});
        return;
    }
    if (m->columns.empty()) {
        // No column to put a line's text in: every line would arrive empty.
        LOG_WARN("The saved file names no columns; reading the file as plain lines");
        send_header({});
        return;
    }
    columns_ = std::move(m->columns);
    max_line_ = saved_line_limit(opt_.max_line_bytes, columns_->size());
    if (buf_) buf_->set_max_line(max_line_);
    has_extracted_ = std::any_of(columns_->begin(), columns_->end(), [](const SavedColumnMetadata& c) {
        return c.ty.is_custom() && c.is_extracted;
    });
    if (has_extracted_) {
        // The names of the extracted values, once for the file; a name saved twice keeps its last value.
        std::vector<std::string> names;
        extracted_slot_.clear();
        for (const auto& c : *columns_) {
            uint32_t slot = UINT32_MAX;
            if (c.ty.is_custom() && c.is_extracted) {
                auto it = std::find(names.begin(), names.end(), c.ty.name);
                slot = uint32_t(it - names.begin());
                if (it == names.end()) names.push_back(c.ty.name);
            }
            extracted_slot_.push_back(slot);
        }
        extracted_names_ = ColumnNamesRef(new ColumnNames(std::move(names)));
        shapes_ = std::make_unique<ShapeCache>();
    }
    if (m->column_separator) sep_ = m->column_separator->as_string();
    only_content_ = columns_->size() == 1 && (*columns_)[0].ty.kind == LogColumn::Kind::Content;

    std::set<std::string> facets;
    for (const auto& c : *columns_) {
        if (c.ty.is_custom() && c.is_facet) facets.insert(c.ty.name);
    }
    if (!facets.empty()) {
        LOG_INFO("Initializing facets for columns: {}", facet_listing(facets));
        if (auto r = tx_.send(WorkerMsg::initialize_facets(std::move(facets)), stop_); !r) {
            LOG_ERROR("Could not send InitializeFacets: {}", r.error().message);
        }
    }
    if (m->searches && !m->searches->empty()) restore_searches(*m->searches);
    send_header(FileHeader{columns_, std::move(m->bookmarks)});
}

// The file's searches take the place of the tab's starting ones before any line is queued.
void FileLines::restore_searches(const std::vector<SavedSearch>& saved) {
    LOG_INFO("Restoring {} searches from saved log file", saved.size());
    TabSender sender;
    {
        auto svc = svc_->write();
        svc->drop_all_searches();
        sender = svc->sender();
    }
    for (const auto& s : saved) {
        if (auto r = sender.add_search(Search::from(s)); !r) LOG_ERROR("Failed to add saved search: {}", r.error().message);
    }
}

void FileLines::data_line(const Piece& p) {
    if (p.continuation) {
        // The rest of a cut line, right behind its start.
        queue_bytes(p.text, {}, columns_ ? last_line_ts_ : std::nullopt);
        return;
    }
    if (eof_seen_ && p.text.empty()) return;
    if (!columns_) {
        queue_bytes(p.text, {}, std::nullopt);
        return;
    }
    if (only_content_ && !escaped_) {
        last_line_ts_.reset();
        queue_bytes(p.text, {}, std::nullopt);
        return;
    }
    if (!needs_repair(p.text)) {
        map_columns(p.text, true);
        return;
    }
    const std::string text = utf8::repair(p.text);
    map_columns(text, false);
}

// Queues a line as read: left in its block when it is UTF-8, else repaired.
void FileLines::queue_bytes(std::string_view bytes, FieldsRef extras, std::optional<Timestamp> ts) {
    if (needs_repair(bytes)) {
        queue(WorkerMsg::log_line(utf8::repair(bytes), std::move(extras), ts));
    } else {
        queue(buf_->line_message(bytes, std::move(extras), ts));
    }
}

// Splits a saved data line into its saved columns and queues it. `in_block`: the line is a
// piece of the read block (else a repaired copy).
void FileLines::map_columns(std::string_view line, bool in_block) {
    std::string_view content;
    std::string unescaped_content;
    bool content_unescaped = false;
    std::optional<Timestamp> ts;
    Json extras;
    Json came_with;  // the values of the columns that are not extracted, when some are
    bool any_extracted = false;
    if (has_extracted_) {
        values_.assign(extracted_names_->list.size(), ExtractedValue{});
        texts_.clear();
    }
    sdl::Splitter parts(line, sep_, escaped_);
    const size_t n = columns_->size();
    for (size_t i = 0; i < n; ++i) {
        std::string_view part;
        size_t start = 0;
        if (!parts.next(part, start)) break;
        const LogColumn& ty = (*columns_)[i].ty;
        switch (ty.kind) {
            case LogColumn::Kind::Timestamp: {
                if (part.empty()) break;  // what the writer leaves for a line without timestamp
                std::string text;
                if (escaped_ && part.find('\\') != std::string_view::npos) {
                    text = sdl::unescape(part);
                    part = text;
                }
                if (auto t = file_log_stream::parse_saved_timestamp(part)) {
                    ts = t;
                } else {
                    warn_timestamp(part);
                }
                break;
            }
            case LogColumn::Kind::Content:
                // The last column keeps the separators inside the content.
                content = i + 1 == n ? line.substr(start) : part;
                content_unescaped = escaped_ && content.find('\\') != std::string_view::npos;
                if (content_unescaped) unescaped_content = sdl::unescape(content);
                break;
            case LogColumn::Kind::Custom:
                // Empty: no value; an escaped "\e": an empty one.
                if (!part.empty()) {
                    std::string value = escaped_ ? sdl::unescape(part) : std::string(part);
                    if (has_extracted_ && extracted_slot_[i] != UINT32_MAX) {
                        // Kept as a text of the line's record (the content does not hold it).
                        values_[extracted_slot_[i]] = {ExtractedValue::Text, uint32_t(texts_.size()),
                                                       uint32_t(value.size())};
                        texts_ += value;
                        any_extracted = true;
                    } else if (has_extracted_) {
                        if (!came_with.is_object()) came_with = Json::object();
                        came_with[ty.name] = std::move(value);
                    } else {
                        if (!extras.is_object()) extras = Json::object();
                        extras[ty.name] = std::move(value);
                    }
                }
                break;
            case LogColumn::Kind::Line:
            case LogColumn::Kind::Matches:
            case LogColumn::Kind::Actions: break;
        }
    }
    last_line_ts_ = ts;
    FieldsRef fields;
    if (any_extracted) {
        ShapeMemo shapes(shapes_.get());
        fields = FieldSet::make_extracted(came_with_set(std::move(came_with)), extracted_names_, values_, {}, texts_,
                                          &shapes);
    } else if (has_extracted_ && came_with.is_object()) {
        fields = FieldsRef(&came_with_set(std::move(came_with)));
    } else if (extras.is_object()) {
        fields = FieldSet::make(std::move(extras));
    }
    if (content_unescaped) {
        queue(WorkerMsg::log_line(std::move(unescaped_content), std::move(fields), ts));
    } else if (in_block) {
        queue(buf_->line_message(content, std::move(fields), ts));
    } else {
        queue(WorkerMsg::log_line(std::string(content), std::move(fields), ts));
    }
}

// The fields a data line came with beside its extracted values: shared with the lines before
// that came with the same (mostly those of one container).
const FieldSet& FileLines::came_with_set(Json value) {
    if (!value.is_object()) return *FieldSet::empty();
    if (!last_came_with_ || last_came_with_->value() != value) last_came_with_ = FieldSet::make(std::move(value));
    return *last_came_with_;
}

void FileLines::warn_timestamp(std::string_view part) {
    if (timestamp_warnings_ < kTimestampWarnings) {
        LOG_WARN("Failed to parse timestamp: {}", part.substr(0, utf8::boundary_at_or_before(part, 200)));
    } else if (timestamp_warnings_ == kTimestampWarnings) {
        LOG_WARN("Further timestamps of this file that do not parse are not logged");
    }
    ++timestamp_warnings_;
}

void FileLines::queue(WorkerMsg m) {
    if (std::exchange(replacing_, false)) batch_.push_back(WorkerMsg::replace_last(lines_queued_ - 1));
    ++lines_queued_;
    batch_.push_back(std::move(m));
    if (batch_.size() >= kBatch) flush();
}

bool FileLines::flush() {
    if (buf_) buf_->account();
    if (!ended_ && stop_.stop_requested()) ended_ = true;  // nothing more reaches a closed tab
    if (ended_) return false;
    if (batch_.empty()) return true;
    const auto t0 = Clock::now();
    auto r = tx_.send_batch(std::span<WorkerMsg>(batch_), stop_);
    waited_ += Clock::now() - t0;
    const size_t want = batch_.size();
    batch_.clear();
    if (!r) {
        // The tab was closed: its processing task may end before this task sees the stop.
        if (stop_.stop_requested()) {
            LOG_DEBUG("Could not send data: {}", r.error().message);
        } else {
            LOG_ERROR("Could not send data: {}", r.error().message);
        }
        ended_ = true;
        return false;
    }
    if (*r < want) {
        ended_ = true;
        return false;
    }
    return true;
}


}  // namespace corvane
