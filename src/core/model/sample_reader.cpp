#include "core/model/sample_reader.hpp"

#include <condition_variable>
#include <mutex>

#include "core/runtime/thread_joiner.hpp"
#include "core/text/utf8.hpp"

namespace corvane {

struct SampleReader::State {
    explicit State(std::function<void()> w) : wake(std::move(w)) {}

    const std::function<void()> wake;
    mutable std::mutex mu;
    mutable std::condition_variable cv;
    std::optional<Request> next;
    uint64_t next_id = 0;    // id of the latest request
    uint64_t queued_id = 0;  // id of `next`
    std::optional<Answer> answer;
    bool reading = false;
    uint64_t reading_id = 0;  // id of the request being read
    bool stop = false;        // the reader is gone
};

SampleReader::SampleReader(std::function<void()> wake) : st_(std::make_shared<State>(std::move(wake))) {}

SampleReader::~SampleReader() {
    bool reading = false;
    {
        std::lock_guard l(st_->mu);
        st_->stop = true;
        st_->next.reset();
        st_->answer.reset();
        reading = st_->reading;
    }
    st_->cv.notify_all();
    if (!thread_.running()) return;
    // An idle thread ends as soon as it sees the stop; a read under way cannot be cut short, and
    // the window does not wait for it.
    if (reading) thread_joiner::hand_over(std::move(thread_));
    else thread_.join();
}

uint64_t SampleReader::request(Request r) {
    r.line.resize(piece(r.line).size());
    {
        std::lock_guard l(st_->mu);
        st_->next = std::move(r);
        st_->queued_id = ++st_->next_id;
        st_->answer.reset();
        if (!thread_.running()) {
            Result<OwnedThread> t = OwnedThread::start("sample reader", [st = st_] { run(*st); });
            if (t) {
                thread_ = std::move(*t);
            } else {
                // Without a thread the request stays unanswered, and the editor says it is reading.
                LOG_WARN("The sample line cannot be read: {}", t.error().message);
            }
        }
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

void SampleReader::run(State& st) {
    while (true) {
        Request r;
        uint64_t id = 0;
        {
            std::unique_lock l(st.mu);
            st.cv.wait(l, [&] { return st.stop || st.next.has_value(); });
            if (st.stop) return;
            r = std::move(*st.next);
            st.next.reset();
            id = st.reading_id = st.queued_id;
            st.reading = true;
        }
        if (before_read_for_tests) before_read_for_tests();
        Answer a = read(r);
        a.id = id;
        {
            std::lock_guard l(st.mu);
            st.reading = false;
            // An answer to a request that a later one replaced, or that nobody waits for any
            // more, is of no use. The wake is called under the mutex, so that none comes once
            // the reader has gone.
            if (id == st.next_id && !st.stop) {
                st.answer = std::move(a);
                if (st.wake) st.wake();
            }
        }
        st.cv.notify_all();
    }
}

}  // namespace corvane
