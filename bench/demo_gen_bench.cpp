// Lines per second of the demo generator over a mix of all line families.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/sources/demo_log_gen.hpp"

using namespace corvane;

int main() {
    const char* containers[] = {"api", "postgres", "redis", "json-logger", "worker", "controller"};
    DemoRng rng(1);
    Timestamp t = from_nanos(1'740'816'942'120'000'000);
    size_t bytes = 0;
    // Every line gets the same timestamp `t`; `i % 6` cycles through the six container names, so
    // each gets one line in six.
    auto run = [&](int n) {
        for (int i = 0; i < n; ++i) {
            std::string line = DemoLogGenerator::generate_log_at_time(containers[i % 6], t, rng);
            // Summing the sizes and printing the total keeps each generated line in use.
            bytes += line.size();
        }
    };
    run(20000);  // warm-up

    constexpr int kLines = 600000;
    auto start = std::chrono::steady_clock::now();
    // The 20,000 warm-up lines are outside the timed span.
    run(kLines);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For example, 600,000 lines in 2 s prints 300000.
    std::printf("figure demo_lines_per_s %.0f\n", kLines / secs);
    std::printf("# %zu bytes generated\n", bytes);
    return 0;
}
