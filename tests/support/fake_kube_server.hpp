#pragma once
// A fake Kubernetes API server on loopback, over TLS, for the client's tests. It speaks
// enough of the real API for the command-line client too: discovery, namespaces, pods,
// pod logs (follow, timestamps, sinceSeconds, sinceTime, previous, tailLines), and Status
// errors. Faults are injected per container log request.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_pki.hpp"

namespace httplib {
class SSLServer;
}

namespace corvane::testing {

struct FakeLogLine {
    std::string timestamp;  // RFC 3339 with nanoseconds, as the kubelet writes it
    std::string text;       // may hold any bytes
};

struct FakePod {
    std::string namespace_;
    std::string name;
    std::optional<std::string> phase;  // absent: no status at all
    std::optional<std::string> created;
    std::vector<std::string> init_containers;
    std::vector<std::string> containers;
};

// What the next log request of a container meets; without one it is served normally.
struct LogFault {
    enum class Kind {
        Status,     // answer `status` with a Status object saying `message`
        Waiting,    // 400: the container is waiting to start
        DropAfter,  // send `lines` lines, then half of the next one, then cut the connection
        StallAfter, // send `lines` lines, then send nothing until released or shut down
        EndAfter,   // send `lines` lines, then end the body cleanly
        Silent,     // read the request, answer nothing until released (after the push) or shut down, then 500
    };
    Kind kind = Kind::Status;
    int status = 500;
    std::string message = "injected failure";
    size_t lines = 0;
};

struct RecordedRequest {
    std::string path;    // decoded
    std::string target;  // as sent, with the query
    std::multimap<std::string, std::string> params;
    std::string user;  // who the server took the caller for; empty when refused
    std::string authorization;  // the Authorization header as received
    // Whom the caller asked to act as, from the Impersonate-* headers, read as the API server
    // reads them: "user=..; uid=..; groups=a,b; extra.<key>=v1,v2" (extra keys unescaped and in
    // lower case, sorted); empty without impersonation.
    std::string impersonation;
    std::multimap<std::string, std::string> headers;  // names as sent
};

class FakeKubeServer {
public:
    explicit FakeKubeServer(const TestPki& pki);
    ~FakeKubeServer();
    FakeKubeServer(const FakeKubeServer&) = delete;
    FakeKubeServer& operator=(const FakeKubeServer&) = delete;

    int port() const { return port_; }
    std::string url() const;  // https://127.0.0.1:<port>

    // Callers: bearer tokens and basic credentials; client certificates of the test CA are
    // taken for the user of their common name.
    void add_token(const std::string& token, const std::string& user);
    // The server no longer knows the token (revoked or rotated): requests with it get 401.
    void revoke_token(const std::string& token);
    void add_basic(const std::string& username, const std::string& password);
    // A caller without any credentials is taken for "system:anonymous" instead of refused.
    void allow_anonymous(bool on);
    // The namespace list, the cluster-wide pod list and pod logs answer 403 to this user.
    void restrict_user(const std::string& user);
    // Refusals (401, 403) quote the Authorization header they got, as a careless server or proxy
    // does.
    void echo_authorization(bool on);

    void add_namespace(const std::string& name);
    void add_pod(const FakePod& pod);
    void set_pod_phase(const std::string& ns, const std::string& pod, std::optional<std::string> phase);

    // Log of the current and of the previous instance of a container.
    void set_log(const std::string& ns, const std::string& pod, const std::string& container,
                 std::vector<FakeLogLine> lines);
    void set_previous_log(const std::string& ns, const std::string& pod, const std::string& container,
                          std::vector<FakeLogLine> lines);
    // Adds a line; open follow streams of that container send it.
    void append_log(const std::string& ns, const std::string& pod, const std::string& container, FakeLogLine line);
    // Follow streams of the container end once they have sent everything (the container ended).
    void end_follow(const std::string& ns, const std::string& pod, const std::string& container);
    void push_fault(const std::string& ns, const std::string& pod, const std::string& container, LogFault fault);
    // The Retry-After header of the Status faults that follow; empty for none.
    void set_fault_retry_after(std::string value);
    // Every open log stream ends at once, cleanly, as when the server or a balancer drops them.
    void end_open_streams();

    // The namespace list answers nothing until released.
    void stall_namespace_list(bool on);
    // Ends every stall.
    void release_stalls();

    // The server's "now", for sinceSeconds.
    void set_now(std::chrono::system_clock::time_point now);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> log_requests(const std::string& container) const;
    // Waits until `n` log requests of the container arrived.
    bool wait_for_log_requests(const std::string& container, size_t n,
                               std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    size_t open_streams() const;

private:
    struct ContainerLog {
        std::vector<FakeLogLine> current;
        std::optional<std::vector<FakeLogLine>> previous;
        bool ended = false;
        std::deque<LogFault> faults;
    };
    static std::string key(const std::string& ns, const std::string& pod, const std::string& container);
    void install_routes();

    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool shutting_down_ = false;
    bool stall_namespaces_ = false;
    bool anonymous_ = false;
    bool echo_authorization_ = false;
    uint64_t stall_generation_ = 0;
    uint64_t end_generation_ = 0;
    std::string fault_retry_after_;
    std::map<std::string, std::string> tokens_;
    std::map<std::string, std::string> basic_;
    std::set<std::string> restricted_;
    std::vector<std::string> namespaces_;
    std::vector<FakePod> pods_;
    std::map<std::string, ContainerLog> logs_;
    std::chrono::system_clock::time_point now_;
    std::vector<RecordedRequest> requests_;
    // Atomic: a stream may end with the mutex released.
    std::atomic<size_t> open_streams_{0};
};

// "2024-05-01T10:00:00.000000001Z" plus `offset`.
std::string fake_timestamp(std::chrono::nanoseconds offset);
// Lines "line 0" .. "line n-1", one per `step`, starting at fake_timestamp(start).
std::vector<FakeLogLine> fake_lines(size_t n, std::chrono::nanoseconds start = {},
                                    std::chrono::nanoseconds step = std::chrono::seconds(1),
                                    const std::string& prefix = "line ");

}  // namespace corvane::testing
