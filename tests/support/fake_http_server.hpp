#pragma once
// A web service on loopback for tests of the general HTTP client: it records every request and
// answers each with the canned reply, over plain HTTP or over TLS with the test PKI's server
// certificate (valid for 127.0.0.1 and localhost).
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_pki.hpp"

namespace httplib {
class Server;
}

namespace corvane::testing {

struct FakeHttpRequest {
    std::string method;
    std::string path;
    std::string body;
    std::multimap<std::string, std::string> headers;  // names as sent

    std::string header(const std::string& name) const;  // first one, any case of the name; empty when absent
};

class FakeHttpServer {
public:
    // Plain HTTP on `host`.
    explicit FakeHttpServer(const std::string& host = "127.0.0.1");
    // TLS on `host` with the server certificate of `pki`.
    explicit FakeHttpServer(const TestPki& pki, const std::string& host = "127.0.0.1");
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // "http://127.0.0.1:<port>" or "https://...".
    std::string url() const;

    // The answer to every request from now on (200 with an empty JSON object at first).
    void reply(int status, std::string body, std::string content_type = "application/json");
    // A header sent with every answer from now on.
    void add_header(std::string name, std::string value);
    // Requests are taken but not answered until the server goes.
    void hang();

    std::vector<FakeHttpRequest> requests() const;

private:
    void start(const std::string& host);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::string scheme_;
    std::string host_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool hang_ = false;
    int status_ = 200;
    std::string body_ = "{}";
    std::string content_type_ = "application/json";
    std::multimap<std::string, std::string> extra_headers_;
    std::vector<FakeHttpRequest> requests_;
};

}  // namespace corvane::testing
