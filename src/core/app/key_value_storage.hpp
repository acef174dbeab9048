#pragma once
// The shell's key-value storage of application state between runs. The application reads
// its texts at start and writes them in its save call; the shell then flushes the storage.
// UI thread only.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace corvane {

// Stored text that could not be read, and what became of it, for telling the user.
struct UnreadableText {
    // Why it could not be read.
    std::string reason;
    // Where the text was kept aside; none when it could not be kept.
    std::optional<std::string> kept_at;
    // Why it could not be kept aside; the storage then writes nothing in this run.
    std::optional<std::string> not_kept;
};

class KeyValueStorage {
public:
    virtual ~KeyValueStorage() = default;
    virtual std::optional<std::string> get_string(std::string_view key) const = 0;
    virtual void set_string(std::string_view key, std::string value) = 0;
    // Writes what was set to lasting storage; a storage in memory has nothing to do.
    virtual Result<void> flush() { return {}; }
    // Keeps `text`, a stored value that could not be read, where the next flush cannot overwrite
    // it. Returns where it went, for the log.
    virtual Result<std::string> keep_copy(std::string_view key, std::string_view text) = 0;
    // Stops every later flush, so that data that could not be kept aside is not overwritten.
    virtual void set_read_only(std::string reason) = 0;
    // The storage's own file could not be read when it was opened (so it starts empty).
    virtual std::optional<UnreadableText> unreadable_file() const { return std::nullopt; }
};

// Storage that lives only as long as the object: for tests, and when no file is available.
class MemoryStorage final : public KeyValueStorage {
public:
    std::optional<std::string> get_string(std::string_view key) const override;
    void set_string(std::string_view key, std::string value) override;
    Result<void> flush() override;
    Result<std::string> keep_copy(std::string_view key, std::string_view text) override;
    void set_read_only(std::string reason) override { read_only_reason_ = std::move(reason); }

    size_t flush_count() const { return flushes_; }
    const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }

private:
    std::map<std::string, std::string, std::less<>> entries_;
    size_t flushes_ = 0;
    std::optional<std::string> read_only_reason_;
};

}  // namespace corvane
