/*
 * MemoryStorage keeps its entries in a map whose lookups take a string_view without building a key
 * string. flush() only counts successful calls, and fails once set_read_only() has been called.
 * keep_copy() files the text in the same map.
 */
#include "core/app/key_value_storage.hpp"

namespace corvane {

std::optional<std::string> MemoryStorage::get_string(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void MemoryStorage::set_string(std::string_view key, std::string value) {
    // A key string is built only when the key is new.
    auto it = entries_.find(key);
    if (it == entries_.end())
        entries_.emplace(std::string(key), std::move(value));
    else
        it->second = std::move(value);
}

Result<void> MemoryStorage::flush() {
    if (read_only_reason_) return fail("storage is read-only: " + *read_only_reason_);
    ++flushes_;
    return {};
}

Result<std::string> MemoryStorage::keep_copy(std::string_view key, std::string_view text) {
    // For example, key "config" gives "config.unreadable"; a later copy replaces the earlier one.
    std::string name = std::string(key) + ".unreadable";
    set_string(name, std::string(text));
    return name;
}

}  // namespace corvane
