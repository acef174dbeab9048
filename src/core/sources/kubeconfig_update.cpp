/*
 * Rewrites values in one user's auth-provider config inside a kubeconfig's text, leaving every
 * other byte, comment and layout as written. set_auth_provider_config loads the YAML to find the
 * config node, asks edit_for for a text Edit per key located by the nodes' marks, applies the
 * edits from the end backwards, then reloads the result and compares it with a clone of the old
 * document holding the new values, refusing the change on any difference.
 * update_auth_provider_config wraps this in a KubeconfigLock, a fresh read and
 * replace_file_atomically, so read, edit and write all happen while the .lock file exists.
 */
#include "core/sources/kubeconfig_update.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include "core/base/atomic_file.hpp"
#include "core/sources/kubeconfig.hpp"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Replaces len bytes at pos with text; len 0 is a plain insertion.
struct Edit {
    size_t pos = 0;
    size_t len = 0;
    std::string text;
};

bool is_space(char c) { return c == ' ' || c == '\t'; }

// A value written without quotes must read back as that same text, never as a number, a
// boolean or null, in flow and in block context alike.
bool safe_plain(std::string_view v) {
    // A plain value must start with a letter and hold only letters, digits and . _ ~ + / = -, none
    // of which start a comment, end a flow entry or make a mapping colon. The word list refuses
    // spellings read as booleans or null, e.g. "on" would read back as true.
    if (v.empty() || !std::isalpha(static_cast<unsigned char>(v[0]))) return false;
    for (char c : v) {
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '~' || c == '+' ||
                  c == '/' || c == '=' || c == '-';
        if (!ok) return false;
    }
    static constexpr std::string_view kWords[] = {"y",  "Y",    "yes",  "Yes",  "YES",   "n",     "N",     "no", "No",
                                                  "NO", "true", "True", "TRUE", "false", "False", "FALSE", "on", "On",
                                                  "ON", "off",  "Off",  "OFF",  "null",  "Null",  "NULL"};
    return std::find(std::begin(kWords), std::end(kWords), v) == std::end(kWords);
}

