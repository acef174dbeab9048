/*
 * Reads kubeconfig files and turns their YAML into Kubeconfig structures. kubeconfig_paths picks
 * the candidate files, load_kubeconfig_files reads each existing one through kubeconfig_bytes,
 * parse_kubeconfig converts it, and merge_kubeconfig folds later files into the first so the
 * earliest entry of each name stays. Before any YAML::Load, check_yaml_expansion streams the text
 * through ExpansionCount to bound how many nodes its aliases add. Field readers throw BadField
 * carrying a location such as "users 'admin'", and parse_kubeconfig turns it into a failed Result,
 * so one malformed field rejects the whole file. Relative paths are resolved against the absolute
 * directory of the file that holds them.
 */
#include "core/sources/kubeconfig.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_map>

#include "core/text/base64.hpp"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// A kubeconfig is a few kilobytes; anything far larger is not one.
constexpr uintmax_t kMaxKubeconfigBytes = 16u << 20;

// Thrown inside this file only, turned into an Error by parse_kubeconfig.
struct BadField {
    // Already names the entry and the field, e.g. "clusters[0]: field 'server' is not a text", and
    // becomes the error's text unchanged.
    std::string message;
};

// Counts the nodes of a document as if every alias were a copy of its anchor's node, without
// building any: a few kilobytes of nested aliases stand for billions of nodes, which whatever
// walks the document (a conversion, a comparison) would visit one by one.
class ExpansionCount final : public YAML::EventHandler {
public:
    // Thrown from OnAlias to stop the parse as soon as the limit is crossed, so the count never
    // runs far past it.
    struct TooMany {};

    // The limit caps only aliased_, the nodes that aliases add; nodes written out in the text are
    // not counted against it.
    explicit ExpansionCount(uint64_t limit) : limit_(limit) {}

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { leaf(anchor); }
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, const std::string&) override {
        leaf(anchor);
    }
    // Adds the recorded size of the anchored node: with &a on a three-node map, each *a adds 3 to
    // both aliased_ and total_. A map holding such aliases then records a larger size for its own
    // anchor, so nested aliases grow geometrically while the number of events stays small.
    void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
        auto it = sizes_.find(anchor);
        // An alias of a node still open (a cycle) is one node here; the loader refuses it.
        const uint64_t n = it == sizes_.end() ? 1 : it->second;
        aliased_ += n;
        if (aliased_ > limit_) throw TooMany{};
        total_ += n;
    }
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(anchor);
    }
    void OnSequenceEnd() override { close(); }
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
        open(anchor);
    }
    void OnMapEnd() override { close(); }

private:
    // A scalar or null is one node; an anchor on it records size 1 for later aliases.
    void leaf(YAML::anchor_t anchor) {
        ++total_;
        if (anchor != YAML::NullAnchor) sizes_[anchor] = 1;
    }
    // Remembers total_ from before the collection itself is counted, so close can take the
    // difference.
    void open(YAML::anchor_t anchor) {
        open_.push_back({anchor, total_});
        ++total_;
    }
    // A stray end without a start is ignored. The size stored for an anchor covers the collection
    // node, its children and everything their aliases added, e.g. opened at total_ 10 and closed
    // at 14 gives 4.
    void close() {
        if (open_.empty()) return;
        const auto [anchor, start] = open_.back();
        open_.pop_back();
        if (anchor != YAML::NullAnchor) sizes_[anchor] = total_ - start;
    }

    const uint64_t limit_;  // of the nodes that aliases add
    uint64_t aliased_ = 0;
    // Nodes written plus those aliases added: bounded by the text's length and the limit.
    uint64_t total_ = 0;
    // Collections not yet closed, innermost last, each with its anchor and the value of total_
    // when it opened.
    std::vector<std::pair<YAML::anchor_t, uint64_t>> open_;
    // Expanded size of each anchored node already closed; an anchor still open is absent, which
    // OnAlias counts as 1.
    std::unordered_map<YAML::anchor_t, uint64_t> sizes_;
};

// Absent and null both give an empty string, so callers cannot tell them from an explicit empty
// text; a map or sequence is refused with the field's location.
std::string scalar(const YAML::Node& map, const char* key, const std::string& where) {
    YAML::Node n = map[key];
    if (!n || n.IsNull()) return {};
    if (!n.IsScalar()) throw BadField{fmt::format("{}: field '{}' is not a text", where, key)};
    return n.Scalar();
}

