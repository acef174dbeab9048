// What the column editor's reader costs on the worst samples a user can give it: a line of one MiB
// read with a typed pattern of lazy groups, and with a set of 1,047 groups. The reader reads the
// first 16 KiB of the line; the baseline, measured in the same run, is the same pattern over the
// whole line, as it was read before. Also the time to compile the 1,047-group pattern (the editor
// compiles a stored set's pattern when it opens on it) and to let go of a reader whose read is
// under way (closing a tab).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "core/pipeline/sample_reader.hpp"
#include "core/runtime/system/background.hpp"
#include "core/text/regex.hpp"

using namespace corvane;

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double ms_of(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
    std::string line;
    while (line.size() < (1u << 20)) line += "field" + std::to_string(line.size() % 97) + ",";

    const std::string lazy = "^(?<A>(?:.*?,){1000})(?<B>.*)$";
    std::string many = "^";
    for (int i = 0; i < 1047; ++i) many += "(?<g" + std::to_string(i) + ">[^,]*),";
    many += "(?<rest>.*)$";

    double compile_ms = 0;
    Result<Regex> many_re = fail("");
    compile_ms = ms_of([&] { many_re = Regex::compile(many); });
    if (!many_re) {
        std::fprintf(stderr, "the 1,047-group pattern does not compile: %s\n", many_re.error().message.c_str());
        return 1;
    }
    std::printf("figure editor_compile_1047_groups_ms %.1f\n", compile_ms);

    for (const auto& [name, pattern] : {std::pair{"lazy_groups", lazy}, std::pair{"1047_groups", many}}) {
        size_t groups = 0;
        const double piece_ms = ms_of([&] { groups = SampleReader::read({false, line, pattern}).groups.size(); });
        std::printf("figure editor_read_%s_1mib_ms %.1f\n", name, piece_ms);
        Result<Regex> re = Regex::compile(pattern);
        const double whole_ms = ms_of([&] { groups += re->captures(line).size(); });
        std::printf("figure editor_read_%s_1mib_whole_line_ms %.1f\n", name, whole_ms);
        if (groups == size_t(-1)) std::puts("");
    }

    // A tab closed while its editor reads: the reader goes without waiting.
    std::atomic<bool> hold{true};
    SampleReader::before_read_for_tests = [&] {
        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    auto reader = std::make_unique<SampleReader>();
    reader->request({false, line, lazy});
    while (!reader->busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double close_ms = ms_of([&] { reader.reset(); });
    hold = false;
    const double left_ms = ms_of([] { Background::join_all(); });
    SampleReader::before_read_for_tests = nullptr;
    std::printf("figure editor_close_while_reading_ms %.3f\n", close_ms);
    std::printf("figure editor_abandoned_read_joined_at_exit_ms %.1f\n", left_ms);
    return 0;
}
