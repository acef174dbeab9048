#pragma once
// Careful changes to the user's own kubeconfig file: a few values of one user's auth-provider
// config are replaced in the text where they stand, and everything else (other entries,
// comments, order, quoting, line ends) stays byte for byte. The file is replaced atomically
// and keeps its mode; writers that follow the command-line client's convention are kept out
// by its lock file "<file>.lock". Called on worker threads; no state of its own.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"

namespace corvane {

using KubeconfigValues = std::vector<std::pair<std::string, std::string>>;

// The text with each key of `values` set in the auth-provider config of the first user entry
// named `user`: an existing value is replaced in place, a missing key is added next to the
// others. Fails, and changes nothing, when the entry is not there or the result would not read
// back as exactly the old document with those values set. Error texts never quote values.
Result<std::string> set_auth_provider_config(std::string_view text, std::string_view user,
                                             const KubeconfigValues& values);

// Replaces the file's content: a temporary file in the same directory, written and flushed to
// disk, then renamed over the file, which keeps its mode. A symbolic link is followed, so the
// link stays and its target changes.
Result<void> replace_file_atomically(const std::filesystem::path& file, std::string_view content);

// Under the lock below: reads the file, sets the values as set_auth_provider_config does and
// replaces the file atomically.
Result<void> update_auth_provider_config(const std::filesystem::path& file, std::string_view user,
                                         const KubeconfigValues& values);

// Holds "<file>.lock" as the command-line client does while it writes a kubeconfig; waits up
// to `wait` for another holder to let go.
class KubeconfigLock {
public:
    static Result<KubeconfigLock> acquire(const std::filesystem::path& file,
                                          std::chrono::milliseconds wait = std::chrono::seconds(5));
    KubeconfigLock(KubeconfigLock&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    KubeconfigLock& operator=(KubeconfigLock&&) = delete;
    KubeconfigLock(const KubeconfigLock&) = delete;
    ~KubeconfigLock();

private:
    explicit KubeconfigLock(std::filesystem::path p) : path_(std::move(p)) {}
    std::filesystem::path path_;
};

}  // namespace corvane
