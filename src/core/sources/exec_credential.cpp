/*
 * Obtains cluster client credentials by running an exec credential plugin. run_plugin validates
 * the configuration and spawns the command with an environment that carries KUBERNETES_EXEC_INFO.
 * It reads standard output and standard error under one deadline, waits for the plugin to exit,
 * and parses the ExecCredential JSON it printed. cached_exec_credential wraps this in a
 * process-wide cache keyed by the plugin's whole set-up, so a single run serves every concurrent
 * caller and a valid credential is reused until it expires, while a RetryGate holds failures back.
 * exec_credential_refused and exec_credential_accepted feed the cluster's verdicts back by run
 * number, turning repeated refusals of fresh credentials into a lasting failure until one is
 * accepted.
 */
#include "core/sources/exec_credential.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/base/logging.hpp"
#include "core/text/base64.hpp"
#include "core/text/json.hpp"
#include "core/text/rfc3339.hpp"
#include "core/base/secrets.hpp"
#include "core/text/utf8.hpp"

extern char** environ;

namespace corvane {

namespace {

// Standard output beyond 1 MiB fails the run instead of growing without bound.
constexpr size_t kMaxPluginOutput = 1u << 20;
// Of the plugin's standard error the error text quotes this much; the rest is read and dropped.
constexpr size_t kMaxStderrKept = 4096;
// The excerpt quotes at most 3 non-empty lines and at most 400 bytes.
constexpr size_t kStderrLinesQuoted = 3;
constexpr size_t kStderrQuoteBytes = 400;

// The first lines of the plugin's standard error, on one line, redacted, or empty.
std::string stderr_excerpt(std::string_view raw) {
    // Redacted whole before it is cut into lines and clipped: a PEM block spans lines, and no cut
    // may leave part of a secret behind.
    const std::string redacted = secrets::redact_outside(utf8::repair(raw));
    std::string_view err = redacted;
    std::string out;
    size_t lines = 0;
    // Worked example: "\n  error: expired\r\nlogin again\n" gives "error: expired; login again".
    // Blank lines are skipped and do not count toward the three.
    while (!err.empty() && lines < kStderrLinesQuoted) {
        const size_t nl = err.find('\n');
        std::string_view line = err.substr(0, nl);
        err = nl == std::string_view::npos ? std::string_view() : err.substr(nl + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty()) continue;
        if (!out.empty()) out += "; ";
        out += line;
        ++lines;
    }
    return utf8::clip(out, kStderrQuoteBytes);
}

// The "interactive" value is always false. The cluster section is added only when the config asks
// for it and a cluster is given, and empty or false optional fields are left out. The certificate
// authority data is base64-encoded.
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

// The plugin inherits this process's environment, minus every name the config sets and minus
// KUBERNETES_EXEC_INFO, so each of those names appears only with its configured value. An
// inherited entry without '=' is treated as a name in full.
std::vector<std::string> plugin_environment(const ExecConfig& exec, const ExecClusterInfo* cluster) {
    std::set<std::string> overridden{"KUBERNETES_EXEC_INFO"};
    for (const auto& e : exec.env) overridden.insert(e.name);
    std::vector<std::string> env;
    for (char** p = environ; p && *p; ++p) {
        std::string_view entry(*p);
        std::string name(entry.substr(0, entry.find('=')));
        if (!overridden.contains(name)) env.emplace_back(entry);
    }
    // Configured entries are appended in config order; a name configured twice appears twice.
    for (const auto& e : exec.env) env.push_back(e.name + "=" + e.value);
    env.push_back("KUBERNETES_EXEC_INFO=" + exec_info_json(exec, cluster));
    return env;
}

// The pointers point into v's strings, so v must outlive the result and must not change in the
// meantime. The trailing null ends the list, as posix_spawn expects.
std::vector<char*> c_strings(std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The output must be an object of kind ExecCredential with exactly the configured apiVersion and
// with a status object. The status must supply a token, a certificate and key pair, or both.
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
        // A certificate without its key, or a key alone, is rejected rather than half used.
        if (cert.empty() || key.empty()) return fail("it gave a client certificate without its key, or a key alone");
        c.client_certificate_data = std::move(cert);
        c.client_key_data = std::move(key);
    }
    if (c.token.empty() && !c.client_certificate_data) return fail("it gave neither a token nor a client certificate");
    // Both secrets are registered with the secrets registry before the credential leaves this
    // function.
    secrets::remember(c.token);
    if (c.client_key_data) secrets::remember_pem(*c.client_key_data);
    // A missing expiry leaves expiry empty, which still_valid treats as never expiring.
    if (std::string exp = text(*st, "expirationTimestamp"); !exp.empty()) {
        auto t = rfc3339::parse(exp);
        if (!t) return fail("its expirationTimestamp is not an RFC 3339 time");
        // The cast gives system_clock precision, so still_valid can compare the expiry with
        // system_clock::now.
        c.expiry = std::chrono::time_point_cast<std::chrono::system_clock::duration>(*t);
    }
    return c;
}

// The key holds every input that shapes a run, so equal set-ups share one entry. The cluster part
// is present only when exec_info_json would send it. The environment keeps config order, so the
// same variables listed in another order get a separate entry.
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
    std::mutex state;  // guards the rest; held only for a moment, never during a run
    // One plugin run at a time per set-up: set while one runs, `ran` told when it ends.
    bool running = false;
    std::condition_variable ran;
    std::optional<ExecCredential> credential;
    std::optional<Error> failure;  // of the last run, or the refusal told, while the gate holds it back
    // Decides when a failed set-up may be tried again; without_run consults it before any new run.
    RetryGate gate;
    // Counts runs, both succeeded and failed. The first run is number 1, so run 0 never names a
    // credential, and the refusal and acceptance calls ignore it.
    uint64_t runs = 0;
    // Credentials refused since one was last accepted, and the last one refused.
    unsigned refused_in_a_row = 0;
    uint64_t last_refused_run = 0;
    std::optional<std::string> refusal;  // told once fresh credentials keep being refused
};

