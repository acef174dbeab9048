#pragma once
// A tab's pipeline with its processing task on a thread of the test: messages are queued first,
// then the task runs until the close message, so each test sees a finished, settled state.
#include <gtest/gtest.h>
#include <atomic>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/model/line_store.hpp"
#include "log_capture.hpp"
#include "search_fixtures.hpp"
#include "core/pipeline/log_processor.hpp"
#include "core/pipeline/search_svc.hpp"

namespace corvane::testing {

// "2024-05-01T10:00:SS.000000000Z " for a second of the minute, plus sub-second nanoseconds.
inline std::string stamp(int second, int nanos = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "2024-05-01T10:%02d:%02d.%09dZ ", second / 60, second % 60, nanos);
    return buf;
}

inline FieldsRef pod_fields(const std::string& pod, const std::string& container = "app") {
    return FieldSet::make(Json{{"Pod", pod}, {"Container", container}});
}

struct Pipe {
    TabChannel ch;
    SharedLineStore all = std::make_shared<LineStore>();
    SharedLineStore filtered = std::make_shared<LineStore>();
    std::shared_ptr<SharedSearchSvc> svc;
    std::atomic<int> repaints{0};
    std::thread task;
    bool parse_timestamps;

    explicit Pipe(bool parse = true, std::vector<SearchPtr> searches = {}, size_t capacity = 52000)
        : ch(tab_channel(capacity)), parse_timestamps(parse) {
        svc = std::make_shared<SharedSearchSvc>(ch.sender, std::move(searches));
    }
    ~Pipe() {
        if (task.joinable()) {
            (void)ch.sender.close();
            task.join();
        }
    }

    void line(std::string text, FieldsRef extras = {}, std::optional<Timestamp> ts = std::nullopt) {
        ASSERT_TRUE(ch.lines.send(WorkerMsg::log_line(std::move(text), std::move(extras), ts)));
    }
    void send(WorkerMsg m) { ASSERT_TRUE(ch.sender.send(std::move(m))); }
    void start(std::stop_token stop = {}) {
        task = std::thread([this, rx = std::move(ch.receiver), stop]() mutable {
            log_processor::log_processor([this] { ++repaints; }, all, filtered, svc, std::move(rx), parse_timestamps,
                                         stop);
        });
    }
    // Queues the close message, runs the task (if not running) and waits for it to end.
    void finish() {
        ASSERT_TRUE(ch.sender.close());
        if (!task.joinable()) start();
        task.join();
    }

    std::vector<std::string> contents(const SharedLineStore& store) const {
        std::vector<std::string> out;
        auto g = store->read();
        for (size_t i = 0; i < g->size(); ++i) out.emplace_back((*g)[i].content());
        return out;
    }
    std::vector<std::string> contents() const { return contents(all); }
    std::vector<std::string> result_contents(const SearchPtr& s) const {
        std::vector<std::string> out;
        auto g = svc->read();
        if (auto* r = g->results_for(*s)) {
            for (const auto& l : *r) out.emplace_back(l->content());
        }
        return out;
    }
    void expect_indexes_match_positions() const {
        auto g = all->read();
        for (size_t i = 0; i < g->size(); ++i) EXPECT_EQ((*g)[i].index(), i) << "position " << i;
    }
};

}  // namespace corvane::testing