// Absent or null means false; otherwise yaml-cpp's bool conversion decides, so a text it does not
// accept is refused rather than read as false.
bool boolean(const YAML::Node& map, const char* key, const std::string& where) {
    YAML::Node n = map[key];
    if (!n || n.IsNull()) return false;
    bool v = false;
    if (!n.IsScalar() || !YAML::convert<bool>::decode(n, v)) {
        throw BadField{fmt::format("{}: field '{}' is not true or false", where, key)};
    }
    return v;
}

// Never quotes the value: *-data fields hold keys.
std::optional<std::string> data_field(const YAML::Node& map, const char* key, const std::string& where) {
    // A missing or empty field gives nullopt, so an empty *-data value reads as absent rather than
    // as zero bytes.
    std::string text = scalar(map, key, where);
    if (text.empty()) return std::nullopt;
    auto decoded = decode_data_text(text);
    if (!decoded) throw BadField{fmt::format("{}: field '{}' is not valid base64", where, key)};
    return std::move(*decoded);
}

// Empty stays empty, so an unset path does not become the directory itself; e.g. "../ca.crt" with
// base /home/u/.kube becomes /home/u/ca.crt.
std::string resolve_path(const std::string& p, const fs::path& base_dir) {
    if (p.empty()) return p;
    fs::path path(p);
    if (path.is_absolute()) return p;
    return (base_dir / path).lexically_normal().string();
}

// Every entry must be a scalar; a nested list or map anywhere rejects the whole field.
std::vector<std::string> string_list(const YAML::Node& map, const char* key, const std::string& where) {
    std::vector<std::string> out;
    YAML::Node n = map[key];
    if (!n || n.IsNull()) return out;
    if (!n.IsSequence()) throw BadField{fmt::format("{}: field '{}' is not a list", where, key)};
    for (const auto& item : n) {
        if (!item.IsScalar()) throw BadField{fmt::format("{}: an entry of '{}' is not a text", where, key)};
        out.push_back(item.Scalar());
    }
    return out;
}

// Each entry of a named list: "- name: x\n  <kind>: {...}".
template <class F>
void named_entries(const YAML::Node& root, const char* list, const char* kind, F&& each) {
    YAML::Node seq = root[list];
    if (!seq || seq.IsNull()) return;
    if (!seq.IsSequence()) throw BadField{fmt::format("'{}' is not a list", list)};
    size_t index = 0;
    for (const auto& entry : seq) {
        // The location starts as the index form, e.g. "clusters[2]", and switches to the entry's
        // name once one is found, so errors point at what the user wrote.
        std::string where = fmt::format("{}[{}]", list, index++);
        if (!entry.IsMap()) throw BadField{where + ": not a mapping"};
        std::string name = scalar(entry, "name", where);
        if (!name.empty()) where = fmt::format("{} '{}'", list, name);
        YAML::Node body = entry[kind];
        if (body && !body.IsNull() && !body.IsMap()) throw BadField{fmt::format("{}: '{}' is not a mapping", where, kind)};
        // A missing or null body is passed as an empty map, so the callback's field readers see
        // only absent fields and return their defaults instead of failing.
        each(std::move(name), body && body.IsMap() ? body : YAML::Node(YAML::NodeType::Map), where);
    }
}

ExecConfig parse_exec(const YAML::Node& n, const fs::path& base_dir, const std::string& where) {
    ExecConfig e;
    std::string w = where + ": exec";
    e.api_version = scalar(n, "apiVersion", w);
    e.command = scalar(n, "command", w);
    // Like the command-line client: a relative command with a slash is relative to the file,
    // a bare name is looked up in PATH.
    if (e.command.find('/') != std::string::npos) e.command = resolve_path(e.command, base_dir);
    e.args = string_list(n, "args", w);
    YAML::Node env = n["env"];
    if (env && !env.IsNull()) {
        if (!env.IsSequence()) throw BadField{w + ": field 'env' is not a list"};
        for (const auto& item : env) {
            if (!item.IsMap()) throw BadField{w + ": an entry of 'env' is not a mapping"};
            // Both name and value go through scalar, so either one missing yields an empty string
            // rather than an error; entries keep file order.
            e.env.push_back({scalar(item, "name", w), scalar(item, "value", w)});
        }
    }
    e.interactive_mode = scalar(n, "interactiveMode", w);
    e.provide_cluster_info = boolean(n, "provideClusterInfo", w);
    return e;
}

