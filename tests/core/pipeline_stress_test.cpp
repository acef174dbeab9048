// Views read a tab's stores and service the way the log view does every frame, while lines stream
// in out of order and searches, filters and column sets change. Meant for ThreadSanitizer: it
// checks what must hold at any moment, and that nothing races or deadlocks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/pipeline/log_stream.hpp"
#include "pipeline_fixture.hpp"
#include "test_support.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

void read_like_a_view(LogStreamData& h, std::mt19937& rng, bool dark) {
    bool filtered;
    {
        auto svc = h.search_svc->read();
        filtered = svc->filters_active;
        auto facets = svc->facet_data.read();
        for (const auto& [col, values] : facets->facets) {
            for (const auto& [v, c] : values) (void)c;
        }
        for (const auto& s : svc->searches) {
            if (auto* r = svc->results_for(*s)) {
                for (size_t i = 0; i < r->size() && i < 20; ++i) EXPECT_FALSE((*r)[i]->content().empty());
            }
            (void)s->name();
        }
        (void)svc->minutes.size();
    }
    auto& store = filtered ? h.filtered_lines : h.all_lines;
    auto g = store->read();
    if (g->empty()) return;
    const size_t first = rng() % g->size();
    SortKey prev{};
    bool have_prev = false;
    for (LogData* l : g->window(first, 40)) {
        if (have_prev) {
            EXPECT_FALSE(l->sort_key() < prev) << "store out of order";
        }
        prev = l->sort_key();
        have_prev = true;
        (void)l->index();
        (void)l->custom_field_as_string("Pod");
        (void)l->custom_field_as_string("level");
        auto m = l->extract_search_matches(std::nullopt, false);
        for (const auto& r : *m) EXPECT_LE(r.end, l->content().size());
        auto pod = l->extract_search_matches("Pod", true);
        (void)pod;
        if (l->has_ansi()) {
            auto segs = l->get_ansi_segments(dark);
            EXPECT_FALSE(segs.empty());
        }
        // Held while its list is read: the task may replace the line's list meanwhile.
        const SearchRefsPtr refs = l->matching_searches();
        for (const auto& w : refs->list) (void)w.lock();
    }
}

}  // namespace

