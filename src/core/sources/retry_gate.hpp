#pragma once
// When a credential source that keeps failing (an exec plugin, an OIDC issuer) may be asked again:
// one second after the first failure, twice as long after each further one in a row, at most 30
// seconds; a success starts over. Between two attempts the callers get the last failure back
// without asking the source.
//
// A plain value: its owner guards it (the per-source lock of the plugin cache or of the OIDC user).
#include <algorithm>
#include <chrono>

namespace corvane {

class RetryGate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstWait{1000};
    static constexpr std::chrono::milliseconds kMaxWait{30000};

    bool may_run(Clock::time_point now) const { return failures_ == 0 || now >= retry_at_; }
    void failed(Clock::time_point now) {
        wait_ = failures_ == 0 ? kFirstWait : std::min(wait_ * 2, kMaxWait);
        ++failures_;
        retry_at_ = now + wait_;
    }
    void succeeded() { failures_ = 0; }
    // The wait after the last failure; zero while none is remembered.
    std::chrono::milliseconds wait() const { return failures_ == 0 ? std::chrono::milliseconds(0) : wait_; }

private:
    unsigned failures_ = 0;
    std::chrono::milliseconds wait_{0};
    Clock::time_point retry_at_{};
};

}  // namespace corvane