struct Cache {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<CacheEntry>> entries;
};

// Process-wide and never destroyed: reading tasks may outlive main's locals.
Cache& cache() {
    static Cache* c = new Cache();
    return *c;
}

// Entries are created on first use and never removed. The shared pointer lets the caller keep
// using its entry after the map lock is released.
std::shared_ptr<CacheEntry> entry_for(const std::string& key) {
    Cache& c = cache();
    std::lock_guard g(c.lock);
    auto& e = c.entries[key];
    if (!e) e = std::make_shared<CacheEntry>();
    return e;
}

// A credential without an expiry stays valid until it is refused.
bool still_valid(const ExecCredential& c) {
    return !c.expiry || std::chrono::system_clock::now() < *c.expiry;
}

}  // namespace

namespace {

// `on_poll` is called every 100 ms or so while the plugin runs.
Result<ExecCredential> run_plugin(const ExecConfig& exec, const ExecClusterInfo* cluster,
                                  std::chrono::milliseconds timeout, const std::stop_token& stop,
                                  const std::function<void()>& on_poll) {
    // Prefixes every failure with the plugin's command so the message names its source.
    auto failure = [&](const std::string& why) {
        return fail(fmt::format("exec credential plugin '{}': {}", exec.command, why));
    };
    if (exec.command.empty()) return fail("exec credential plugin without a command");
    if (exec.api_version != "client.authentication.k8s.io/v1" &&
        exec.api_version != "client.authentication.k8s.io/v1beta1") {
        return failure(fmt::format("apiVersion '{}' is not supported", exec.api_version));
    }
    if (exec.api_version == "client.authentication.k8s.io/v1" && exec.interactive_mode.empty()) {
        return failure("interactiveMode must be given for apiVersion client.authentication.k8s.io/v1");
    }
    // "Always" cannot be met, because the plugin's standard input is /dev/null.
    if (exec.interactive_mode == "Always") return failure("it needs an interactive terminal, which is not available");

    int out_fds[2];
    int err_fds[2];
    // Close-on-exec keeps these ends out of other children; this child receives only its ends,
    // through the dup2 actions.
    if (::pipe2(out_fds, O_CLOEXEC) != 0) return failure(std::string("cannot create a pipe: ") + std::strerror(errno));
    if (::pipe2(err_fds, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(out_fds[0]);
        ::close(out_fds[1]);
        return failure(std::string("cannot create a pipe: ") + std::strerror(e));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fds[1], 1);
    // Its diagnostics explain a failure (an expired login); they are quoted redacted.
    posix_spawn_file_actions_adddup2(&actions, err_fds[1], 2);
    // The child keeps only descriptors 0 to 2, so no other open file of this process reaches the
    // plugin.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<std::string> argv_s{exec.command};
    argv_s.insert(argv_s.end(), exec.args.begin(), exec.args.end());
    std::vector<std::string> env_s = plugin_environment(exec, cluster);
    auto argv = c_strings(argv_s);
    auto envp = c_strings(env_s);

    pid_t pid = -1;
    // A command containing a slash is used as a path as it stands; a bare name goes through
    // posix_spawnp's search.
    int rc = exec.command.find('/') != std::string::npos
                 ? ::posix_spawn(&pid, exec.command.c_str(), &actions, nullptr, argv.data(), envp.data())
                 : ::posix_spawnp(&pid, exec.command.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent closes its write ends so that reads see end of file once the plugin closes its
    // own ends.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_fds[1]);
    ::close(err_fds[1]);
    if (rc != 0) {
        ::close(out_fds[0]);
        ::close(err_fds[0]);
        return failure(std::string("cannot start it: ") + std::strerror(rc));
    }

    // One deadline covers reading the output and waiting for the exit.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string out;
    std::string err;
    std::string why;
    char buf[4096];
    // Both pipes are read until the plugin closes them: one left full would block it.
    pollfd fds[2] = {{out_fds[0], POLLIN, 0}, {err_fds[0], POLLIN, 0}};
    int status = 0;
    bool reaped = false;
    // The loop runs until a failure reason is set or both pipes are closed.
    while (why.empty() && (fds[0].fd >= 0 || fds[1].fd >= 0)) {
        if (on_poll) on_poll();
        // Its output is complete and it has exited: a child it left behind may hold standard
        // error open, so what is there now is all that is waited for.
        if (fds[0].fd < 0 && !reaped && ::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
        if (stop.stop_requested()) {
            why = "interrupted";
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            why = fmt::format("no answer within {} ms", timeout.count());
            break;
        }
        // The 100 ms cap keeps on_poll and the stop check running while the plugin stays quiet.
        // Once the plugin has been reaped, a zero timeout only drains what is already there.
        int n = ::poll(fds, 2, reaped ? 0 : int(std::min<int64_t>(left.count(), 100)));
        // After reaping, a poll that finds nothing ends the reading, even if standard error is
        // still open.
        if (reaped && n == 0) break;
        if (n < 0 && errno != EINTR) {
            why = std::string("poll failed: ") + std::strerror(errno);
            break;
        }
        for (int i = 0; n > 0 && i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            // End of file or a hard error closes that pipe. Only a read error on standard output
            // fails the run; standard error is simply closed.
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                if (got < 0 && i == 0) why = std::string("read failed: ") + std::strerror(errno);
                ::close(fds[i].fd);
                fds[i].fd = -1;
            } else if (got > 0 && i == 0) {
                // The first read that would pass 1 MiB sets the reason, which ends the loop and
                // kills the plugin.
                if (out.size() + size_t(got) > kMaxPluginOutput) {
                    why = "its output is too large";
                } else {
                    out.append(buf, size_t(got));
                }
            } else if (got > 0) {
                // Example: with 4000 bytes kept and 200 read, only 96 are appended. Once 4096
                // bytes are kept, reads continue but append nothing, so the pipe never fills.
                err.append(buf, std::min(size_t(got), kMaxStderrKept - std::min(kMaxStderrKept, err.size())));
            }
        }
    }
    for (auto& p : fds) {
        if (p.fd >= 0) ::close(p.fd);
    }

    auto failure_with_stderr = [&](const std::string& what) {
        std::string excerpt = stderr_excerpt(err);
        return failure(excerpt.empty() ? what : what + ": " + excerpt);
    };
    if (!why.empty()) {
        if (!reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        // An interruption is reported without a stderr excerpt; every other reason quotes one.
        return why == "interrupted" ? failure(why) : failure_with_stderr(why);
    }
    // Output is complete; the plugin gets what is left of the time to exit.
    while (!reaped) {
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) return failure(std::string("waitpid failed: ") + std::strerror(errno));
        if (std::chrono::steady_clock::now() >= deadline || stop.stop_requested()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return failure_with_stderr("it did not exit in time");
        }
        ::usleep(10000);
    }
    // Death by a signal and a nonzero exit status are both failures that quote standard error.
    if (WIFSIGNALED(status)) return failure_with_stderr(fmt::format("killed by signal {}", WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return failure_with_stderr(fmt::format("exited with status {}", WEXITSTATUS(status)));
    }
    // The output is parsed only after a clean exit, and a parse failure also quotes standard
    // error.
    auto cred = parse_credential(exec, out);
    if (!cred) return failure_with_stderr(cred.error().message);
    return cred;
}

}  // namespace

// Runs the plugin without the cache and without a progress callback.
Result<ExecCredential> run_exec_plugin(const ExecConfig& exec, const ExecClusterInfo* cluster,
                                       std::chrono::milliseconds timeout, std::stop_token stop) {
    return run_plugin(exec, cluster, timeout, stop, {});
}

namespace {

// is_credential_refusal recognizes refusal messages by this prefix.
constexpr std::string_view kRefusalStart = "The cluster refuses the credentials of user ";

// The cached credential while it is valid, else the failure to return without a run, else none
// (a run is due). Call with `state` held.
std::optional<Result<ExecCredential>> without_run(CacheEntry& e) {
    // An expired credential is dropped. A stored failure is returned only while the gate still
    // holds back a run.
    if (e.credential && still_valid(*e.credential)) return *e.credential;
    e.credential.reset();
    if (e.failure && !e.gate.may_run(RetryGate::Clock::now())) return fail(*e.failure);
    return std::nullopt;
}

}  // namespace

Result<ExecCredential> cached_exec_credential(const ExecConfig& exec, const ExecClusterInfo* cluster,
                                              std::chrono::milliseconds timeout, std::stop_token stop,
                                              const CredentialWait* wait) {
    auto entry = entry_for(cache_key(exec, cluster));
    const auto since = std::chrono::steady_clock::now();
    bool told = false;
    auto tell_when_long = [&] {
        // Tells the caller at most once, after wait->after has passed. It is called both while
        // waiting for another caller's run and, through on_poll, during this caller's own run.
        if (told || !wait || !wait->tell || std::chrono::steady_clock::now() - since < wait->after) return;
        told = true;
        wait->tell();
    };
    std::unique_lock l(entry->state);
    // Another caller's run is waited for, told when long, and left when the caller stops; every
    // caller that waited for it takes its outcome.
    while (true) {
        if (auto ready = without_run(*entry)) return std::move(*ready);
        if (!entry->running) break;
        // Waking every 50 ms lets a stop or a long wait be noticed even when no run ends.
        entry->ran.wait_for(l, std::chrono::milliseconds(50));
        if (stop.stop_requested()) return fail(fmt::format("exec credential plugin '{}': interrupted", exec.command));
        // The lock is released around the callback, so it never runs while `state` is held.
        l.unlock();
        tell_when_long();
        l.lock();
    }
    // Claims the run, then releases the lock so that others can wait instead of starting their
    // own.
    entry->running = true;
    l.unlock();
    auto fresh = run_plugin(exec, cluster, timeout, stop, tell_when_long);
    l.lock();
    entry->running = false;
    entry->ran.notify_all();
    // The counter rises for every run, and a success is stamped with its number so later refusals
    // and acceptances can name it.
    ++entry->runs;
    if (fresh) {
        fresh->run = entry->runs;
        entry->credential = *fresh;
        // A refusal told stays until a credential is accepted: the plugin answering is no news.
        if (!entry->refusal) {
            entry->failure.reset();
            entry->gate.succeeded();
        }
    } else if (!stop.stop_requested()) {
        entry->failure = fresh.error();
        entry->gate.failed(RetryGate::Clock::now());
    }
    return fresh;
}

std::optional<std::string> exec_credential_refused(const ExecConfig& exec, const ExecClusterInfo* cluster,
                                                   uint64_t run, std::string_view user, std::string_view why) {
    auto entry = entry_for(cache_key(exec, cluster));
    std::lock_guard g(entry->state);
    // Run 0 and runs already counted are ignored. Example: if the credential of run 3 is refused
    // twice, it counts once; if run 4 is refused as well, the count reaches 2 and the refusal
    // message is made.
    if (run != 0 && run > entry->last_refused_run) {
        // The first refusal of this credential; later ones of requests sent with it say nothing new.
        entry->last_refused_run = run;
        ++entry->refused_in_a_row;
        if (entry->refused_in_a_row >= 2 && !entry->refusal) {
            entry->refusal = fmt::format("{}{}: {}; the credential plugin ran {} {}", kRefusalStart, user, why,
                                         entry->runs, entry->runs == 1 ? "time" : "times");
            LOG_ERROR("{}", *entry->refusal);
        }
        if (entry->refusal) {
            // Held back as a failing plugin is: asking it every round brings another refused one.
            entry->failure = Error(*entry->refusal);
            entry->gate.failed(RetryGate::Clock::now());
        }
    }
    // Dropping the refused credential makes the next call run the plugin again, subject to the
    // gate.
    if (entry->credential && entry->credential->run == run) entry->credential.reset();
    return entry->refusal;
}

void exec_credential_accepted(const ExecConfig& exec, const ExecClusterInfo* cluster, uint64_t run) {
    auto entry = entry_for(cache_key(exec, cluster));
    std::lock_guard g(entry->state);
    // An answer to the refused credential or an older one says nothing about the newer.
    if (run == 0 || run <= entry->last_refused_run || entry->refused_in_a_row == 0) return;
    entry->refused_in_a_row = 0;
    if (entry->refusal) {
        entry->refusal.reset();
        entry->failure.reset();
        entry->gate.succeeded();
    }
}

bool is_credential_refusal(const Error& e) { return e.message.starts_with(kRefusalStart); }

uint64_t exec_plugin_runs(const ExecConfig& exec, const ExecClusterInfo* cluster) {
    auto entry = entry_for(cache_key(exec, cluster));
    std::lock_guard g(entry->state);
    return entry->runs;
}

}  // namespace corvane
