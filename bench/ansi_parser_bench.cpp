// Throughput of the ANSI functions, and whether their cost per byte stays flat as lines grow
// (a ratio near 1 between a 1 MiB and a 1 KiB input means linear time).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/text/ansi_parser.hpp"

using namespace corvane::ansi_parser;

namespace {

template <class F>
double ns_per_byte(const std::string& input, F&& f) {
    using Clock = std::chrono::steady_clock;
    // Repeat until about 50 ms have passed, so small inputs are measured over many runs.
    size_t bytes = 0;
    size_t sink = 0;
    const auto start = Clock::now();
    auto now = start;
    do {
        sink += f(input);
        bytes += input.size();
        now = Clock::now();
    } while (now - start < std::chrono::milliseconds(50));
    if (sink == size_t(-1)) std::puts("");
    return std::chrono::duration<double, std::nano>(now - start).count() / double(bytes);
}

std::string repeat(const std::string& unit, size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += unit;
    return s;
}

}  // namespace

int main() {
    struct Shape {
        const char* name;
        std::string unit;
    };
    const std::vector<Shape> shapes = {
        {"log_line", "\x1b[32mINFO\x1b[0m request served in 12ms path=/api/v1/items status=200 "},
        {"dense_codes", "\x1b[1;38;2;10;20;30mx"},
        {"params_only", "38;"},  // one endless parameter list after a single ESC [
        {"plain", "plain text without any escape sequence at all "},
    };
    auto strip = [](const std::string& s) { return strip_ansi(s).size(); };
    auto parse = [](const std::string& s) { return parse_ansi_themed(s, false).size(); };
    for (const auto& shape : shapes) {
        const std::string prefix = std::string(shape.name) == "params_only" ? "\x1b[" : "";
        const std::string small = prefix + repeat(shape.unit, 1 << 10) + "m";
        const std::string large = prefix + repeat(shape.unit, 1 << 20) + "m";
        const double strip_small = ns_per_byte(small, strip);
        const double strip_large = ns_per_byte(large, strip);
        const double parse_small = ns_per_byte(small, parse);
        const double parse_large = ns_per_byte(large, parse);
        std::printf("figure strip_ansi_%s_ns_per_byte %.3f\n", shape.name, strip_large);
        std::printf("figure parse_ansi_%s_ns_per_byte %.3f\n", shape.name, parse_large);
        std::printf("figure strip_ansi_%s_large_over_small %.2f\n", shape.name, strip_large / strip_small);
        std::printf("figure parse_ansi_%s_large_over_small %.2f\n", shape.name, parse_large / parse_small);
    }
    return 0;
}