// Escapes only quote and backslash and writes control bytes as \xNN; bytes from 0x80 pass through,
// so UTF-8 stays as written.
std::string double_quoted(std::string_view v) {
    std::string out = "\"";
    for (char c : v) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u == 0x7f) {
            out += fmt::format("\\x{:02X}", u);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

bool has_control(std::string_view v) {
    return std::any_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Single quotes cannot express control characters, so such a value switches to double quotes;
// otherwise a quote is doubled, e.g. it's becomes 'it''s'.
std::string single_quoted(std::string_view v) {
    if (has_control(v)) return double_quoted(v);
    std::string out = "'";
    for (char c : v) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    out.push_back('\'');
    return out;
}

// Used where the old value was plain, null or absent: plain when it reads back as the same text,
// else double-quoted.
std::string plain_or_quoted(std::string_view v) { return safe_plain(v) ? std::string(v) : double_quoted(v); }

// End (one past) of the quoted scalar starting at `pos`, or npos when it does not end.
size_t quoted_end(std::string_view text, size_t pos) {
    // `pos` must be on the opening quote. In double quotes a backslash skips the next byte; in
    // single quotes '' is an escaped quote, not the end. Line breaks are passed over, so a quoted
    // scalar may span lines.
    const char q = text[pos];
    for (size_t i = pos + 1; i < text.size(); ++i) {
        if (q == '"' && text[i] == '\\') {
            ++i;
        } else if (text[i] == q) {
            if (q == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
                ++i;
                continue;
            }
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// End of the plain scalar starting at `pos`, as far as its first line goes. A scalar that goes
// on over more lines is caught by the read-back check.
size_t plain_end(std::string_view text, size_t pos, bool flow) {
    size_t i = pos;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') break;
        // A '#' starts a comment only after a blank; in flow context ',', '}' and ']' also end the
        // scalar. Trailing blanks are left outside the span so the edit keeps them.
        if (c == '#' && i > pos && is_space(text[i - 1])) break;
        if (flow && (c == ',' || c == '}' || c == ']')) break;
    }
    while (i > pos && is_space(text[i - 1])) --i;
    return i;
}

// One past the ':' that ends the key starting at `pos`.
size_t after_colon(std::string_view text, size_t pos) {
    // A quoted key is skipped whole so a colon inside it is not taken; a plain key runs to the
    // first colon on its line, and blanks before the colon are allowed. No colon gives npos.
    size_t i = pos;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
        i = quoted_end(text, i);
        if (i == std::string_view::npos) return i;
    } else {
        while (i < text.size() && text[i] != ':' && text[i] != '\n') ++i;
    }
    while (i < text.size() && is_space(text[i])) ++i;
    return i < text.size() && text[i] == ':' ? i + 1 : std::string_view::npos;
}

// Matches the ending of the line holding `pos`, so an inserted line keeps the file's CRLF or LF; a
// last line without a newline gives "\n".
std::string line_end_of(std::string_view text, size_t pos) {
    size_t nl = text.find('\n', pos);
    return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

bool same_node(const YAML::Node& a, const YAML::Node& b, int depth = 0);

// Mappings are compared as sets of entries: the kubeconfig's meaning does not depend on order,
// and the edit keeps the order anyway.
bool same_map(const YAML::Node& a, const YAML::Node& b, int depth) {
    if (a.size() != b.size()) return false;
    for (const auto& ea : a) {
        bool found = false;
        for (const auto& eb : b) {
            if (same_node(ea.first, eb.first, depth + 1)) {
                found = same_node(ea.second, eb.second, depth + 1);
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

bool same_node(const YAML::Node& a, const YAML::Node& b, int depth) {
    // Aliases may make a graph; a kubeconfig is never this deep.
    if (depth > 64) return false;
    if (a.Type() != b.Type()) return false;
    // A tag is compared where both nodes have one: the values set here have none.
    if (!a.Tag().empty() && !b.Tag().empty() && a.Tag() != b.Tag()) return false;
    switch (a.Type()) {
        case YAML::NodeType::Scalar:
            return a.Scalar() == b.Scalar();
        case YAML::NodeType::Sequence:
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i) {
                if (!same_node(a[i], b[i], depth + 1)) return false;
            }
            return true;
        case YAML::NodeType::Map:
            return same_map(a, b, depth);
        // Null and undefined nodes of the same type count as equal.
        default:
            return true;
    }
}

struct Located {
    size_t index = 0;  // of the user entry in "users"
    // The user's auth-provider config mapping, whose keys and marks edit_for reads.
    YAML::Node config;
};

// Non-map entries and entries with other names are skipped. The first entry named `user` decides:
// without a mapping at user.auth-provider.config it fails, without looking at later entries.
Result<Located> locate(const YAML::Node& root, std::string_view user) {
    if (!root.IsMap()) return fail("the kubeconfig is not a mapping");
    const YAML::Node users = root["users"];
    if (!users || !users.IsSequence()) return fail("the kubeconfig has no list of users");
    for (size_t i = 0; i < users.size(); ++i) {
        const YAML::Node entry = users[i];
        if (!entry.IsMap()) continue;
        const YAML::Node name = entry["name"];
        if (!name || !name.IsScalar() || name.Scalar() != user) continue;
        const YAML::Node body = entry["user"];
        const YAML::Node ap = body && body.IsMap() ? body["auth-provider"] : YAML::Node();
        const YAML::Node config = ap && ap.IsMap() ? ap["config"] : YAML::Node();
        if (!config || !config.IsMap()) return fail(fmt::format("user '{}' has no auth-provider config", user));
        return Located{i, config};
    }
    return fail(fmt::format("the kubeconfig has no user '{}'", user));
}

// The parser counts bytes from after a byte order mark.
size_t offset_of(std::string_view text, const YAML::Mark& mark) {
    // A negative mark position gives npos, which every caller treats as not found in the text.
    const size_t bom = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    return mark.pos < 0 ? std::string_view::npos : static_cast<size_t>(mark.pos) + bom;
}

// An existing scalar is replaced keeping its quote style; an existing null is replaced where "~"
// or a null word stands, else filled in after the colon; a missing key becomes a new first entry.
// Block scalars, anchors, aliases, tags and nested values fail.
Result<Edit> edit_for(std::string_view text, const YAML::Node& config, const std::string& key,
                      const std::string& value) {
    const bool flow = config.Style() == YAML::EmitterStyle::Flow;
    for (const auto& entry : config) {
        if (!entry.first.IsScalar() || entry.first.Scalar() != key) continue;
        const YAML::Node& v = entry.second;
        if (v.IsScalar()) {
            const size_t pos = offset_of(text, v.Mark());
            if (pos >= text.size()) break;
            const char c = text[pos];
            if (c == '"' || c == '\'') {
                size_t end = quoted_end(text, pos);
                if (end == std::string_view::npos) break;
                return Edit{pos, end - pos, c == '"' ? double_quoted(value) : single_quoted(value)};
            }
            // Block scalars, anchors, aliases, tags, directives and reserved indicators are not
            // replaced in place.
            if (std::string_view("|>&*!%@`").find(c) != std::string_view::npos) break;
            // A plain value's span is its first line, trimmed; a plain value that goes on over
            // more lines is caught by the read-back comparison.
            return Edit{pos, plain_end(text, pos, flow) - pos, plain_or_quoted(value)};
        }
        if (v.IsNull()) {
            const size_t key_pos = offset_of(text, entry.first.Mark());
            if (key_pos >= text.size()) break;
            size_t colon = after_colon(text, key_pos);
            if (colon == std::string_view::npos) break;
            size_t q = colon;
            while (q < text.size() && is_space(text[q])) ++q;
            for (std::string_view word : {"~", "null", "Null", "NULL"}) {
                if (text.substr(q, word.size()) == word && plain_end(text, q, flow) == q + word.size()) {
                    return Edit{q, word.size(), plain_or_quoted(value)};
                }
            }
            // An empty null, as in "refresh-token:" with nothing after it, gets " value" right
            // after the colon, e.g. "refresh-token: abc".
            return Edit{colon, 0, " " + plain_or_quoted(value)};
        }
        break;
    }
    // Reached when the key exists but its value form fell to a break above, so the key is not
    // added a second time.
    for (const auto& entry : config) {
        if (entry.first.Scalar() == key) {
            return fail(fmt::format("the value of '{}' is written in a form that is not changed in place", key));
        }
    }
    // A new key goes in front of the first one, in the same style.
    if (config.size() == 0) return fail("the auth-provider config is empty");
    const size_t first = offset_of(text, config.begin()->first.Mark());
    if (first >= text.size()) return fail("the auth-provider config could not be located in the text");
    const std::string line = plain_or_quoted(key) + ": " + plain_or_quoted(value);
    if (flow) return Edit{first, 0, line + ", "};
    // Block style: the new line goes at the start of the first key's line with the same indent,
    // e.g. "    id: x" is preceded by "    key: value".
    const size_t line_start = first == 0 ? 0 : text.rfind('\n', first - 1) + 1;  // npos + 1 == 0
    const std::string_view indent = text.substr(line_start, first - line_start);
    // Only spaces may precede the first key; a "- " or other text there means the line holds more
    // than this entry.
    if (indent.find_first_not_of(' ') != std::string_view::npos) {
        return fail("the auth-provider config is laid out in a way that is not changed in place");
    }
    return Edit{line_start, 0, std::string(indent) + line + line_end_of(text, first)};
}

}  // namespace

Result<std::string> set_auth_provider_config(std::string_view text, std::string_view user,
                                             const KubeconfigValues& values) {
    // The comparison below walks the document node by node, aliases as copies.
    if (auto bounded = check_yaml_expansion(text); !bounded) return fail(bounded.error());
    try {
        const YAML::Node root = YAML::Load(std::string(text));
        auto where = locate(root, user);
        if (!where) return fail(where.error());

        // Every edit is computed against the unchanged text, so all positions refer to the same
        // original bytes.
        std::vector<Edit> edits;
        for (const auto& [key, value] : values) {
            auto e = edit_for(text, where->config, key, value);
            if (!e) return fail(e.error());
            edits.push_back(std::move(*e));
        }
        // Applying from the highest position down keeps earlier positions valid. Two new keys
        // insert at the same spot with len 0; equal positions pass the overlap test.
        std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.pos > b.pos; });
        for (size_t i = 1; i < edits.size(); ++i) {
            if (edits[i].pos + edits[i].len > edits[i - 1].pos) return fail("the values to change overlap");
        }
        std::string out(text);
        for (const auto& e : edits) out.replace(e.pos, e.len, e.text);

        // The result must be the old document with exactly these values set.
        YAML::Node expected = YAML::Clone(root);
        YAML::Node config = expected["users"][where->index]["user"]["auth-provider"]["config"];
        for (const auto& [key, value] : values) {
            YAML::Node v = config[key];
            v = value;
            v.SetTag("");  // whatever the old value's tag, the new one is a text
        }
        // Any difference anywhere in the reloaded document refuses the change, e.g. a plain value
        // whose later lines lay outside the edited span.
        if (!same_node(YAML::Load(out), expected)) {
            return fail(
                fmt::format("the auth-provider config of user '{}' is written in a form that is not "
                            "changed in place",
                            user));
        }
        return out;
    } catch (const YAML::Exception& e) {
        return fail(std::string("invalid YAML: ") + e.what());
    } catch (const std::exception& e) {
        return fail(std::string("cannot change the kubeconfig: ") + e.what());
    }
}

Result<void> replace_file_atomically(const fs::path& file, std::string_view content) {
    std::error_code ec;
    // The canonical path follows symlinks, so the file written is the link's target; anything but
    // a regular file is refused.
    const fs::path target = fs::canonical(file, ec);
    if (ec) return fail(fmt::format("cannot write {}: {}", file.string(), ec.message()));
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        return fail(fmt::format("cannot write {}: stat: {}", file.string(), std::strerror(errno)));
    }
    if (!S_ISREG(st.st_mode)) return fail(fmt::format("cannot write {}: not a regular file", file.string()));
    // The file keeps its mode and, where the writer may give it, its owner.
    return write_file_atomically(target, content, st.st_mode & 07777, std::pair{st.st_uid, st.st_gid});
}

Result<void> update_auth_provider_config(const fs::path& file, std::string_view user, const KubeconfigValues& values) {
    // The lock is taken before reading, so the text edited is the one current while the lock is
    // held; the lock file is removed when `lock` is destroyed, after the write returns.
    auto lock = KubeconfigLock::acquire(file);
    if (!lock) return fail(lock.error());
    auto text = read_kubeconfig_text(file);
    if (!text) return fail(text.error());
    auto changed = set_auth_provider_config(*text, user, values);
    if (!changed) return fail(changed.error().context(file.string()));
    return replace_file_atomically(file, *changed);
}

Result<KubeconfigLock> KubeconfigLock::acquire(const fs::path& file, std::chrono::milliseconds wait) {
    fs::path lock = file;
    lock += ".lock";
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        // O_EXCL makes creation fail when the file exists, so only one caller holds the lock at a
        // time; the descriptor is not needed once the file exists.
        const int fd = ::open(lock.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return KubeconfigLock(lock);
        }
        if (errno != EEXIST) {
            return fail(fmt::format("cannot create the lock file {}: {}", lock.string(), std::strerror(errno)));
        }
        // Retries every 50 ms until the deadline, then fails naming the lock file, which may also
        // be one left behind.
        if (std::chrono::steady_clock::now() >= deadline) {
            return fail(
                fmt::format("{} exists: another program is changing the kubeconfig (or left the lock "
                            "behind)",
                            lock.string()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

KubeconfigLock::~KubeconfigLock() {
    // An empty path_ leaves nothing to remove.
    if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace corvane
