/*
 * A CONNECT proxy on loopback for tests. The constructor binds an ephemeral port and starts an
 * acceptor thread, and each accepted socket gets its own thread running serve(). serve() reads the
 * request head, records its target and Proxy-Authorization under mutex_, then either refuses it or
 * tunnels bytes to the named port on loopback. Every loop polls with a 50 ms timeout so it notices
 * the stopping_ flag set by the destructor. The destructor joins the acceptor before the tunnel
 * threads, so no thread is added while they are joined, and only then closes the client sockets.
 */
#include "connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace corvane::testing {

namespace {

// Scans the line starts that follow each CRLF, so the request line is never matched. The name
// match is case-sensitive and needs the colon right after the name. For "…\r\nProxy-Authorization:
// Basic x\r\n" it skips the spaces and returns "Basic x"; an absent header gives an empty string.
std::string header_value(const std::string& head, const std::string& name) {
    size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        if (head.compare(pos, name.size() + 1, name + ":") == 0) {
            size_t start = pos + name.size() + 1;
            while (start < head.size() && head[start] == ' ') ++start;
            return head.substr(start, head.find("\r\n", start) - start);
        }
    }
    return {};
}

// Loops because send may write only part of the data. MSG_NOSIGNAL keeps a closed peer from
// raising SIGPIPE, and any error or zero-byte send simply drops the rest.
void send_all(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += size_t(n);
    }
}

}  // namespace

ConnectProxy::ConnectProxy(std::string required_authorization) : required_(std::move(required_authorization)) {
    // Port zero in the zeroed address lets the kernel choose a port; getsockname then reads the
    // chosen port back into port_.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0) {
        throw std::runtime_error("connect proxy: cannot listen");
    }
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            // tunnels_ and sockets_ are appended under mutex_. The socket is kept so the
            // destructor can close it after its thread has ended.
            std::lock_guard g(mutex_);
            sockets_.push_back(c);
            tunnels_.emplace_back([this, c] { serve(c); });
        }
    });
}

ConnectProxy::~ConnectProxy() {
    stopping_ = true;
    acceptor_.join();
    for (auto& t : tunnels_) t.join();
    for (int s : sockets_) ::close(s);
    ::close(listener_);
}

std::vector<std::string> ConnectProxy::targets() const {
    std::lock_guard g(mutex_);
    return targets_;
}

std::vector<std::string> ConnectProxy::authorizations() const {
    std::lock_guard g(mutex_);
    return authorizations_;
}

void ConnectProxy::serve(int client) {
    std::string head;
    char buf[8192];
    // The head ends at the blank line or once 64 KiB has arrived. A dropped client or a stop
    // abandons the request without recording it.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{client, POLLIN, 0};
        if (stopping_) return;
        if (::poll(&p, 1, 50) <= 0) continue;
        ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) return;
        head.append(buf, size_t(n));
    }
    const bool tunnel = head.starts_with("CONNECT ");
    const size_t from = head.find(' ') + 1;
    std::string target = head.substr(from, head.find(' ', from) - from);
    if (!tunnel) {
        // "http://host:port/path": the host and port.
        if (const size_t scheme = target.find("://"); scheme != std::string::npos) target.erase(0, scheme + 3);
        target = target.substr(0, target.find('/'));
    }
    std::string auth = header_value(head, "Proxy-Authorization");
    {
        std::lock_guard g(mutex_);
        targets_.push_back(target);
        authorizations_.push_back(auth);
    }
    // Echo mode is checked before the method, so plain requests are echoed too and nothing is
    // tunnelled.
    if (echo_) {
        const std::string body = "Proxy-Authorization: " + auth + "\n";
        send_all(client, "HTTP/1.1 407 Proxy Authentication Required\r\nX-Echo: " + auth +
                             "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n" + body);
        return;
    }
    if (!tunnel) {
        send_all(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    // An empty required value accepts any header, including none at all.
    if (!required_.empty() && auth != required_) {
        send_all(client, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"t\"\r\n"
                         "Content-Length: 0\r\n\r\n");
        return;
    }
    // Only the digits after the last colon are used; the host is ignored and the tunnel always
    // leads to loopback.
    size_t colon = target.rfind(':');
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(std::stoi(target.substr(colon + 1))));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);  // tests tunnel to loopback only
    int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(upstream);
        send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    // Bytes the client sent after the head, before the 200 arrived, belong to the tunnel and are
    // forwarded first.
    std::string rest = head.substr(head.find("\r\n\r\n") + 4);
    if (!rest.empty()) send_all(upstream, rest);
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    while (!stopping_) {
        if (::poll(fds, 2, 50) <= 0) continue;
        bool done = false;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to recv, whose zero or negative result ends both
            // directions at once.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
            if (n <= 0) {
                done = true;
                break;
            }
            send_all(fds[1 - i].fd, std::string(buf, size_t(n)));
        }
        if (done) break;
    }
    ::close(upstream);
    ::shutdown(client, SHUT_RDWR);
}

}  // namespace corvane::testing
