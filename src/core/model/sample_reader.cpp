#include "core/model/sample_reader.hpp"

namespace corvane {

SampleReader::~SampleReader() {
    if (thread_.joinable()) {
        thread_.request_stop();
        cv_.notify_all();
        thread_.join();
    }
}

uint64_t SampleReader::request(Request r) {
    std::lock_guard l(mu_);
    next_ = std::move(r);
    queued_id_ = ++next_id_;
    answer_.reset();
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    cv_.notify_all();
    return next_id_;
}

void SampleReader::cancel() {
    std::lock_guard l(mu_);
    next_.reset();
    answer_.reset();
    ++next_id_;
}

std::optional<SampleReader::Answer> SampleReader::take() {
    std::lock_guard l(mu_);
    if (!answer_ || answer_->id != next_id_) return std::nullopt;
    return std::exchange(answer_, std::nullopt);
}

bool SampleReader::busy() const {
    std::lock_guard l(mu_);
    return next_.has_value() || (reading_ && reading_id_ == next_id_);
}

bool SampleReader::wait(std::chrono::milliseconds timeout) const {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, timeout, [&] { return !next_ && !(reading_ && reading_id_ == next_id_); });
}

SampleReader::Answer SampleReader::read(const Request& r) {
    Answer a;
    a.generate = r.generate;
    if (r.generate) {
        a.generated = regex_helper::generate_regex(r.line);
        if (!*a.generated) return a;
        a.regex = (*a.generated)->regex;
    } else if (Result<Regex> re = Regex::compile(r.pattern)) {
        a.regex = std::move(*re);
    } else {
        a.error = std::move(re.error().message);
        return a;
    }
    const std::vector<std::optional<std::string_view>> caps = a.regex->captures(r.line);
    if (caps.empty()) return a;
    a.matched = true;
    a.groups.reserve(caps.size() - 1);
    for (size_t i = 1; i < caps.size(); ++i)
        a.groups.push_back(caps[i] ? std::optional<std::string>(std::string(*caps[i])) : std::nullopt);
    return a;
}

void SampleReader::run(std::stop_token stop) {
    while (true) {
        Request r;
        uint64_t id = 0;
        {
            std::unique_lock l(mu_);
            cv_.wait(l, stop, [&] { return next_.has_value(); });
            if (stop.stop_requested()) return;
            r = std::move(*next_);
            next_.reset();
            id = reading_id_ = queued_id_;
            reading_ = true;
        }
        if (before_read_for_tests) before_read_for_tests();
        Answer a = read(r);
        a.id = id;
        {
            std::lock_guard l(mu_);
            reading_ = false;
            // An answer to a request that a later one replaced is of no use.
            if (id == next_id_) answer_ = std::move(a);
        }
        cv_.notify_all();
    }
}

}  // namespace corvane
