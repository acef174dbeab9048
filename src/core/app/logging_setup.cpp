/*
 * Builds the process-wide spdlog logger. init creates the log directory and parses the level
 * specification, falling back to "info". It then wraps a lazily opened per-run file sink, and
 * standard output if asked for, in a FilterSink that applies per-module thresholds. The module of
 * each record comes from its source file through module_path, which FilterSink uses to choose a
 * threshold and LineFormatter prints in brackets. The logger's own level is the most verbose level
 * in the spec, so spdlog's early check keeps every record some module may want, and FilterSink
 * makes the exact decision.
 */
#include "core/app/logging_setup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "core/app/project_dirs.hpp"
#include "core/text/text_case.hpp"
#include "core/text/utf8.hpp"

namespace corvane::logging_setup {

namespace fs = std::filesystem;
using spdlog::level::level_enum;

namespace {

// err and critical both print as ERROR.
std::string_view level_text(level_enum l) {
    switch (l) {
        case spdlog::level::trace: return "TRACE";
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::info: return "INFO";
        case spdlog::level::warn: return "WARN";
        default: return "ERROR";  // err and critical
    }
}

// Case-insensitive, so "WARN" and "Warn" both give warn; only these six names are accepted, and
// "warning" or "critical" give nullopt.
std::optional<level_enum> parse_level(std::string_view s) {
    std::string lower;
    for (char c : s) lower.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "off") return spdlog::level::off;
    if (lower == "error") return spdlog::level::err;
    if (lower == "warn") return spdlog::level::warn;
    if (lower == "info") return spdlog::level::info;
    if (lower == "debug") return spdlog::level::debug;
    if (lower == "trace") return spdlog::level::trace;
    return std::nullopt;
}

// Allows only letters, digits, '_' and ':', so "corvane::kube_svc" passes while "kube-svc" fails;
// the colons are not checked for pairing.
bool valid_module_name(std::string_view m) {
    if (m.empty()) return false;
    for (char c : m) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':')) return false;
    }
    return true;
}


// "%Y-%m-%d %H:%M:%S%.6f %:z" in local time.
void append_time(spdlog::memory_buf_t& dest, spdlog::log_clock::time_point tp) {
    using namespace std::chrono;
    auto since = duration_cast<microseconds>(tp.time_since_epoch());
    auto secs = duration_cast<seconds>(since);
    auto micros = since - secs;
    // duration_cast truncates toward zero, so a time 1.5 s before the epoch gives secs -1 and
    // micros -500000; borrowing a second turns that into -2 and 500000, keeping micros in [0,
    // 1000000).
    if (micros.count() < 0) {
        secs -= seconds(1);
        micros += seconds(1);
    }
    std::time_t t = std::time_t(secs.count());
    std::tm tm{};
    ::localtime_r(&t, &tm);
    // tm_gmtoff is the local offset from UTC in seconds; -19800 gives sign '-', hours 19800/3600 =
    // 5 and minutes 1800/60 = 30, printed as "-05:30".
    long off = tm.tm_gmtoff;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    fmt::format_to(fmt::appender(dest), "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06} {}{:02}:{:02}", tm.tm_year + 1900,
                   tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros.count(), sign, off / 3600,
                   off % 3600 / 60);
}

class LineFormatter final : public spdlog::formatter {
public:
    // A record without a source file name shows "<unnamed>" for both module and file, and 0 for
    // the line. The payload is appended as is, so newlines inside it are not escaped.
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        dest.push_back('[');
        append_time(dest, msg.time);
        const char* file = msg.source.filename;
        bool known = file != nullptr && *file != '\0';
        fmt::format_to(fmt::appender(dest), "] {} [{}] {}:{}: ", level_text(msg.level),
                       known ? module_path(file) : std::string("<unnamed>"),
                       known ? source_path(file) : std::string_view("<unnamed>"), known ? msg.source.line : 0);
        dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
        dest.push_back('\n');
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

// Creates its file with the first line, so a run that logs nothing leaves no file.
class LazyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Nothing is opened here; dir and base wait for open_file.
    LazyFileSink(fs::path dir, std::string base) : dir_(std::move(dir)), base_(std::move(base)) {}
    ~LazyFileSink() override {
        if (file_ != nullptr) std::fclose(file_);
    }

protected:
    // base_sink calls this with its mutex held, so the lazy open and the write are serialized. If
    // open_file throws, file_ stays null and the next record tries again; a short fwrite throws
    // with errno.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (file_ == nullptr) open_file();
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        if (std::fwrite(buf.data(), 1, buf.size(), file_) != buf.size()) {
            throw spdlog::spdlog_ex("Failed writing to file " + path_.string(), errno);
        }
    }
    // Before the first record there is no file, so a flush does nothing.
    void flush_() override {
        if (file_ != nullptr) std::fflush(file_);
    }

