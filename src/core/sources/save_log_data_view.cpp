#include "core/sources/save_log_data_view.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/base/atomic_file.hpp"
#include "core/base/logging.hpp"
#include "core/text/saved_data_line.hpp"
#include "core/sources/saved_file_metadata.hpp"
#include "core/model/util.hpp"
#include "core/text/uuid.hpp"

namespace corvane {

namespace {

namespace sfm = saved_file_metadata;
namespace sdl = saved_data_line;

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// ------------------------------------------------------------------ running saves

// Counts the save threads, so that the process does not tear down the logger and the allocator's
// users under a thread that is still writing.
class SaveThreads {
public:
    ~SaveThreads() { wait(); }
    void started() {
        std::lock_guard l(mu_);
        ++running_;
    }
    void ended() {
        std::lock_guard l(mu_);
        --running_;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock l(mu_);
        cv_.wait(l, [this] { return running_ == 0; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    size_t running_ = 0;
};

SaveThreads& save_threads() {
    static SaveThreads threads;
    return threads;
}

// ------------------------------------------------------------------ the file

// The temporary file beside the target; removed unless it was renamed into place.
class PendingFile {
public:
    PendingFile(std::string target, std::string temp, int fd)
        : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
    PendingFile(PendingFile&& o) noexcept
        : target_(std::move(o.target_)), temp_(std::exchange(o.temp_, std::string())), fd_(std::exchange(o.fd_, -1)) {}
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    ~PendingFile() { discard(); }

    int fd() const { return fd_; }
    const std::string& target() const { return target_; }

    // Flushes the file to disk and puts it under the target name. It is renamed while still open,
    // and so held: no later save takes it for a leftover.
    Result<void> commit() {
        if (fd_ < 0) return fail("the file is closed");
        if (::fsync(fd_) != 0) return fail(fmt::format("cannot flush {}: {}", temp_, os_error(errno)));
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            return fail(fmt::format("cannot rename {} to {}: {}", temp_, target_, os_error(errno)));
        temp_.clear();
        ::close(std::exchange(fd_, -1));  // flushed already: the file is in place
        // The rename itself reaches the disk with its directory.
        const int dir = ::open(parent_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)::fsync(dir);
            ::close(dir);
        }
        return {};
    }

    void discard() {
        // Removed while still held.
        if (!temp_.empty()) ::unlink(std::exchange(temp_, std::string()).c_str());
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

    static std::string parent_of(const std::string& path) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) return ".";
        if (slash == 0) return "/";
        return path.substr(0, slash);
    }

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
};

// The temporary file of a save of "NAME" is ".NAME.", eight hexadecimal digits, ".saving" (NAME cut to
// 200 bytes, to leave room within a file name's limit).
constexpr size_t kTempNameBytes = 200;
constexpr size_t kTempTagLength = 8;
constexpr std::string_view kTempSuffix = ".saving";

std::string temp_base(const std::string& target) {
    std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    if (base.size() > kTempNameBytes) base.resize(kTempNameBytes);
    return base;
}

bool is_temp_of(std::string_view name, std::string_view base) {
    if (name.size() != 1 + base.size() + 1 + kTempTagLength + kTempSuffix.size()) return false;
    if (name[0] != '.' || name.substr(1, base.size()) != base || name[1 + base.size()] != '.') return false;
    if (!name.ends_with(kTempSuffix)) return false;
    for (const char c : name.substr(2 + base.size(), kTempTagLength))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Checks the chosen path and creates the temporary file beside it. The temporary file gets the
// mode of the file it replaces, or the usual mode of a new file.
Result<PendingFile> prepare(const std::string& chosen) {
    std::string target = chosen;
    struct stat st{};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Replace the file the link names, not the link.
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return fail(fmt::format("{}: {}", target, os_error(errno)));
    if (exists) {
        if (S_ISDIR(st.st_mode)) return fail(fmt::format("{}: {}", target, os_error(EISDIR)));
        if (!S_ISREG(st.st_mode)) return fail(fmt::format("{}: not a regular file", target));
        if (::access(target.c_str(), W_OK) != 0) return fail(fmt::format("{}: {}", target, os_error(errno)));
    }
    const std::string dir = PendingFile::parent_of(target);
    const std::string base = temp_base(target);
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temp =
            fmt::format("{}/.{}.{}{}", dir, base, Uuid::new_v4().to_string().substr(0, kTempTagLength), kTempSuffix);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(fmt::format("cannot create a file in {}: {}", dir, os_error(errno)));
        }
        // Held until it is renamed into place or removed: a save killed part way leaves it unheld,
        // for the next save of the file to remove.
        if (!hold_temporary(fd, temp)) {
            ::close(fd);
            continue;
        }
        // An existing file's mode as it was, without the process's mask.
        if (exists) (void)::fchmod(fd, mode);
        return PendingFile(target, temp, fd);
    }
    return fail(fmt::format("cannot create a file in {}: too many name clashes", dir));
}

// Collects pieces and hands them to the file in large writes. After the first failed write it
// takes nothing more: the file is discarded anyway.
class Output {
public:
    explicit Output(int fd) : fd_(fd) { buf_.reserve(kChunk + 4096); }

