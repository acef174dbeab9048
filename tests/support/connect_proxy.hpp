#pragma once
// A minimal HTTP CONNECT proxy on loopback for tests: it records each tunnel's target and
// Proxy-Authorization header, and refuses tunnels when its credentials are not given. Every
// tunnel leads to 127.0.0.1, whatever host it names. Plain requests (an http:// address through
// the proxy) are recorded too, and refused.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

class ConnectProxy {
public:
    // `required_authorization`: the exact Proxy-Authorization value demanded, or empty.
    explicit ConnectProxy(std::string required_authorization = "");
    ~ConnectProxy();

    int port() const { return port_; }
    std::vector<std::string> targets() const;         // "host:port" of each CONNECT
    std::vector<std::string> authorizations() const;  // the header of each CONNECT
    // From now on every request is refused with 407, its Proxy-Authorization quoted in a header
    // ("X-Echo") and in the body, as a broken proxy might.
    void echo_authorization(bool on) { echo_ = on; }

private:
    void serve(int client);

    std::string required_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> echo_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> tunnels_;
    std::vector<int> sockets_;
    std::vector<std::string> targets_;
    std::vector<std::string> authorizations_;
};

}  // namespace corvane::testing
