#pragma once
// The shell's key-value storage kept in a file (FileStorage, a KeyValueStorage): one file in the
// per-user data directory that maps keys to texts, written in the configuration notation as
// {"key":"text",...}. Written whole and atomically, and never silently thrown away: a file or
// value that cannot be read is kept aside first.
//
// A storage file that is a symbolic link (a dotfiles set-up) is read and written through the link:
// each write replaces the file at the end of the links, beside it, and the link stays. A link that
// leads nowhere, and anything but a regular file in the storage file's place (a named pipe, a
// directory), is not read and not replaced: the storage starts empty, writes nothing in this run,
// and says why (unreadable_file(), the log). A link that comes to lead nowhere while the program
// runs (the drive of its target unmounted) is not written through while it does: flush() fails and
// says why, and writes again once the target is back. Only the target that the storage itself kept
// aside at open (it could not be read) is written anew.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/app/key_value_storage.hpp"

namespace corvane {

class FileStorage final : public KeyValueStorage {
public:
    // Files larger than this are not read (and are kept aside like any unreadable file).
    static constexpr uintmax_t kMaxFileSize = 64u << 20;

    // "storage.conf" in the per-user data directory; none without a home directory.
    static std::optional<std::filesystem::path> default_path();

    // Reads `file`; a missing file gives an empty storage. A file that cannot be read or parsed is
    // renamed aside (a warning is logged); when even that fails, the storage refuses to write. A
    // broken link or a file that is not regular is left as it is, and the storage refuses to write.
    static FileStorage open(std::filesystem::path file);

    const std::filesystem::path& path() const { return path_; }
    std::optional<std::string> get_string(std::string_view key) const override;
    void set_string(std::string_view key, std::string value) override;

    // Writes every key: a temporary file in the same directory as the file (a link's target),
    // fsync, rename over the old file, fsync of the directory. Creates missing directories, but
    // never a link's: a link whose target is missing is refused. The file is readable by its owner
    // only, because the proxy address may carry credentials.
    Result<void> flush() override;

    // Keeps `text` (a value that could not be read) in a new file next to the storage file, before
    // the next flush overwrites it. Returns the copy's path.
    Result<std::string> keep_copy(std::string_view key, std::string_view text) override;

    std::optional<UnreadableText> unreadable_file() const override { return unreadable_; }

    bool writable() const { return !read_only_reason_; }
    // Stops every later flush, so that data that could not be kept aside is not overwritten.
    void set_read_only(std::string reason) override { read_only_reason_ = std::move(reason); }

private:
    explicit FileStorage(std::filesystem::path p) : path_(std::move(p)) {}

    std::filesystem::path path_;
    std::map<std::string, std::string, std::less<>> values_;
    std::optional<std::string> read_only_reason_;
    std::optional<UnreadableText> unreadable_;
    // A link's target that was kept aside at open: missing until the next write, as expected.
    std::optional<std::filesystem::path> moved_aside_;
};

}  // namespace corvane