private:
    // The name carries the local time of the first record, not of init. If fdopen fails, the
    // descriptor is closed here because no FILE owns it yet; once fdopen succeeds, fclose in the
    // destructor closes it.
    void open_file() {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        ::localtime_r(&now, &tm);
        auto created = create_log_file(dir_, base_, tm);
        if (!created) throw spdlog::spdlog_ex(created.error().message);
        file_ = ::fdopen(created->fd, "w");
        if (file_ == nullptr) {
            int e = errno;
            ::close(created->fd);
            throw spdlog::spdlog_ex("Failed opening file " + created->path.string(), e);
        }
        path_ = created->path;
    }

    fs::path dir_;
    std::string base_;
    // Empty until the file is opened; used only in error messages.
    fs::path path_;
    std::FILE* file_ = nullptr;
};

// Passes a record on to its sinks when the level specification lets its module through.
class FilterSink final : public spdlog::sinks::sink {
public:
    FilterSink(LevelSpec spec, std::vector<spdlog::sink_ptr> sinks)
        : spec_(std::move(spec)), sinks_(std::move(sinks)) {}

    // With no module entries the default level decides, and no module path is computed. A record
    // with no file name is matched as the empty module, which always gets the default. With
    // "warn,corvane::kube_svc=debug", an info from corvane::log_view is dropped and a debug from
    // corvane::kube_svc passes.
    void log(const spdlog::details::log_msg& msg) override {
        level_enum threshold = spec_.default_level;
        if (!spec_.modules.empty()) {
            const char* file = msg.source.filename;
            threshold = spec_.level_for(file != nullptr && *file != '\0' ? module_path(file) : std::string());
        }
        if (threshold == spdlog::level::off || msg.level < threshold) return;
        for (auto& s : sinks_) s->log(msg);
    }
    void flush() override {
        for (auto& s : sinks_) s->flush();
    }
    void set_pattern(const std::string& pattern) override {
        for (auto& s : sinks_) s->set_pattern(pattern);
    }
    void set_formatter(std::unique_ptr<spdlog::formatter> f) override {
        // Each wrapped sink gets its own clone, since a sink owns its formatter; f itself is then
        // dropped.
        for (auto& s : sinks_) s->set_formatter(f->clone());
    }

private:
    LevelSpec spec_;
    std::vector<spdlog::sink_ptr> sinks_;
};

}  // namespace

// A prefix matches the whole module, or a leading part followed by "::", so "corvane::kube" does
// not match "corvane::kube_svc". The longest match wins, and between equal prefixes the later
// entry wins because of >=. With corvane=warn and corvane::kube_svc=debug, corvane::kube_svc::x
// gets debug and corvane::log_view gets warn.
level_enum LevelSpec::level_for(std::string_view module) const {
    level_enum best = default_level;
    size_t best_len = 0;
    for (const auto& [prefix, level] : modules) {
        bool match = module == prefix || (module.size() > prefix.size() && module.starts_with(prefix) &&
                                          module.substr(prefix.size(), 2) == "::");
        if (match && prefix.size() >= best_len) {
            best = level;
            best_len = prefix.size();
        }
    }
    return best;
}

// trace has the lowest enum value, so the minimum is the most verbose level; an all-off spec stays
// off.
level_enum LevelSpec::most_verbose() const {
    level_enum l = default_level;
    for (const auto& m : modules) l = std::min(l, m.second);
    return l;
}

