// Resident bytes per stored line beyond its text: 1,000,000 plain pod lines (two extra fields
// shared per container, 4 containers), kept in a store. Measured as the growth of the resident set
// minus the text bytes, in a process that does nothing else.
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "log_data.hpp"

using namespace corvane;

namespace {

constexpr size_t kLines = 1'000'000;

size_t resident_bytes() {
    std::ifstream f("/proc/self/statm");
    size_t total = 0, resident = 0;
    f >> total >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

}  // namespace

int main() {
    std::vector<FieldsRef> containers;
    for (int c = 0; c < 4; ++c) {
        containers.push_back(FieldSet::make(Json{{"Pod", "checkout-7d9f8-" + std::to_string(c)}, {"Container", "app"}}));
    }
    std::string text;
    text.reserve(512);
    const size_t before = resident_bytes();
    std::vector<LogDataPtr> store;
    size_t text_bytes = 0;
    for (size_t i = 0; i < kLines; ++i) {
        text.clear();
        text += "level=info msg=\"request handled\" path=/api/v1/items/";
        text += std::to_string(i * 7919 % 100000);
        text.append(i % 64, 'x');  // lengths vary, so rounding is averaged
        LogData::Init init;
        init.id = i + 1;
        init.raw = text;
        init.sort_timestamp = int64_t(1'700'000'000'000'000'000) + int64_t(i) * 1000;
        init.own_timestamp = true;
        init.fields = containers[i % 4];
        auto line = LogData::create(init);
        line->set_index(uint32_t(i));
        store.push_back(std::move(line));
        text_bytes += text.size();
    }
    const size_t after = resident_bytes();
    const double per_line = (double(after) - double(before) - double(text_bytes)) / double(kLines);
    std::printf("figure line_overhead_bytes %.1f\n", per_line);
    std::printf("# %zu lines, %.1f text bytes per line on average, header %zu bytes\n", kLines,
                double(text_bytes) / double(kLines), kLogDataHeaderBytes);
    return 0;
}
