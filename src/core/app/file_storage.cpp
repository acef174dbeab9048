#include "core/app/file_storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "core/base/atomic_file.hpp"
#include "core/base/logging.hpp"
#include "core/text/notation.hpp"
#include "core/app/project_dirs.hpp"

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int e) { return std::strerror(e); }

std::string local_stamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &tm);
    return buf;
}

// What reading the storage file gave.
struct ReadOutcome {
    enum class Kind { Text, Missing, Unreadable, NotRegular };
    Kind kind = Kind::Missing;
    std::string text;  // the content, or why it could not be read
};

const char* file_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "not a regular file";
}

// Only a regular file is read: opening a named pipe would wait for a writer (non-blocking here,
// so the open returns at once) and a device could give no end.
ReadOutcome read_whole(const fs::path& file) {
    using Kind = ReadOutcome::Kind;
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {Kind::Missing, {}};
        if (errno == ENXIO) return {Kind::NotRegular, "it is a socket"};
        return {Kind::Unreadable, errno_text(errno)};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return {Kind::Unreadable, errno_text(e)};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return {Kind::NotRegular, fmt::format("it is {}, not a regular file", file_kind(st.st_mode))};
    }
    if (uintmax_t(st.st_size) > FileStorage::kMaxFileSize) {
        ::close(fd);
        return {Kind::Unreadable, "file too large"};
    }
    std::string out;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return {Kind::Unreadable, errno_text(e)};
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
        if (out.size() > FileStorage::kMaxFileSize) {
            ::close(fd);
            return {Kind::Unreadable, "file too large"};
        }
    }
    ::close(fd);
    return {Kind::Text, std::move(out)};
}

// Why a storage file that is a link to nothing is neither read nor written.
std::string broken_link(const fs::path& file, const fs::path& target) {
    return fmt::format("{} is a symbolic link to {}, which does not exist", file.string(), target.string());
}

Result<std::map<std::string, std::string, std::less<>>> decode(std::string_view text) {
    auto v = notation::parse(text);
    if (!v) return fail(v.error());
    if (v->kind != notation::Value::Kind::Map)
        return fail(fmt::format("expected a map, found {}", notation::describe(*v)));
    std::map<std::string, std::string, std::less<>> out;
    for (const auto& e : v->entries) {
        if (e.key.kind != notation::Value::Kind::String || e.value.kind != notation::Value::Kind::String) {
            return fail("expected text keys and text values");
        }
        out[e.key.text] = e.value.text;
    }
    return out;
}

// A name next to `base` that does not exist yet: base, base.2, base.3, ...
std::optional<fs::path> free_sibling(const fs::path& base) {
    for (int i = 1; i <= 1000; ++i) {
        fs::path p = i == 1 ? base : fs::path(base.string() + "." + std::to_string(i));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(p, ec))) return p;
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> FileStorage::default_path() {
    auto d = project_dirs::data_dir();
    if (!d) return std::nullopt;
    return *d / "storage.conf";
}

