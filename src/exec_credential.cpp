/*
 * Obtains Kubernetes client credentials by running an exec credential plugin, and caches them per
 * plugin set-up. run_exec_plugin checks the apiVersion and interactive mode and spawns the command
 * with stdin and stderr on /dev/null, stdout on a pipe and KUBERNETES_EXEC_INFO in its
 * environment. It then reads at most 1 MiB within the timeout, requires a zero exit and parses the
 * ExecCredential JSON. cached_exec_credential keys a process-wide cache by the set-up's JSON and
 * runs the plugin only when no unexpired credential is stored, one run at a time per key.
 * forget_exec_credential drops the stored credential.
 */
#include "exec_credential.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "base64.hpp"
#include "json.hpp"
#include "rfc3339.hpp"

extern char** environ;

namespace corvane {

namespace {

// Output beyond this many bytes (1 MiB) aborts the run.
constexpr size_t kMaxPluginOutput = 1u << 20;

// interactive is always false. The cluster block is added only when the set-up asks for it and
// cluster data was passed, each optional field only when set, and the CA data is base64-encoded.
std::string exec_info_json(const ExecConfig& exec, const ExecClusterInfo* cluster) {
    Json spec = Json::object();
    spec["interactive"] = false;
    if (cluster && exec.provide_cluster_info) {
        Json c = Json::object();
        c["server"] = cluster->server;
        if (!cluster->tls_server_name.empty()) c["tls-server-name"] = cluster->tls_server_name;
        if (cluster->insecure_skip_tls_verify) c["insecure-skip-tls-verify"] = true;
        if (!cluster->certificate_authority_data.empty()) {
            c["certificate-authority-data"] = base64::encode(std::string_view(cluster->certificate_authority_data));
        }
        if (!cluster->proxy_url.empty()) c["proxy-url"] = cluster->proxy_url;
        spec["cluster"] = c;
    }
    Json info = {{"apiVersion", exec.api_version}, {"kind", "ExecCredential"}, {"spec", spec}};
    return to_json_text(info);
}

std::vector<std::string> plugin_environment(const ExecConfig& exec, const ExecClusterInfo* cluster) {
    // Inherited variables with a name the configuration sets, and any inherited
    // KUBERNETES_EXEC_INFO, are dropped; the configured values are appended after the inherited
    // ones.
    std::set<std::string> overridden{"KUBERNETES_EXEC_INFO"};
    for (const auto& e : exec.env) overridden.insert(e.name);
    std::vector<std::string> env;
    for (char** p = environ; p && *p; ++p) {
        std::string_view entry(*p);
        // An entry without '=' takes its whole text as the name.
        std::string name(entry.substr(0, entry.find('=')));
        if (!overridden.contains(name)) env.emplace_back(entry);
    }
    for (const auto& e : exec.env) env.push_back(e.name + "=" + e.value);
    env.push_back("KUBERNETES_EXEC_INFO=" + exec_info_json(exec, cluster));
    return env;
}

// The pointers point into the strings of `v`, so `v` must stay alive and unchanged while they are
// used; the trailing null ends the array as posix_spawn expects.
std::vector<char*> c_strings(std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Requires kind ExecCredential, the requested apiVersion and a status object. A certificate and a
// key must come together, and a token or a certificate must be there. Fields that are not strings
// count as missing.
Result<ExecCredential> parse_credential(const ExecConfig& exec, std::string_view output) {
    auto doc = parse_json(output);
    if (!doc || !doc->is_object()) return fail("its output is not a JSON object");
    const Json& j = *doc;
    auto text = [](const Json& o, const char* key) -> std::string {
        auto it = o.find(key);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (text(j, "kind") != "ExecCredential") return fail("its output is not an ExecCredential");
    if (text(j, "apiVersion") != exec.api_version) {
        return fail(fmt::format("it answered with apiVersion '{}' instead of '{}'", text(j, "apiVersion"),
                                exec.api_version));
    }
    auto st = j.find("status");
    if (st == j.end() || !st->is_object()) return fail("its output has no status");
    ExecCredential c;
    c.token = text(*st, "token");
    std::string cert = text(*st, "clientCertificateData"), key = text(*st, "clientKeyData");
    if (!cert.empty() || !key.empty()) {
        if (cert.empty() || key.empty()) return fail("it gave a client certificate without its key, or a key alone");
        c.client_certificate_data = std::move(cert);
        c.client_key_data = std::move(key);
    }
    if (c.token.empty() && !c.client_certificate_data) return fail("it gave neither a token nor a client certificate");
    // Without an expirationTimestamp the credential has no expiry and stays cached until it is
    // forgotten.
    if (std::string exp = text(*st, "expirationTimestamp"); !exp.empty()) {
        auto t = rfc3339::parse(exp);
        if (!t) return fail("its expirationTimestamp is not an RFC 3339 time");
        // The nanosecond time is cast to the system clock's duration so that still_valid can
        // compare it with system_clock::now().
        c.expiry = std::chrono::time_point_cast<std::chrono::system_clock::duration>(*t);
    }
    return c;
}

// The key covers apiVersion, command, args and env in order. Cluster data is included only when
// the set-up provides it, so otherwise set-ups for different clusters share one entry.
std::string cache_key(const ExecConfig& exec, const ExecClusterInfo* cluster) {
    Json k = Json::array({exec.api_version, exec.command, exec.args});
    Json env = Json::array();
    for (const auto& e : exec.env) env.push_back(Json::array({e.name, e.value}));
    k.push_back(env);
    if (exec.provide_cluster_info && cluster) {
        k.push_back(Json::array({cluster->server, cluster->tls_server_name, cluster->insecure_skip_tls_verify,
                                 base64::encode(std::string_view(cluster->certificate_authority_data)),
                                 cluster->proxy_url}));
    }
    return to_json_text(k);
}

struct CacheEntry {
    std::mutex run;  // one plugin run at a time per set-up
    // Reset before every plugin run and set only by a run that succeeds.
    std::optional<ExecCredential> credential;
};

struct Cache {
    std::mutex lock;
    // Entries are created on first use and never removed. Each caller holds its own shared_ptr to
    // an entry.
    std::map<std::string, std::shared_ptr<CacheEntry>> entries;
};

// Process-wide and never destroyed: reading tasks may outlive main's locals.
Cache& cache() {
    static Cache* c = new Cache();
    return *c;
}

std::shared_ptr<CacheEntry> entry_for(const std::string& key) {
    Cache& c = cache();
    // The map lock is held only to find or create the entry. The plugin runs under the entry's own
    // mutex, so different set-ups do not wait for each other.
    std::lock_guard g(c.lock);
    auto& e = c.entries[key];
    if (!e) e = std::make_shared<CacheEntry>();
    return e;
}

// A credential without an expiry counts as valid indefinitely.
bool still_valid(const ExecCredential& c) {
    return !c.expiry || std::chrono::system_clock::now() < *c.expiry;
}

}  // namespace

Result<ExecCredential> run_exec_plugin(const ExecConfig& exec, const ExecClusterInfo* cluster,
                                       std::chrono::milliseconds timeout, std::stop_token stop) {
    auto failure = [&](const std::string& why) {
        return fail(fmt::format("exec credential plugin '{}': {}", exec.command, why));
    };
    if (exec.command.empty()) return fail("exec credential plugin without a command");
    // Only the two client.authentication.k8s.io versions are accepted. v1 also requires
    // interactiveMode, and Always is refused because the plugin gets no terminal.
    if (exec.api_version != "client.authentication.k8s.io/v1" &&
        exec.api_version != "client.authentication.k8s.io/v1beta1") {
        return failure(fmt::format("apiVersion '{}' is not supported", exec.api_version));
    }
    if (exec.api_version == "client.authentication.k8s.io/v1" && exec.interactive_mode.empty()) {
        return failure("interactiveMode must be given for apiVersion client.authentication.k8s.io/v1");
    }
    if (exec.interactive_mode == "Always") return failure("it needs an interactive terminal, which is not available");

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return failure(std::string("cannot create a pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // Its diagnostics could quote secrets; they go nowhere.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Every descriptor from 3 up is closed in the child, so it keeps only stdin, stdout and
    // stderr.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<std::string> argv_s{exec.command};
    argv_s.insert(argv_s.end(), exec.args.begin(), exec.args.end());
    std::vector<std::string> env_s = plugin_environment(exec, cluster);
    auto argv = c_strings(argv_s);
    auto envp = c_strings(env_s);

    pid_t pid = -1;
    // A command containing a slash is run as that path; a bare name is looked up in PATH.
    int rc = exec.command.find('/') != std::string::npos
                 ? ::posix_spawn(&pid, exec.command.c_str(), &actions, nullptr, argv.data(), envp.data())
                 : ::posix_spawnp(&pid, exec.command.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent then closes its write end, so the read end reaches end of file once the child's
    // copies of it are closed.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return failure(std::string("cannot start it: ") + std::strerror(rc));
    }

    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string out;
    std::string why;
    char buf[4096];
    // The loop ends at end of file with `why` empty, or with a reason in `why`.
    while (why.empty()) {
        if (stop.stop_requested()) {
            why = "interrupted";
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            why = fmt::format("no answer within {} ms", timeout.count());
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // poll waits at most 100 ms, so a stop request is noticed soon. With 2500 ms left it waits
        // 100 ms; with 40 ms left it waits 40.
        int n = ::poll(&p, 1, int(std::min<int64_t>(left.count(), 100)));
        if (n < 0 && errno != EINTR) {
            why = std::string("poll failed: ") + std::strerror(errno);
        } else if (n > 0) {
            ssize_t got = ::read(fds[0], buf, sizeof buf);
            // End of file: the output is complete.
            if (got == 0) break;
            if (got < 0) {
                if (errno != EINTR && errno != EAGAIN) why = std::string("read failed: ") + std::strerror(errno);
            } else if (out.size() + size_t(got) > kMaxPluginOutput) {
                why = "its output is too large";
            } else {
                out.append(buf, size_t(got));
            }
        }
    }
    ::close(fds[0]);

    int status = 0;
    // After any failure while reading, the plugin is killed and reaped so that no zombie remains.
    if (!why.empty()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return failure(why);
    }
    // Output is complete; the plugin gets what is left of the time to exit.
    while (true) {
        // The exit is checked every 10 ms against the same deadline, so reading and exiting share
        // one timeout.
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) return failure(std::string("waitpid failed: ") + std::strerror(errno));
        if (std::chrono::steady_clock::now() >= deadline || stop.stop_requested()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return failure("it did not exit in time");
        }
        ::usleep(10000);
    }
    if (WIFSIGNALED(status)) return failure(fmt::format("killed by signal {}", WTERMSIG(status)));
    // A death by signal or a nonzero exit fails even when the output was complete.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return failure(fmt::format("exited with status {}", WEXITSTATUS(status)));
    }
    auto cred = parse_credential(exec, out);
    // Parse errors get the plugin's command as prefix, like the other failures.
    if (!cred) return failure(cred.error().message);
    return cred;
}

Result<ExecCredential> cached_exec_credential(const ExecConfig& exec, const ExecClusterInfo* cluster,
                                              std::chrono::milliseconds timeout, std::stop_token stop) {
    auto entry = entry_for(cache_key(exec, cluster));
    // The entry's mutex is held across the plugin run. Concurrent callers for one set-up therefore
    // wait, then return the credential the first run stored.
    std::lock_guard g(entry->run);
    if (entry->credential && still_valid(*entry->credential)) return *entry->credential;
    // An expired credential is dropped before the run, so a failed run leaves the entry empty.
    entry->credential.reset();
    auto fresh = run_exec_plugin(exec, cluster, timeout, stop);
    if (fresh) entry->credential = *fresh;
    return fresh;
}

void forget_exec_credential(const ExecConfig& exec, const ExecClusterInfo* cluster) {
    auto entry = entry_for(cache_key(exec, cluster));
    // Taking the run mutex means a plugin run in progress finishes first, and then what it stored
    // is dropped.
    std::lock_guard g(entry->run);
    entry->credential.reset();
}

}  // namespace corvane
