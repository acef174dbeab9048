// Cost of the column sets that "Generate regex" proposes: the time to generate one from a sample
// line, and the time the processing task spends extracting its columns from a line of the same
// log, for a line as logged and for one whose message runs to 64 KiB. The tail-only pattern and,
// for the plain shape, the pattern the generator wrote before its groups read whole families, are
// measured in the same run as the baseline. Last, the worst case of "Generate": a sample of one
// 16 KiB token, generated from and read with the result, and samples of 1 MiB.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/pipeline/log_processor.hpp"
#include "core/text/regex_helper.hpp"

using namespace corvane;

namespace {

using Clock = std::chrono::steady_clock;

// Mean nanoseconds of `f()`, repeated until about 50 ms have passed.
template <class F>
double ns_per_call(F&& f) {
    size_t calls = 0;
    size_t sink = 0;
    const auto start = Clock::now();
    auto now = start;
    do {
        sink += f();
        ++calls;
        now = Clock::now();
    } while (now - start < std::chrono::milliseconds(50));
    if (sink == size_t(-1)) std::puts("");
    return std::chrono::duration<double, std::nano>(now - start).count() / double(calls);
}

double extraction_ns(const Regex& re, const std::string& line) {
    const ExtractionConfig config = ExtractionConfig::regex(re);
    return ns_per_call([&] { return log_processor::extract_fields(config, line).size(); });
}

Regex compiled(const std::string& pattern) {
    auto re = Regex::compile(pattern);
    if (!re) {
        std::fprintf(stderr, "pattern does not compile: %s\n", pattern.c_str());
        std::exit(1);
    }
    return *re;
}

}  // namespace

