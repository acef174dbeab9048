/*
 * A canned-reply web server for tests. start() sends GET and POST on every path to one handler,
 * binds a free port on the host, runs the listen loop on thread_ and waits until it is running.
 * The handler records each request under mutex_ and may wait on changed_ until the destructor sets
 * stopping_. It then answers with the status, body and headers current at that moment, so reply(),
 * add_header() and hang() affect only later requests.
 */
#include "fake_http_server.hpp"

#include <httplib.h>
#include <signal.h>
#include <strings.h>

#include <chrono>
#include <stdexcept>

namespace corvane::testing {

// Compares names without regard to case and returns the first match in the multimap's order, which
// sorts names case-sensitively.
std::string FakeHttpRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (::strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    }
    return {};
}

FakeHttpServer::FakeHttpServer(const std::string& host) : scheme_("http") {
    server_ = std::make_unique<httplib::Server>();
    start(host);
}

FakeHttpServer::FakeHttpServer(const TestPki& pki, const std::string& host) : scheme_("https") {
    server_ = std::make_unique<httplib::SSLServer>(pki.server_cert.c_str(), pki.server_key.c_str());
    if (!server_->is_valid()) throw std::runtime_error("fake http server: TLS set-up failed");
    start(host);
}

void FakeHttpServer::start(const std::string& host) {
    // A client that goes away mid-answer must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    host_ = host;
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock l(mutex_);
        FakeHttpRequest r{req.method, req.path, req.body, {}};
        for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
        requests_.push_back(std::move(r));
        // Waiting releases mutex_, so other requests are still recorded while this one hangs.
        if (hang_) changed_.wait(l, [this] { return stopping_; });
        res.status = status_;
        for (const auto& [k, v] : extra_headers_) res.set_header(k.c_str(), v);
        res.set_content(body_, content_type_.c_str());
    };
    server_->Post(".*", handler);
    server_->Get(".*", handler);
    // A non-positive result means the bind failed.
    port_ = server_->bind_to_any_port(host);
    if (port_ <= 0) throw std::runtime_error("fake http server: cannot bind to " + host);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing to a server whose loop has not started yet, which would then run for ever.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stopping_ is set under the lock, so a hung handler checking its predicate cannot miss the notify
// that follows.
FakeHttpServer::~FakeHttpServer() {
    {
        std::lock_guard g(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeHttpServer::url() const { return scheme_ + "://" + host_ + ":" + std::to_string(port_); }

void FakeHttpServer::reply(int status, std::string body, std::string content_type) {
    std::lock_guard g(mutex_);
    status_ = status;
    body_ = std::move(body);
    content_type_ = std::move(content_type);
}

void FakeHttpServer::add_header(std::string name, std::string value) {
    std::lock_guard g(mutex_);
    extra_headers_.emplace(std::move(name), std::move(value));
}

void FakeHttpServer::hang() {
    std::lock_guard g(mutex_);
    hang_ = true;
}

std::vector<FakeHttpRequest> FakeHttpServer::requests() const {
    std::lock_guard g(mutex_);
    return requests_;
}

}  // namespace corvane::testing