// Entries are split on commas and trimmed, and empty entries as in "info,,debug" are skipped. A
// bare level sets the default, and the last one wins. "module=level" adds a module entry. Any bad
// entry fails the whole spec.
Result<LevelSpec> parse_level_spec(std::string_view spec) {
    LevelSpec out;
    bool has_default = false;
    bool any = false;
    while (true) {
        size_t comma = spec.find(',');
        std::string_view entry = text_case::trim_space(spec.substr(0, comma));
        if (!entry.empty()) {
            any = true;
            size_t eq = entry.find('=');
            if (eq == std::string_view::npos) {
                auto l = parse_level(entry);
                if (!l) return fail(fmt::format("unknown level `{}`", entry));
                out.default_level = *l;
                has_default = true;
            } else {
                std::string_view module = text_case::trim_space(entry.substr(0, eq));
                auto l = parse_level(text_case::trim_space(entry.substr(eq + 1)));
                if (!valid_module_name(module)) return fail(fmt::format("invalid module name `{}`", module));
                if (!l) return fail(fmt::format("unknown level in `{}`", entry));
                out.modules.emplace_back(std::string(module), *l);
            }
        }
        if (comma == std::string_view::npos) break;
        spec.remove_prefix(comma + 1);
    }
    // A spec made only of spaces and commas is refused.
    if (!any) return fail("empty level specification");
    // With only module entries everything else is silent: "corvane::kube_svc=debug" logs that
    // module alone.
    if (!has_default) out.default_level = spdlog::level::off;
    return out;
}

std::string level_spec_from_env() {
    const char* v = std::getenv(kLevelEnvVar);
    if (v == nullptr || !utf8::is_valid(v) || !parse_level_spec(v)) return "info";
    return v;
}

// Strips leading "./" and "../" repeatedly, in any mix: "../.././src/main.cpp" gives
// "src/main.cpp". A "../" later in the path stays.
std::string_view source_path(std::string_view file) {
    while (true) {
        if (file.starts_with("./")) {
            file.remove_prefix(2);
        } else if (file.starts_with("../")) {
            file.remove_prefix(3);
        } else {
            return file;
        }
    }
}

std::string module_path(std::string_view file) {
    if (file.empty()) return "<unnamed>";
    std::string_view rel;
    // rfind takes the last "/src/", so "/home/u/src/app/src/core/sources/kube_svc.cpp" becomes
    // "core/sources/kube_svc.cpp".
    if (size_t k = file.rfind("/src/"); k != std::string_view::npos) {
        rel = file.substr(k + 5);
    } else if (file.starts_with("src/")) {
        rel = file.substr(4);
    } else {
        size_t slash = file.rfind('/');
        rel = slash == std::string_view::npos ? file : file.substr(slash + 1);
    }
    // The layer folders (core/model/, ui/log_tab/, ...) only sort the files: a module keeps its
    // target wherever it lies; the reusable widgets keep theirs under "components".
    for (std::string_view layer : {"core/", "ui/"}) {
        if (!rel.starts_with(layer)) continue;
        const std::string_view rest = rel.substr(layer.size());
        const size_t s = rest.find('/');
        // Only the first folder below the layer is dropped: "core/sources/kube_svc.cpp" becomes
        // "kube_svc.cpp", and "core/a/b/c.cpp" becomes "b/c.cpp". A file directly under a layer
        // ("core/x.cpp") has no slash after it and keeps "core/", giving corvane::core::x.
        if (s != std::string_view::npos) rel = rest.substr(0, s) == "components" ? rest : rest.substr(s + 1);
        break;
    }
    size_t slash = rel.rfind('/');
    size_t dot = rel.rfind('.');
    // Only a dot in the last segment counts, and only the last extension goes: "dir.d/f" stays,
    // and "x.tar.gz" becomes "x.tar".
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) rel = rel.substr(0, dot);
    // Some modules are split over several files; their lines carry the module's path.
    static constexpr std::pair<std::string_view, std::string_view> kPartOf[] = {
        {"kube_client", "kube_svc"},    {"kubeconfig", "kube_svc"},      {"exec_credential", "kube_svc"},
        {"kube_lists", "kube_svc"},     {"pod_log_stream", "kube_svc"},  {"search_svc", "kube_svc"},
        {"log_stream", "kube_svc"},     {"file_log_stream", "kube_svc"}, {"update_check", "kube_svc"},
        {"http_client", "kube_svc"},    {"curl_support", "kube_svc"},    {"log_data", "log_processor"},
        {"line_store", "log_processor"}, {"facet_filters", "log_view"},  {"bus", "app_view"},
        {"demo_log_gen", "demo_svc"},   {"util_ui", "util"},             {"tulvo", "main"},
        {"cluster_service", "main"},    {"logging_setup", "main"},       {"project_dirs", "main"},
        {"log_view_toolbar", "log_view"},
    };
    for (auto [file_module, module] : kPartOf) {
        // The whole remaining path must match, so only files reduced to a bare stem are remapped.
        if (rel == file_module) {
            rel = module;
            break;
        }
    }
    std::string out = "corvane";
    // main, the files mapped to it, and an empty path such as "src/" log under the bare "corvane".
    if (rel == "main" || rel.empty()) return out;
    while (!rel.empty()) {
        size_t s = rel.find('/');
        std::string_view seg = rel.substr(0, s);
        // Empty segments from doubled slashes are skipped: "a//b" gives corvane::a::b.
        if (!seg.empty()) out.append("::").append(seg);
        if (s == std::string_view::npos) break;
        rel.remove_prefix(s + 1);
    }
    return out;
}