TEST(PipelineStress, ViewsReadWhileEverythingChanges) {
    Runtime rt;
    auto parts = create_log_stream(
        rt, std::span<const SavedSearch>(), [] {}, true);
    LogStreamData& h = parts.handle;
    std::atomic<bool> done{false};

    constexpr int kReaders = 4;
    constexpr int kLinesPerReader = 4000;
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r, tx = parts.lines]() mutable {
            auto fields = pod_fields("pod-" + std::to_string(r), r % 2 ? "app" : "sidecar");
            std::mt19937 rng(r);
            for (int i = 0; i < kLinesPerReader; ++i) {
                // Each reader's lines are late by a random amount: inserts land all over the store.
                const int second = (i / 10 + int(rng() % 50)) % 3600;
                std::string text = stamp(second, r) + (i % 7 == 0 ? "\x1b[31merror\x1b[0m " : "level=info ") +
                                   "user=" + std::to_string(i % 13) + " n=" + std::to_string(i);
                if (i % 97 == 0) text = "no stamp " + std::to_string(i);
                if (!tx.send(WorkerMsg::log_line(std::move(text), fields))) return;
            }
        });
    }

    std::vector<std::thread> views;
    for (int v = 0; v < 3; ++v) {
        views.emplace_back([&, v] {
            std::mt19937 rng(100 + v);
            while (!done.load()) read_like_a_view(h, rng, v % 2 == 0);
        });
    }

    std::thread control([&] {
        std::mt19937 rng(7);
        std::vector<SearchPtr> added;
        for (int step = 0; step < 60 && !done.load(); ++step) {
            TabSender tx = h.search_svc->read()->sender();
            switch (step % 6) {
                case 0: (void)tx.search(std::nullopt, "err", "error|user=1\\b", std::nullopt); break;
                case 1: {
                    FacetFilters f;
                    f.set("Pod", "pod-" + std::to_string(rng() % kReaders), FilterMode::Exclude);
                    if (step % 12 == 1) f.set("Container", "app", FilterMode::Include);
                    tx.apply_facet_filters(f);
                    break;
                }
                case 2:
                    (void)tx.update_column_config(ExtractionConfig::regex(*Regex::compile(R"(level=(?P<level>\w+))")),
                                                  {"Pod", "level"});
                    break;
                case 3: {
                    auto svc = h.search_svc->read();
                    if (!svc->searches.empty()) added.push_back(svc->searches[rng() % svc->searches.size()]);
                    break;
                }
                case 4:
                    if (!added.empty()) {
                        (void)tx.remove_search(added.back());
                        added.pop_back();
                    }
                    break;
                case 5:
                    if (step % 18 == 5) {
                        h.clear();  // the view's clear action
                    } else {
                        tx.apply_facet_filters(FacetFilters{});
                    }
                    break;
            }
            std::this_thread::sleep_for(5ms);
        }
    });

    for (auto& t : readers) t.join();
    control.join();
    // Let the task take in what is queued, then stop the views and close. An empty queue does not mean
    // the task is done: its batch may still hold changes that each pass over every line.
    for (int i = 0; i < 3000 && parts.lines.len() > 0; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    done = true;
    for (auto& t : views) t.join();

    auto all = h.all_lines;
    auto svc = h.search_svc;
    { LogStreamData gone = std::move(parts.handle); }
    // The close message comes after everything else. Under a sanitizer on a busy machine the changes
    // before it take many seconds; the task must have ended before the runtime stops waiting for it.
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (!svc->read()->sender().is_closed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(svc->read()->sender().is_closed());
    auto g = all->read();
    for (size_t i = 0; i < g->size(); ++i) {
        ASSERT_EQ((*g)[i].index(), i);
        if (i > 0) {
            ASSERT_FALSE((*g)[i].sort_key() < (*g)[i - 1].sort_key());
        }
    }
}

// The start of a line, then the whole line in its place, again and again, while views read: a view
// that reads one store (or the service) under one hold never finds both of the two there, nor
// neither. Every id it once saw is there again in each later read, once.
TEST(PipelineStress, ALineAndTheWholeLineInItsPlaceAreNeverBothOrNeitherInAStore) {
    const SearchPtr entry = make_search("entry");
    Pipe p(true, {entry});
    p.start();
    FacetFilters f;
    f.set("Pod", "other", FilterMode::Exclude);
    p.send(WorkerMsg::apply_facet_filters(f));
    ASSERT_TRUE(eventually([&] { return p.svc->read()->filters_active; }));

    std::atomic<bool> done{false};
    const auto watch = [&](const char* what, auto ids_now) {
        std::set<uint64_t> seen;
        while (!done.load()) {
            const std::vector<uint64_t> ids = ids_now();
            const std::set<uint64_t> now(ids.begin(), ids.end());
            ASSERT_EQ(now.size(), ids.size()) << what << ": a line and its replacement both";
            for (uint64_t id : seen) ASSERT_TRUE(now.contains(id)) << what << ": neither of the two, id " << id;
            seen = now;
        }
    };
    const auto ids_of = [](const LineList& l) {
        std::vector<uint64_t> out;
        for (size_t i = 0; i < l.size(); ++i) out.push_back(l[i].id());
        return out;
    };
    std::vector<std::thread> views;
    views.emplace_back([&] { watch("all lines", [&] { return ids_of(*p.all->read()); }); });
    views.emplace_back([&] { watch("filtered lines", [&] { return ids_of(*p.filtered->read()); }); });
    views.emplace_back([&] {
        watch("search results", [&] {
            std::vector<uint64_t> out;
            const auto svc = p.svc->read();
            if (const ResultList* r = svc->results_for(*entry)) {
                for (const auto& l : *r) out.push_back(l->id());
            }
            return out;
        });
    });

    constexpr int kLines = 3000;
    for (int k = 0; k < kLines; ++k) {
        p.line("entry " + std::to_string(k), pod_fields("a"));
        p.send(WorkerMsg::replace_last(uint64_t(2 * k)));  // the line just sent
        p.line("entry " + std::to_string(k) + " whole", pod_fields("a"));
    }
    EXPECT_TRUE(eventually([&] { return p.filtered->read()->size() == size_t(kLines); }, std::chrono::seconds(120)));
    done = true;
    for (auto& t : views) t.join();
    p.finish();
    EXPECT_EQ(p.result_contents(entry).size(), size_t(kLines));
    EXPECT_EQ(p.contents(p.filtered), p.contents());
}
