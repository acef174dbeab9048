#pragma once
// The configuration record kept between runs, its defaults, its stored text and its migration.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/column_set.hpp"
#include "core/app/key_value_storage.hpp"
#include "core/base/error.hpp"
#include "core/sources/proxy_config.hpp"
#include "core/model/search.hpp"
#include "core/model/separator.hpp"
#include "core/text/uuid.hpp"

namespace corvane {

enum class CorvaneTheme : uint8_t { Dark = 0, Light = 1 };

struct AppConfig {
    static constexpr int32_t kCurrentVersion = 4;

    std::optional<int32_t> version = kCurrentVersion;
    std::vector<SavedSearch> saved_searches;
    std::optional<std::string> context;
    std::optional<std::set<std::string>> suppress_version_check;
    CorvaneTheme theme = CorvaneTheme::Light;
    std::optional<std::map<std::string, CustomColumnConfig>> custom_column_config;
    std::optional<ProxyConfig> proxy_config;
    std::optional<Uuid> device_id;
    std::optional<ColumnSeparatorConfig> column_separator;
    std::optional<float> zoom_factor;

    // The record of defaults: version 4, the two built-in searches, light theme, Space x 4.
    static AppConfig default_();

    // Reads the stored text under "config"; absent gives the defaults. A text that cannot be read
    // is kept aside next to the storage file (a warning is logged) before the defaults are used, so
    // the next save does not destroy it. Migrates to version 4 and drops an unusable zoom factor.
    // When the defaults replace settings that could not be read (the text under "config", or the
    // storage's whole file), `unreadable` receives why and where their text went.
    static AppConfig load(KeyValueStorage* storage, std::optional<UnreadableText>* unreadable = nullptr);
    // Writes `to_text()` under "config" and flushes the storage.
    Result<void> save(KeyValueStorage& storage) const;

    static Result<AppConfig> from_text(std::string_view text);
    Result<std::string> to_text() const;
    void migrate();
    // A zoom factor that is not finite or lies outside the toolkit's range becomes absent.
    void sanitize();
};

namespace config {

inline constexpr std::string_view kStorageKey = "config";
inline constexpr float kMinZoom = 0.2f;
inline constexpr float kMaxZoom = 5.0f;

// The built-in saved searches "Errors" and "Warnings", each with a fresh id.
std::vector<SavedSearch> default_saved_searches();

// What the user is told when the settings could not be read: that, why, where their text was kept
// (or that it could not be and nothing is saved in this run), and that the defaults are in use.
// Registered secrets are redacted.
std::string unreadable_notice(const UnreadableText& unreadable);
// What the user is told when the settings could not be saved: that, and why. Registered secrets
// are redacted.
std::string unsaved_notice(std::string_view reason);

}  // namespace config

}  // namespace corvane