// Never quotes a value of the config: it holds tokens and the client secret.
AuthProviderConfig parse_auth_provider(const YAML::Node& n, const std::string& where) {
    AuthProviderConfig a;
    std::string w = where + ": auth-provider";
    a.name = scalar(n, "name", w);
    YAML::Node config = n["config"];
    if (!config || config.IsNull()) return a;
    if (!config.IsMap()) throw BadField{w + ": field 'config' is not a mapping"};
    for (const auto& kv : config) {
        if (!kv.first.IsScalar()) throw BadField{w + ": a key of 'config' is not a text"};
        const std::string& key = kv.first.Scalar();
        // A null value keeps its key with an empty text, which value() cannot tell from a missing
        // key.
        if (kv.second.IsNull()) {
            a.config.emplace_back(key, std::string());
        } else if (kv.second.IsScalar()) {
            a.config.emplace_back(key, kv.second.Scalar());
        } else {
            throw BadField{fmt::format("{}: config entry '{}' is not a text", w, key)};
        }
    }
    return a;
}

// "as-user-extra": a mapping of keys to lists of texts.
std::vector<std::pair<std::string, std::vector<std::string>>> parse_user_extra(const YAML::Node& u,
                                                                               const std::string& where) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    YAML::Node n = u["as-user-extra"];
    if (!n || n.IsNull()) return out;
    if (!n.IsMap()) throw BadField{where + ": field 'as-user-extra' is not a mapping"};
    for (const auto& kv : n) {
        if (!kv.first.IsScalar()) throw BadField{where + ": a key of 'as-user-extra' is not a text"};
        std::string key = kv.first.Scalar();
        std::vector<std::string> values;
        // A null value gives the key with an empty list; anything else must be a list of scalars.
        if (!kv.second.IsNull()) {
            if (!kv.second.IsSequence()) {
                throw BadField{fmt::format("{}: as-user-extra '{}' is not a list", where, key)};
            }
            for (const auto& item : kv.second) {
                if (!item.IsScalar()) {
                    throw BadField{fmt::format("{}: an entry of as-user-extra '{}' is not a text", where, key)};
                }
                values.push_back(item.Scalar());
            }
        }
        out.emplace_back(std::move(key), std::move(values));
    }
    return out;
}

// Names already in `into` win. `known` is not updated inside the loop, so a name repeated within
// `later` is appended each time, in keeping with duplicates being kept.
template <class T>
void append_new_names(std::vector<T>& into, const std::vector<T>& later) {
    std::set<std::string> known;
    for (const auto& e : into) known.insert(e.name);
    for (const auto& e : later) {
        if (!known.contains(e.name)) into.push_back(e);
    }
}

// Linear scan returning the first match, so with duplicate names the earlier entry is found.
template <class T>
const T* find_named(const std::vector<T>& list, std::string_view name) {
    for (const auto& e : list) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

// An empty HOME falls through to the password database; an empty path means neither is known, and
// kubeconfig_paths then offers no file.
fs::path home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

}  // namespace

namespace {

// The text of a kubeconfig file, or why it cannot be had, without the file's name.
Result<std::string> kubeconfig_bytes(const fs::path& p) {
    std::error_code ec;
    // The size is checked before opening, so an oversized file is refused without reading it;
    // file_size also reports an error for a directory.
    auto size = fs::file_size(p, ec);
    if (ec) return fail(ec.message());
    if (size > kMaxKubeconfigBytes) return fail("it is too large for a kubeconfig");
    // errno is cleared so a failed open reports its own cause; when the stream fails without
    // setting errno the generic text is used.
    errno = 0;
    std::ifstream in(p, std::ios::binary);
    if (!in) return fail(errno != 0 ? std::strerror(errno) : "it cannot be opened");
    std::ostringstream ss;
    ss << in.rdbuf();
    // Only bad() on the input stream marks a read error here.
    if (in.bad()) return fail("it cannot be read to its end");
    return ss.str();
}

}  // namespace

// Adds the file's name as context, which kubeconfig_bytes leaves out so that load_kubeconfig_files
// can report the bare reason separately.
Result<std::string> read_kubeconfig_text(const fs::path& p) {
    auto text = kubeconfig_bytes(p);
    if (!text) return fail(text.error().context(fmt::format("cannot read {}", p.string())));
    return text;
}

// Same size-then-read order as kubeconfig_bytes, with a caller-given limit and every message
// naming `what` and the path.
Result<std::string> read_credential_file(const std::string& path, size_t limit, std::string_view what) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return fail(fmt::format("cannot read {} {}: {}", what, path, ec.message()));
    if (size > limit) return fail(fmt::format("{} {} is too large", what, path));
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(fmt::format("cannot open {} {}", what, path));
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Drops newlines, carriage returns, spaces and tabs, so a value folded over several lines decodes
// as one; any other stray character is left for base64::decode to refuse.
Result<std::string> decode_data_text(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') compact.push_back(c);
    }
    return base64::decode(compact);
}