int main() {
    struct Shape {
        const char* name;
        std::string sample;
        std::string sibling;
    };
    const std::vector<Shape> shapes = {
        {"plain", "2024-01-15 10:15:30 INFO starting the server now",
         "2024-01-15 10:15:31 WARNING disk almost full on /var"},
        {"access", R"(192.0.2.7 - frank [12/Mar/2024:14:22:01 +0000] "GET /svc/a/b HTTP/1.1" 200 2326 "-" "curl/8.5")",
         R"(198.51.100.23 - - [12/Mar/2024:14:22:02 +0000] "POST /api/v1/items/7 HTTP/2" 201 - "-" "probe/1.29")"},
        {"apache_error",
         "[Tue Mar 12 14:22:01.123456 2024] [core:error] [pid 4821:tid 140234] [client 192.0.2.7:5432] AH00126: Invalid URI",
         "[Wed Mar 13 01:02:03.000001 2024] [ssl:warn] [pid 1:tid 2] AH01909: server certificate does not include an ID"},
        {"syslog", "Mar 12 14:22:01 web-01 sshd[812]: Accepted publickey for carol from 10.0.0.5",
         "Mar  3 00:00:01 web-02 kernel: Out of memory: Killed process 4821"},
        {"logfmt", R"(time="2024-03-12T14:22:01Z" level=info msg="disk full" component=api caller=server/server.go:88)",
         R"(time="2024-03-12T14:22:02Z" level=error msg="connection reset by peer" component=db caller=db.go:7)"},
    };
    const std::string message(64 * 1024, 'x');
    const Regex tail = compiled("(?<Message>.*)");

    for (const Shape& s : shapes) {
        auto g = regex_helper::generate_regex(s.sample);
        if (!g || !g->regex.is_match(s.sibling)) {
            std::fprintf(stderr, "%s: no pattern that reads the sibling\n", s.name);
            return 1;
        }
        const std::string long_line = s.sibling + " " + message;
        const double generate_us =
            ns_per_call([&] { return regex_helper::generate_regex(s.sample)->infos.size(); }) / 1000.0;
        const double line_ns = extraction_ns(g->regex, s.sibling);
        const double long_ns = extraction_ns(g->regex, long_line);
        const double tail_long_ns = extraction_ns(tail, long_line);
        std::printf("figure generate_%s_us %.1f\n", s.name, generate_us);
        std::printf("figure extract_%s_ns_per_line %.0f\n", s.name, line_ns);
        std::printf("figure extract_%s_64k_ns_per_byte %.3f\n", s.name, long_ns / double(long_line.size()));
        std::printf("figure extract_%s_64k_over_tail_only %.2f\n", s.name, long_ns / tail_long_ns);
    }

    // The plain shape as the generator wrote it before: the same groups with the sample's shape.
    const Regex before = compiled(
        R"((?<Date>\d{4}-\d{2}-\d{2}\S*)\s+(?<Time>\d{2}:\d{2}:\d{2}\S*)\s+)"
        R"((?<Level>(?i)TRACE|DEBUG|INFO|NOTICE|WARNING|WARN|ERROR|CRITICAL|CRIT|FATAL)\s+(?<String>\w+\S*)\s+)"
        R"((?<String2>\w+\S*)\s?(?<Message>.*))");
    const std::string& sibling = shapes[0].sibling;
    const std::string long_line = sibling + " " + message;
    std::printf("figure extract_plain_before_ns_per_line %.0f\n", extraction_ns(before, sibling));
    std::printf("figure extract_plain_before_64k_ns_per_byte %.3f\n",
                extraction_ns(before, long_line) / double(long_line.size()));
    std::printf("figure extract_tail_only_64k_ns_per_byte %.3f\n", extraction_ns(tail, long_line) / double(long_line.size()));

    // The worst samples the editor can be given: one token of 16 KiB (the cut), a comma-joined
    // list of pairs or values joined by ":". Generating from it and reading it with the result is
    // what "Generate" costs; goal 50 ms.
    std::string pairs, colons;
    for (size_t i = 0; pairs.size() < regex_helper::kMaxSampleBytes; ++i)
        pairs += fmt::format("{}k{}={}", i ? "," : "", i, i);
    for (size_t i = 0; colons.size() < regex_helper::kMaxSampleBytes; ++i) colons += fmt::format("{}v{}", i ? ":" : "", i);
    double worst_ms = 0.0;
    for (const std::string& sample : {pairs, colons}) {
        const std::string cut = sample.substr(0, regex_helper::kMaxSampleBytes);
        const auto start = Clock::now();
        auto g = regex_helper::generate_regex(cut);
        if (!g) {
            std::fprintf(stderr, "worst sample: %s\n", g.error().message.c_str());
            return 1;
        }
        const size_t fields = log_processor::extract_fields(ExtractionConfig::regex(g->regex), cut).size();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (fields == 0) std::puts("");
        worst_ms = std::max(worst_ms, ms);
    }
    std::printf("figure generate_worst_sample_ms %.1f\n", worst_ms);

    // Samples of 1 MiB, as a pasted line can be: a logged line with a long message, and the worst
    // tokens above repeated. "Generate" reads only the line's start; the result then reads it whole.
    const size_t mib = 1024 * 1024;
    std::string long_message = shapes[0].sample + " ";
    while (long_message.size() < mib) long_message += "word ";
    double mib_ms = 0.0, mib_extract_ms = 0.0;
    for (const std::string& part : {long_message, pairs, colons}) {
        std::string sample;
        while (sample.size() < mib) sample += part;
        const auto start = Clock::now();
        auto g = regex_helper::generate_regex(sample);
        const auto generated = Clock::now();
        if (!g) {
            std::fprintf(stderr, "1 MiB sample: %s\n", g.error().message.c_str());
            return 1;
        }
        const size_t fields = log_processor::extract_fields(ExtractionConfig::regex(g->regex), sample).size();
        if (fields == 0) std::puts("");
        mib_ms = std::max(mib_ms, std::chrono::duration<double, std::milli>(generated - start).count());
        mib_extract_ms =
            std::max(mib_extract_ms, std::chrono::duration<double, std::milli>(Clock::now() - generated).count());
    }
    std::printf("figure extract_1mib_sample_ms %.1f\n", mib_extract_ms);
    std::printf("figure generate_1mib_sample_ms %.1f\n", mib_ms);
    return 0;
}