FileStorage FileStorage::open(fs::path file) {
    FileStorage s(std::move(file));
    // A link that leads nowhere is not taken for "no settings": the first save would put a file in
    // its place, and the linked copy would silently stop getting the changes. It is left alone.
    Result<LinkTarget> target = follow_links(s.path_);
    if (!target || (target->linked && !target->exists)) {
        const std::string reason =
            target ? broken_link(s.path_, target->path)
                   : fmt::format("the symbolic link {} cannot be followed ({})", s.path_.string(),
                                 target.error().message);
        LOG_WARN("Storage file not read: {}; starting from defaults, and no settings are saved in this run", reason);
        s.set_read_only(reason);
        s.unreadable_ = UnreadableText{reason, std::nullopt, "the link is left as it is"};
        return s;
    }
    ReadOutcome read = read_whole(s.path_);
    if (read.kind == ReadOutcome::Kind::Missing) return s;
    if (read.kind == ReadOutcome::Kind::NotRegular) {
        // Nothing of the user's to keep aside, and not ours to replace.
        const std::string why = "it is left as it is";
        LOG_WARN("Storage file {} is not read ({}); starting from defaults, and no settings are saved in this run",
                 s.path_.string(), read.text);
        s.set_read_only(fmt::format("{} is not a regular file", s.path_.string()));
        s.unreadable_ = UnreadableText{fmt::format("{}: {}", s.path_.string(), read.text), std::nullopt, why};
        return s;
    }
    Result<std::map<std::string, std::string, std::less<>>> values =
        read.kind == ReadOutcome::Kind::Text ? decode(read.text)
                                             : Result<std::map<std::string, std::string, std::less<>>>(fail(read.text));
    if (values) {
        s.values_ = std::move(*values);
        return s;
    }
    // Settings would be lost at the next save: move the file aside first (a linked file's target:
    // the link stays).
    const fs::path& stored = target->path;
    auto aside = free_sibling(fs::path(stored.string() + ".unreadable-" + local_stamp()));
    std::error_code ec;
    if (aside) fs::rename(stored, *aside, ec);
    if (aside && !ec) {
        if (target->linked) s.moved_aside_ = stored;
        LOG_WARN("Storage file {} cannot be read ({}); kept as {}, starting from defaults", s.path_.string(),
                 values.error().message, aside->string());
        s.unreadable_ = UnreadableText{values.error().message, aside->string(), std::nullopt};
    } else {
        std::string why = aside ? ec.message() : std::string("no free name");
        LOG_ERROR("Storage file {} cannot be read ({}) nor kept aside ({}); settings will not be saved in this run",
                  s.path_.string(), values.error().message, why);
        s.set_read_only(fmt::format("the unreadable storage file could not be kept aside: {}", why));
        s.unreadable_ = UnreadableText{values.error().message, std::nullopt, why};
    }
    return s;
}

std::optional<std::string> FileStorage::get_string(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void FileStorage::set_string(std::string_view key, std::string value) {
    values_.insert_or_assign(std::string(key), std::move(value));
}

Result<void> FileStorage::flush() {
    if (read_only_reason_)
        return fail(fmt::format("storage {} is not written: {}", path_.string(), *read_only_reason_));
    notation::Value map = notation::Value::map();
    for (const auto& [k, v] : values_) map.add_entry(notation::Value::string(k), notation::Value::string(v));
    // Resolved at every write: a link made or changed while the program runs is followed too, and
    // one that leads nowhere now (its drive unmounted, its file moved away) is refused as at the
    // start: written through, the settings would land where nobody looks for them.
    Result<LinkTarget> target = follow_links(path_);
    if (!target) return fail(fmt::format("storage is not written: {}", target.error().message));
    if (target->linked && !target->exists && target->path != moved_aside_)
        return fail(fmt::format("storage is not written: {}", broken_link(path_, target->path)));
    Result<void> written = write_file_atomically(path_, notation::write(map) + "\n");
    if (written) moved_aside_.reset();
    return written;
}

Result<std::string> FileStorage::keep_copy(std::string_view key, std::string_view text) {
    std::string safe_key;
    for (char c : key)
        safe_key.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ? c : '_');
    std::string base = fmt::format("{}.{}.unreadable-{}", path_.string(), safe_key, local_stamp());
    std::error_code ec;
    fs::create_directories(path_.parent_path().empty() ? fs::path(".") : path_.parent_path(), ec);
    for (int i = 1; i <= 1000; ++i) {
        fs::path p = i == 1 ? fs::path(base) : fs::path(base + "." + std::to_string(i));
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(fmt::format("cannot create {}: {}", p.string(), errno_text(errno)));
        }
        auto w = write_all(fd, text);
        bool synced = w && ::fsync(fd) == 0;
        int e = errno;
        ::close(fd);
        if (!w || !synced) {
            ::unlink(p.c_str());
            return fail(fmt::format("cannot write {}: {}", p.string(), w ? errno_text(e) : w.error().message));
        }
        return p.string();
    }
    return fail("no free name for the copy");
}

}  // namespace corvane