    std::string& buffer() { return buf_; }
    void maybe_flush() {
        if (buf_.size() >= kChunk) flush();
    }
    void flush() {
        if (!error_ && !buf_.empty()) {
            if (Result<void> r = save_log_data_view::write_data(fd_, buf_); !r) error_ = r.error().message;
        }
        buf_.clear();
    }
    bool failed() const { return error_.has_value(); }
    const std::optional<std::string>& error() const { return error_; }

private:
    static constexpr size_t kChunk = size_t(1) << 20;
    int fd_;
    std::string buf_;
    std::optional<std::string> error_;
};

// ------------------------------------------------------------------ the save thread

struct SaveJob {
    PendingFile file;
    std::vector<SavedColumnMetadata> columns;
    std::vector<LogDataPtr> bookmarks;
    std::vector<SavedSearch> searches;
    ColumnSeparatorConfig separator;
    std::string separator_text;
    SharedLineStore store;
    std::promise<SaveOutcome> done;
};

SaveOutcome write_file(SaveJob& job) {
    SaveOutcome out;
    out.path = job.file.target();
    Output o(job.file.fd());
    {
        // One hold for the count, the bookmarks' positions and the data lines: the positions are
        // those of the lines written, whatever arrived meanwhile.
        const auto all = job.store->read();
        const size_t n = all->size();
        std::vector<uint64_t> positions;
        for (const LogDataPtr& line : job.bookmarks) {
            const size_t i = line->index();
            if (i < n && (*all)[i].id() == line->id()) positions.push_back(i);
        }
        LOG_INFO("Saving {} lines to file {} with {} bookmarks", n, out.path, positions.size());
        if (positions.size() < job.bookmarks.size())
            LOG_INFO("{} bookmarked lines are no longer in the log and are not saved",
                     job.bookmarks.size() - positions.size());
        // The header says how the lines are written, so they are looked at first.
        save_log_data_view::mark_extracted(job.columns, all->all());
        bool escaped = false;
        for (size_t i = 0; i < n && !escaped; ++i)
            escaped = save_log_data_view::line_needs_escaping((*all)[i], job.columns, job.separator_text);
        if (escaped) LOG_INFO("Values hold line breaks or the separator: the data lines are escaped");

        LogFileMetadata m;
        m.columns = job.columns;
        if (!positions.empty()) m.bookmarks = positions;
        m.column_separator = job.separator;
        if (!job.searches.empty()) m.searches = job.searches;
        o.buffer() += save_log_data_view::header_text(m, escaped);
        out.bookmarks = positions.size();

        for (size_t i = 0; i < n && !o.failed(); ++i) {
            save_log_data_view::append_data_line(o.buffer(), (*all)[i], job.columns, job.separator_text, escaped);
            o.maybe_flush();
        }
        o.flush();
        out.lines = n;
    }
    if (o.failed()) {
        out.error = *o.error();
    } else if (Result<void> r = job.file.commit(); !r) {
        out.error = r.error().message;
    }
    if (out.error) {
        job.file.discard();
        out.lines = 0;
        LOG_ERROR("Failed to save to file {}: {}; nothing was written under that name", out.path, *out.error);
    } else {
        LOG_INFO("Done saving to file");
    }
    // What saves of this file that were killed part way left behind.
    const std::string base = temp_base(out.path);
    if (const size_t n = remove_leftover_temporaries(PendingFile::parent_of(out.path),
                                                     [&](std::string_view name) { return is_temp_of(name, base); }))
        LOG_INFO("Removed {} unfinished earlier saves of {}", n, out.path);
    return out;
}

void run(SaveJob job) {
    SaveOutcome outcome = write_file(job);
    job.done.set_value(std::move(outcome));
}

}  // namespace

// ------------------------------------------------------------------ pieces

namespace save_log_data_view {

std::vector<SavedColumnMetadata> saved_columns(const std::vector<ColumnDef>& columns) {
    std::vector<SavedColumnMetadata> out;
    bool content = false;
    for (const ColumnDef& c : columns) {
        switch (c.kind.kind) {
            case LogColumn::Kind::Content: content = true; [[fallthrough]];
            case LogColumn::Kind::Timestamp:
            case LogColumn::Kind::Custom: out.push_back(SavedColumnMetadata::from(c)); break;
            default: break;
        }
    }
    if (!content) out.push_back(SavedColumnMetadata::from(ColumnDef::content(false)));
    return out;
}

void mark_extracted(std::vector<SavedColumnMetadata>& columns, std::span<LogData* const> lines) {
    // Per custom column: 0 nothing seen yet, 1 only extracted values, 2 a value the line came with.
    std::vector<std::pair<SavedColumnMetadata*, int>> open;
    for (SavedColumnMetadata& c : columns) {
        c.is_extracted = false;
        if (c.ty.is_custom()) open.emplace_back(&c, 0);
    }
    const FieldSet* last = nullptr;
    size_t unsettled = open.size();  // columns without a value the line came with yet
    for (size_t i = 0; i < lines.size() && unsettled > 0; ++i) {
        const FieldsRef fields = lines[i]->custom_fields();
        if (fields.get() == last) continue;  // lines of one container share theirs
        last = fields.get();
        if (!fields->is_object()) continue;
        const FieldSet& came_with = fields->searched();
        for (auto& [c, seen] : open) {
            if (seen == 2) continue;
            if (came_with.has_field(c->ty.name)) {
                seen = 2;
                --unsettled;
            } else if (fields->has_field(c->ty.name)) {
                seen = 1;
            }
        }
    }
    for (auto& [c, seen] : open) c->is_extracted = seen == 1;
}

std::string header_text(const LogFileMetadata& metadata, bool escaped) {
    std::string out(sfm::kHeaderMarker);
    if (escaped) out.append(" ").append(sdl::kEscapedMark);
    out += '\n';
    if (Result<std::string> line = sfm::encode_header_line(metadata)) {
        out += *line;
        out += '\n';
    } else {
        LOG_ERROR("Could not encode the saved file's metadata: {}", line.error().message);
    }
    out += sfm::kEndMarker;
    out += '\n';
    return out;
}

namespace {

// Calls `f(column, value, present)` for each saved column of the line, in order; `value` is valid
// during the call only.
template <class F>
void for_each_value(const LogData& line, const std::vector<SavedColumnMetadata>& columns, F&& f) {
    std::string scratch;
    FieldsRef fields;  // taken at the first custom column
    for (const SavedColumnMetadata& c : columns) {
        switch (c.ty.kind) {
            case LogColumn::Kind::Timestamp:
                if (const std::optional<WideTime> ts = line.own_time()) {
                    scratch = util::timestamp_text(*ts);
                    f(c, std::string_view(scratch), true);
                } else {
                    f(c, std::string_view(), false);
                }
                break;
            case LogColumn::Kind::Content: f(c, line.raw_content(), true); break;
            case LogColumn::Kind::Custom:
                if (!fields) fields = line.custom_fields();
                if (const std::optional<std::string_view> v = fields->field_text(c.ty.name, line.content(), scratch)) {
                    f(c, *v, true);
                } else {
                    f(c, std::string_view(), false);
                }
                break;
            default: f(c, std::string_view(), false); break;
        }
    }
}

}  // namespace

bool line_needs_escaping(const LogData& line, const std::vector<SavedColumnMetadata>& columns,
                         std::string_view separator) {
    bool needs = false;
    size_t i = 0;
    for_each_value(line, columns, [&](const SavedColumnMetadata& c, std::string_view v, bool present) {
        const bool rest_of_line = ++i == columns.size() && c.ty.kind == LogColumn::Kind::Content;
        // Only an escaped file tells an empty custom value from a missing one.
        if (c.ty.is_custom() && present && v.empty()) needs = true;
        needs = needs || sdl::needs_escaping(v, separator, rest_of_line);
    });
    return needs;
}

void append_data_line(std::string& out, const LogData& line, const std::vector<SavedColumnMetadata>& columns,
                      std::string_view separator, bool escaped) {
    bool first = true;
    for_each_value(line, columns, [&](const SavedColumnMetadata& c, std::string_view v, bool present) {
        if (!first) out += separator;
        first = false;
        if (!escaped) {
            out += v;
        } else if (c.ty.is_custom() && present && v.empty()) {
            out += sdl::kEmptyValue;
        } else {
            sdl::append_escaped(out, v, separator);
        }
    });
    out += '\n';
}

Result<void> write_data(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::string reason = os_error(errno);
            LOG_ERROR("Failed to write data: {}", reason);
            return fail(reason);
        }
        bytes.remove_prefix(size_t(n));
    }
    return {};
}

