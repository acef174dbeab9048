// Resident bytes per stored line beyond its text: 1,000,000 plain pod lines (timestamp prefix,
// the extra fields Pod and Container, 4 containers) through a tab's pipeline, kept in its store.
// Measured in a process that does nothing else: the growth of the resident set between an empty
// pipeline and the same pipeline holding the lines, minus the bytes of the lines' texts. Shown
// beside it: the growth of the heap's count of bytes in use (mallinfo2), which leaves out memory
// the heap keeps free for later and the blocks that line records come from.
//
// Then a column set of 12 columns (one pattern with 12 named groups, one of them a facet) is
// applied to the stored lines: the growth of the resident set per line once it is applied, and
// the lines it extracts per second. Only the pipeline's public messages are used, so the same
// program builds against older code for a comparison in one run.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/pipeline/log_stream.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Lines stored: 1,000,000, or N with "--lines N".
size_t g_lines = 1'000'000;

size_t resident_bytes() {
    std::ifstream f("/proc/self/statm");
    size_t total = 0, resident = 0;
    f >> total >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

size_t allocated_bytes() {
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

void wait_for(const SharedLineStore& store, size_t n) {
    while (store->read()->size() < n) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(300ms);  // the task goes idle
}

// Lines counted under a facet column: the pass of a column set is over once all are.
size_t facet_total(const std::shared_ptr<SharedSearchSvc>& svc, const std::string& column) {
    auto g = svc->read();
    auto facets = g->facet_data.read();
    auto it = facets->facets.find(column);
    if (it == facets->facets.end()) return 0;
    size_t n = 0;
    for (const auto& [value, count] : it->second) n += count;
    return n;
}

constexpr const char* kSetPattern =
    R"(level=(?P<level>\w+) ip=(?P<ip>\S+) method=(?P<method>\w+) path=(?P<path>\S+) status=(?P<status>\d+) )"
    R"(bytes=(?P<bytes>\d+) ms=(?P<ms>\d+) user=(?P<user>\w+) trace=(?P<trace>\w+) zone=(?P<zone>\w+) )"
    R"(node=(?P<node>\w+) msg=(?P<msg>\S+))";

}  // namespace

// Line i as the reading task would receive it; `stored` gets the length of the text kept.
std::string make_text(size_t i, size_t& stored) {
    const long long us = (long long)i;
    char head[48];
    std::snprintf(head, sizeof head, "2024-05-01T10:%02lld:%02lld.%06lld000Z ", us / 60'000'000 % 60,
                  us / 1'000'000 % 60, us % 1'000'000);
    std::string text = head;
    const size_t body = text.size();
    static const char* const kLevels[] = {"info", "debug", "warn", "error"};
    static const char* const kMethods[] = {"GET", "POST", "PUT"};
    char line[256];
    std::snprintf(line, sizeof line,
                  "level=%s ip=10.0.%zu.%zu method=%s path=/v1/items/%zu status=%d bytes=%zu ms=%zu "
                  "user=u%zu trace=%08zx zone=%c node=n%zu msg=ok",
                  kLevels[i % 4], i % 7, i % 251, kMethods[i % 3], i * 7919 % 100000, i % 10 == 0 ? 500 : 200,
                  i * 31 % 9000, i % 97, i % 500, i * 2654435761u % 0xFFFFFFFFu, char('a' + i % 3), i % 12);
    text += line;
    text.append(i % 8, 'x');  // lengths vary, so allocator rounding is averaged
    stored = text.size() - body;
    return text;
}

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--lines") g_lines = std::max<size_t>(1, std::strtoull(argv[i + 1], nullptr, 10));
    }
    std::vector<FieldsRef> containers;
    for (int c = 0; c < 4; ++c) {
        containers.push_back(
            FieldSet::make(Json{{"Pod", "checkout-7d9f8-" + std::to_string(c)}, {"Container", "app"}}));
    }
    Runtime rt;
    auto parts = create_log_stream(
        rt, std::span<const SavedSearch>(), [] {}, true);
    // Warm up: threads, pools and the queue exist before the first measurement.
    (void)parts.lines.send(WorkerMsg::log_line("2024-05-01T09:00:00.000000000Z warm-up", containers[0]));
    wait_for(parts.handle.all_lines, 1);
    const size_t rss0 = resident_bytes();
    const size_t heap0 = allocated_bytes();

    // Texts are made as they are sent, so only the queue's few in flight exist at once.
    size_t stored_text = 0;
    for (size_t i = 0; i < g_lines; ++i) {
        size_t stored = 0;
        std::string text = make_text(i, stored);
        stored_text += stored;
        (void)parts.lines.send(WorkerMsg::log_line(std::move(text), containers[i % 4]));
    }
    wait_for(parts.handle.all_lines, g_lines + 1);
    const size_t rss1 = resident_bytes();
    const size_t heap1 = allocated_bytes();

    std::printf("figure line_overhead_bytes %.1f\n", (double(rss1) - double(rss0) - double(stored_text)) / g_lines);
    std::printf("# heap bytes in use per line: %.1f\n", (double(heap1) - double(heap0)) / g_lines);
    std::printf("# %zu lines, %.1f stored text bytes per line, line header %zu bytes\n", g_lines,
                double(stored_text) / g_lines, kLogDataHeaderBytes);

    // A 12-column set applied to the stored lines.
    auto re = Regex::compile(kSetPattern);
    if (!re) {
        std::fprintf(stderr, "the set's pattern does not compile\n");
        return 1;
    }
    TabSender tx = parts.handle.search_svc->read()->sender();
    const auto t0 = std::chrono::steady_clock::now();
    (void)tx.update_column_config(ExtractionConfig::regex(std::move(*re)), {"level"});
    while (facet_total(parts.handle.search_svc, "level") < g_lines) std::this_thread::sleep_for(1ms);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::this_thread::sleep_for(300ms);
    const size_t rss2 = resident_bytes();
    const size_t heap2 = allocated_bytes();
    std::printf("figure set_overhead_bytes %.1f\n", (double(rss2) - double(rss1)) / g_lines);
    std::printf("figure set_apply_lines_per_s %.0f\n", g_lines / secs);
    std::printf("# set: heap bytes in use per line %.1f, applied in %.2f s; resident %.0f MiB in all\n",
                (double(heap2) - double(heap1)) / g_lines, secs, double(rss2) / (1 << 20));
    {
        auto all = parts.handle.all_lines->read();
        const LogData& last = (*all)[all->size() - 1];
        std::printf("# last line: status=%s msg=%s\n", last.custom_field_as_string("status").value_or("-").c_str(),
                    last.custom_field_as_string("msg").value_or("-").c_str());
    }
    { LogStreamData closing = std::move(parts.handle); }  // while the reading side still listens
    return 0;
}