// First match in file order; an absent key and an empty value both give an empty string.
std::string AuthProviderConfig::value(std::string_view key) const {
    for (const auto& [k, v] : config) {
        if (k == key) return v;
    }
    return {};
}

const KubeContext* Kubeconfig::find_context(std::string_view name) const { return find_named(contexts, name); }
const KubeCluster* Kubeconfig::find_cluster(std::string_view name) const { return find_named(clusters, name); }
const KubeUser* Kubeconfig::find_user(std::string_view name) const { return find_named(users, name); }

Result<void> check_yaml_expansion(std::string_view text) {
    // Far more than the anchors of any kubeconfig stand for (a shared exec block per user), and
    // little enough that whatever walks the document stays quick.
    constexpr uint64_t kMaxNodes = 1'000'000;
    try {
        std::istringstream in{std::string(text)};
        YAML::Parser parser(in);
        ExpansionCount count(kMaxNodes);
        // The first document only, the one the loader reads: a text that the parser cannot move
        // past may report further documents for ever.
        parser.HandleNextDocument(count);
    } catch (const ExpansionCount::TooMany&) {
        // Only aliasing beyond the limit is refused; a large document without aliases adds nothing
        // to aliased_.
        return fail(fmt::format("its aliases expand to more than {} nodes (the document contains excessive aliasing)",
                                kMaxNodes));
    } catch (const YAML::Exception& e) {
        // Syntax errors surface here as well, before YAML::Load would meet them.
        return fail(std::string("invalid YAML: ") + e.what());
    }
    return {};
}

Result<Kubeconfig> parse_kubeconfig(std::string_view text, const fs::path& base_dir) {
    Kubeconfig cfg;
    // Checked first because converting the loaded document visits each alias as a full copy; a
    // text refused here is never loaded.
    if (auto bounded = check_yaml_expansion(text); !bounded) return fail(bounded.error());
    try {
        YAML::Node root = YAML::Load(std::string(text));
        if (!root || root.IsNull()) return cfg;  // an empty file is an empty config
        if (!root.IsMap()) return fail("the kubeconfig is not a mapping");

        // Clusters, users and contexts are each optional: named_entries returns at once when a
        // list is absent or null.
        named_entries(root, "clusters", "cluster", [&](std::string name, const YAML::Node& c, const std::string& w) {
            KubeCluster k;
            k.name = std::move(name);
            k.server = scalar(c, "server", w);
            k.certificate_authority = resolve_path(scalar(c, "certificate-authority", w), base_dir);
            k.certificate_authority_data = data_field(c, "certificate-authority-data", w);
            k.insecure_skip_tls_verify = boolean(c, "insecure-skip-tls-verify", w);
            k.tls_server_name = scalar(c, "tls-server-name", w);
            k.proxy_url = scalar(c, "proxy-url", w);
            cfg.clusters.push_back(std::move(k));
        });
        named_entries(root, "users", "user", [&](std::string name, const YAML::Node& u, const std::string& w) {
            KubeUser k;
            k.name = std::move(name);
            k.client_certificate = resolve_path(scalar(u, "client-certificate", w), base_dir);
            k.client_certificate_data = data_field(u, "client-certificate-data", w);
            k.client_key = resolve_path(scalar(u, "client-key", w), base_dir);
            k.client_key_data = data_field(u, "client-key-data", w);
            k.token = scalar(u, "token", w);
            k.token_file = resolve_path(scalar(u, "tokenFile", w), base_dir);
            k.username = scalar(u, "username", w);
            k.password = scalar(u, "password", w);
            // exec and auth-provider stay nullopt when absent or null; present but not a mapping
            // is an error.
            if (YAML::Node e = u["exec"]; e && !e.IsNull()) {
                if (!e.IsMap()) throw BadField{w + ": field 'exec' is not a mapping"};
                k.exec = parse_exec(e, base_dir, w);
            }
            if (YAML::Node ap = u["auth-provider"]; ap && !ap.IsNull()) {
                if (!ap.IsMap()) throw BadField{w + ": field 'auth-provider' is not a mapping"};
                k.auth_provider = parse_auth_provider(ap, w);
            }
            k.as = scalar(u, "as", w);
            k.as_uid = scalar(u, "as-uid", w);
            k.as_groups = string_list(u, "as-groups", w);
            k.as_user_extra = parse_user_extra(u, w);
            cfg.users.push_back(std::move(k));
        });
        named_entries(root, "contexts", "context", [&](std::string name, const YAML::Node& c, const std::string& w) {
            KubeContext k;
            k.name = std::move(name);
            k.cluster = scalar(c, "cluster", w);
            k.user = scalar(c, "user", w);
            k.namespace_ = scalar(c, "namespace", w);
            cfg.contexts.push_back(std::move(k));
        });
        // A missing current-context stays empty, which merge_kubeconfig then fills from a later
        // file.
        cfg.current_context = scalar(root, "current-context", "kubeconfig");
    } catch (const BadField& e) {
        return fail(e.message);
    } catch (const YAML::Exception& e) {
        // The parser's message names line and column, never the content.
        return fail(std::string("invalid YAML: ") + e.what());
    } catch (const std::exception& e) {
        // Any other exception from loading or conversion is still returned as a failed Result
        // rather than escaping.
        return fail(std::string("cannot read the kubeconfig: ") + e.what());
    }
    return cfg;
}

