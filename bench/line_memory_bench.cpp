// Resident bytes per stored line beyond its text: 1,000,000 plain pod lines (timestamp prefix,
// the extra fields Pod and Container, 4 containers) through a tab's pipeline, kept in its store.
// Measured in a process that does nothing else: the growth of the resident set between an empty
// pipeline and the same pipeline holding the lines, minus the bytes of the lines' texts. Shown
// beside it: the growth of the heap's count of bytes in use (mallinfo2), which leaves out memory
// the heap keeps free for later and the blocks that line records come from.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/pipeline/log_stream.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr size_t kLines = 1'000'000;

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

}  // namespace

// Line i as the reading task would receive it; `stored` gets the length of the text kept.
std::string make_text(size_t i, size_t& stored) {
    const long long us = (long long)i;
    char head[48];
    std::snprintf(head, sizeof head, "2024-05-01T10:%02lld:%02lld.%06lld000Z ", us / 60'000'000 % 60,
                  us / 1'000'000 % 60, us % 1'000'000);
    std::string text = head;
    const size_t body = text.size();
    text += "level=info msg=\"request handled\" path=/api/v1/items/" + std::to_string(i * 7919 % 100000);
    text.append(i % 64, 'x');  // lengths vary, so allocator rounding is averaged
    stored = text.size() - body;
    return text;
}

int main() {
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
    for (size_t i = 0; i < kLines; ++i) {
        size_t stored = 0;
        std::string text = make_text(i, stored);
        stored_text += stored;
        (void)parts.lines.send(WorkerMsg::log_line(std::move(text), containers[i % 4]));
    }
    wait_for(parts.handle.all_lines, kLines + 1);
    const size_t rss1 = resident_bytes();
    const size_t heap1 = allocated_bytes();

    std::printf("figure line_overhead_bytes %.1f\n", (double(rss1) - double(rss0) - double(stored_text)) / kLines);
    std::printf("# heap bytes in use per line: %.1f\n", (double(heap1) - double(heap0)) / kLines);
    std::printf("# %zu lines, %.1f stored text bytes per line, line header %zu bytes\n", kLines,
                double(stored_text) / kLines, kLogDataHeaderBytes);
    { LogStreamData closing = std::move(parts.handle); }  // while the reading side still listens
    return 0;
}