void wait_for_saves() { save_threads().wait(); }

}  // namespace save_log_data_view

// ------------------------------------------------------------------ the operation

std::optional<std::shared_future<SaveOutcome>> SaveLogDataView::save(
    const std::optional<LogStreamData>& stream, const std::vector<ColumnDef>& columns, std::vector<LogDataPtr> bookmarks,
    const ColumnSeparatorConfig& separator, std::shared_ptr<SharedSearchSvc> search_svc) const {
    Result<std::optional<std::string>> chosen = choose_path();
    if (!chosen) {
        LOG_WARN("Cannot ask where to save: {}", chosen.error().message);
        return std::nullopt;
    }
    if (!*chosen) return std::nullopt;
    return save_to(**chosen, stream, columns, std::move(bookmarks), separator, std::move(search_svc));
}

Result<std::optional<std::string>> SaveLogDataView::choose_path() const {
    if (!ask_path) return std::optional<std::string>();
    return ask_path();
}

std::optional<std::shared_future<SaveOutcome>> SaveLogDataView::save_to(
    const std::string& chosen, const std::optional<LogStreamData>& stream, const std::vector<ColumnDef>& columns,
    std::vector<LogDataPtr> bookmarks, const ColumnSeparatorConfig& separator,
    std::shared_ptr<SharedSearchSvc> search_svc) const {
    if (chosen.empty()) return std::nullopt;
    LOG_INFO("save() called with {} columns and {} bookmarks", columns.size(), bookmarks.size());
    for (const ColumnDef& c : columns)
        LOG_INFO("  Column '{}': visible={}, is_facet={}", c.name, c.visible, c.facet);

    Result<PendingFile> file = prepare(chosen);
    if (!file) {
        LOG_ERROR("Failed to write file: {}", file.error().message);
        return std::nullopt;
    }
    if (!stream || !stream->all_lines) {
        // Nothing to save: the chosen file is left empty.
        if (Result<void> r = file->commit(); !r) LOG_ERROR("Failed to write file: {}", r.error().message);
        return std::nullopt;
    }

    std::vector<SavedColumnMetadata> saved = save_log_data_view::saved_columns(columns);
    for (const SavedColumnMetadata& c : saved)
        LOG_INFO("Saving column '{}': visible={}, is_facet={}", c.name, c.is_visible, c.is_facet);

    std::vector<SavedSearch> searches;
    if (search_svc) {
        {
            const auto svc = search_svc->read();
            searches.reserve(svc->searches.size());
            for (const SearchPtr& s : svc->searches) {
                if (Result<SavedSearch> r = SavedSearch::try_from(s)) searches.push_back(std::move(*r));
            }
        }
        search_svc.reset();
    }

    // No separator at all would run the values of a line together.
    const ColumnSeparatorConfig used = separator.count > 0 ? separator : ColumnSeparatorConfig::default_();
    SaveJob job{std::move(*file), std::move(saved), std::move(bookmarks), std::move(searches),
                used,             used.as_string(), stream->all_lines,    {}};
    std::shared_future<SaveOutcome> outcome = job.done.get_future().share();
    SaveThreads& threads = save_threads();
    threads.started();
    try {
        std::thread([job = std::move(job), &threads]() mutable {
            run(std::move(job));
            threads.ended();
        }).detach();
    } catch (const std::system_error& e) {
        // The job, with its temporary file, went with the lambda that was never run.
        threads.ended();
        LOG_ERROR("Failed to start the save thread: {}", e.what());
        return std::nullopt;
    }
    return outcome;
}

}  // namespace corvane
