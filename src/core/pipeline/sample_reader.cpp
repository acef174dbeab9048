#include "core/pipeline/sample_reader.hpp"

#include <condition_variable>
#include <mutex>

#include "core/text/utf8.hpp"

namespace corvane {

struct SampleReader::State {
    explicit State(std::function<void()> w) : wake(std::move(w)) {}

    const std::function<void()> wake;
    mutable std::mutex mu;
    mutable std::condition_variable_any cv;
    std::optional<Request> next;
    uint64_t next_id = 0;    // id of the latest request
    uint64_t queued_id = 0;  // id of `next`
    std::optional<Answer> answer;
    bool reading = false;
    uint64_t reading_id = 0;  // id of the request being read

    // The reader's thread.
    void run(const std::stop_token& stop);
};

SampleReader::SampleReader(std::function<void()> wake) : st_("sample reader", std::move(wake)) {}

SampleReader::~SampleReader() {
    std::lock_guard l(st_->mu);
    st_->next.reset();
    st_->answer.reset();
    // Under the mutex: the thread looks at the stop under it before it wakes the owner. An idle
    // thread ends at the stop; a read under way cannot be cut short, and the window does not wait
    // for it (the worker lets go of it).
    st_.request_stop();
}

uint64_t SampleReader::request(Request r) {
    r.line.resize(piece(r.line).size());
    {
        std::lock_guard l(st_->mu);
        st_->next = std::move(r);
        st_->queued_id = ++st_->next_id;
        st_->answer.reset();
        // Without a thread the request stays unanswered, and the editor says it is reading.
        if (Result<void> started = st_.ensure_running(); !started)
            LOG_WARN("The sample line cannot be read: {}", started.error().message);
    }
    st_->cv.notify_all();
    return st_->next_id;
}

void SampleReader::cancel() {
    std::lock_guard l(st_->mu);
    st_->next.reset();
    st_->answer.reset();
    ++st_->next_id;
}

std::optional<SampleReader::Answer> SampleReader::take() {
    std::lock_guard l(st_->mu);
    if (!st_->answer || st_->answer->id != st_->next_id) return std::nullopt;
    return std::exchange(st_->answer, std::nullopt);
}

bool SampleReader::busy() const {
    std::lock_guard l(st_->mu);
    return st_->next.has_value() || (st_->reading && st_->reading_id == st_->next_id);
}

bool SampleReader::wait(std::chrono::milliseconds timeout) const {
    std::unique_lock l(st_->mu);
    return st_->cv.wait_for(l, timeout,
                            [&] { return !st_->next && !(st_->reading && st_->reading_id == st_->next_id); });
}

std::string_view SampleReader::piece(std::string_view line) {
    return line.substr(0, utf8::boundary_at_or_before(line, regex_helper::kMaxSampleBytes));
}

SampleReader::Answer SampleReader::read(const Request& r) {
    const std::string_view line = piece(r.line);
    Answer a;
    a.generate = r.generate;
    if (r.generate) {
        a.generated = regex_helper::generate_regex(line);
        if (!*a.generated) return a;
        a.regex = (*a.generated)->regex;
    } else if (Result<Regex> re = Regex::compile(r.pattern)) {
        a.regex = std::move(*re);
    } else {
        a.error = std::move(re.error().message);
        return a;
    }
    const std::vector<std::optional<std::string_view>> caps = a.regex->captures(line);
    if (caps.empty()) return a;
    a.matched = true;
    a.groups.reserve(caps.size() - 1);
    for (size_t i = 1; i < caps.size(); ++i)
        a.groups.push_back(caps[i] ? std::optional<std::string>(std::string(*caps[i])) : std::nullopt);
    return a;
}

void SampleReader::State::run(const std::stop_token& stop) {
    while (true) {
        Request r;
        uint64_t id = 0;
        {
            std::unique_lock l(mu);
            if (!cv.wait(l, stop, [&] { return next.has_value(); })) return;
            r = std::move(*next);
            next.reset();
            id = reading_id = queued_id;
            reading = true;
        }
        if (before_read_for_tests) before_read_for_tests();
        Answer a = read(r);
        a.id = id;
        {
            std::lock_guard l(mu);
            reading = false;
            // An answer to a request that a later one replaced, or that nobody waits for any
            // more, is of no use. The wake is called under the mutex, so that none comes once
            // the reader has gone.
            if (id == next_id && !stop.stop_requested()) {
                answer = std::move(a);
                if (wake) wake();
            }
        }
        cv.notify_all();
    }
}

}  // namespace corvane