std::unique_ptr<spdlog::formatter> make_formatter() { return std::make_unique<LineFormatter>(); }

Result<NewLogFile> create_log_file(const fs::path& dir, std::string_view base, const std::tm& local) {
    char stamp[32];
    // The 32-byte buffer holds the 19-character stamp.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    // Two runs started in the same second must not truncate each other's log.
    for (int i = 1; i <= 1000; ++i) {
        // The first try has no suffix; later tries add _2 up to _1000.
        std::string name = i == 1 ? fmt::format("{}_{}.log", base, stamp) : fmt::format("{}_{}_{}.log", base, stamp, i);
        fs::path p = dir / name;
        // O_EXCL makes an existing name fail with EEXIST instead of being truncated; any other
        // error stops the search at once.
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return NewLogFile{p, fd};
        if (errno != EEXIST) return fail(fmt::format("Failed opening file {}: {}", p.string(), std::strerror(errno)));
    }
    return fail(fmt::format("no free log file name in {}", dir.string()));
}

// The directory is checked before any sink exists, so a bad path fails without touching the
// current logger. Exceptions thrown while building the logger become a failed Result. flush_every
// starts spdlog's periodic flusher.
Result<void> init(const Options& options) {
    std::error_code ec;
    fs::create_directories(options.log_dir, ec);
    if (ec) return fail(fmt::format("cannot create log directory {}: {}", options.log_dir.string(), ec.message()));
    if (!fs::is_directory(options.log_dir, ec)) {
        return fail(fmt::format("log directory {} is not a directory", options.log_dir.string()));
    }
    auto spec = parse_level_spec(options.level_spec);
    // An invalid spec falls back to "info" without any report.
    LevelSpec level = spec ? *spec : *parse_level_spec("info");
    try {
        std::vector<spdlog::sink_ptr> sinks;
        sinks.push_back(std::make_shared<LazyFileSink>(options.log_dir, options.base_name));
        if (options.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
        auto filter = std::make_shared<FilterSink>(level, std::move(sinks));
        auto logger = std::make_shared<spdlog::logger>("corvane", filter);
        logger->set_formatter(make_formatter());
        logger->set_level(level.most_verbose());
        spdlog::set_default_logger(logger);
        spdlog::flush_every(options.flush_interval);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return {};
}

// When the data directory is unknown or init fails, the default logger is replaced with a silent
// one, so later log calls write nothing.
bool init_from_environment() {
    auto dir = project_dirs::log_dir();
    Result<void> r = dir ? init(Options{*dir, kBaseName, level_spec_from_env()}) : fail("Failed to get project dirs");
    if (!r) {
        std::fputs(fmt::format("Failed to init logger: {}\n", r.error().message).c_str(), stderr);
        disable();
        return false;
    }
    return true;
}

void disable() {
    // A logger with no sinks, set to off.
    auto silent = std::make_shared<spdlog::logger>("corvane");
    silent->set_level(spdlog::level::off);
    spdlog::set_default_logger(silent);
}

}  // namespace corvane::logging_setup