// Later files only add names not yet present. current_context comes from the first file that sets
// one, e.g. files A (none) and B (current-context: prod) give prod.
void merge_kubeconfig(Kubeconfig& into, const Kubeconfig& later) {
    append_new_names(into.clusters, later.clusters);
    append_new_names(into.users, later.users);
    append_new_names(into.contexts, later.contexts);
    if (into.current_context.empty()) into.current_context = later.current_context;
}

std::vector<fs::path> kubeconfig_paths() {
    std::vector<fs::path> out;
    const char* env = std::getenv("KUBECONFIG");
    if (env && *env) {
        std::string_view list(env);
        std::set<std::string> seen;
        // Splits on ':' and drops empty items and repeats, e.g. "a::b:a" gives a, b. A KUBECONFIG
        // made only of colons gives an empty list, not the home file.
        while (!list.empty()) {
            size_t colon = list.find(':');
            std::string item(list.substr(0, colon));
            list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
            if (!item.empty() && seen.insert(item).second) out.emplace_back(item);
        }
        return out;
    }
    fs::path home = home_dir();
    if (!home.empty()) out.push_back(home / ".kube" / "config");
    return out;
}

Result<Kubeconfig> load_kubeconfig_files(const std::vector<fs::path>& paths, KubeconfigFailure* failure) {
    Kubeconfig merged;
    bool any = false;
    // Gives `failure` the bare reason and the Result a reason prefixed with the file, so callers
    // can show either.
    auto failed = [&](const fs::path& file, const Error& why) {
        if (failure) *failure = {file, why.message};
        return fail(why.context(file.string()));
    };
    for (const auto& p : paths) {
        std::error_code ec;
        // An error while checking also counts as missing.
        if (!fs::exists(p, ec)) continue;  // as the command-line client: missing entries are skipped
        auto text = kubeconfig_bytes(p);
        if (!text) return failed(p, text.error());
        // The file's absolute directory is the base for its relative paths, so they do not depend
        // on the working directory at a later use.
        fs::path base = fs::absolute(p, ec).parent_path();
        auto cfg = parse_kubeconfig(*text, base);
        if (!cfg) return failed(p, cfg.error());
        // Each user records the absolute file that defines it; merging copies entries whole, so
        // the record survives.
        for (auto& u : cfg->users) u.file = fs::absolute(p, ec);
        // The first existing file is moved in whole, keeping its duplicates and current_context as
        // written; later files go through merge_kubeconfig.
        if (!any) {
            merged = std::move(*cfg);
            any = true;
        } else {
            merge_kubeconfig(merged, *cfg);
        }
    }
    if (!any) {
        std::string why;
        // The message assumes paths came from kubeconfig_paths, where an empty list means
        // KUBECONFIG gave no item and no home directory was found.
        if (paths.empty()) {
            why = "no kubeconfig: KUBECONFIG is not set and there is no home directory";
        } else {
            std::string names;
            for (const auto& p : paths) names += (names.empty() ? "" : ", ") + p.string();
            why = fmt::format("no kubeconfig found (looked for {})", names);
        }
        if (failure) *failure = {{}, why};
        return fail(std::move(why));
    }
    return merged;
}

Result<Kubeconfig> load_kubeconfig(KubeconfigFailure* failure) {
    return load_kubeconfig_files(kubeconfig_paths(), failure);
}

}  // namespace corvane
