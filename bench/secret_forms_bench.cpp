// Redaction of text from outside by form: a plugin's standard error of ordinary size, and hostile
// inputs of 64 KiB and of 1 MiB made of the pieces the scanners look for (fields, flags, cookie
// headers, base64 runs, table cells, environment entries, YAML blocks, HTML escapes, ...). The cost per byte of a
// hostile input stays the same at 16 times the size (linear). Baseline in the same run: the
// redaction of known values over the same ordinary text, with a few hundred secrets registered.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/secrets.hpp"

using namespace corvane;

namespace {

std::string ordinary_text() {
    std::string t;
    while (t.size() < 4096) {
        t += "error: getting credentials: exec: executable cloud-login failed with exit code 1\n"
             "> POST /oauth2/token HTTP/1.1\n> Authorization: Basic Y2xpZW50OnNlY3JldA==\n"
             "grant_type=refresh_token&refresh_token=1//0gAbCdEf&client_id=abc\n"
             "< HTTP/1.1 400 Bad Request\n{\"error\":\"invalid_grant\",\"error_description\":\"Token has been expired or revoked.\"}\n"
             "see https://console.example.com/login for details\n";
    }
    return t;
}

std::string hostile_text(size_t size) {
    const std::vector<std::string> pieces{"token:",       "\"password\":\"", "Authorization: Bearer ", "eyJabcdefghijk.",
                                          "https://u:p@", "-----BEGIN ",    "key=",                   "[",
                                          "'",            ":",              "=",                      "\n",
                                          " x ",          "--password ",    "Set-Cookie: ",           "[\"--token\", \"",
                                          "dXNlcjpwYXNz", "Pwd=",           ";",
                                          // Names beside and above their values, HTML escapes, blocks
                                          // and key material.
                                          "| SecretAccessKey |", "{\"name\":\"DB_PASSWORD\",\"value\":", "value=",
                                          "&quot;",       "password: |\n  ", "-u a:", "(--token ",
                                          "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj\n", "ghp_"};
    std::string t;
    for (size_t i = 0; t.size() < size; ++i) t += pieces[i % pieces.size()] + (i % 7 == 0 ? " " : "");
    return t;
}

struct Figure {
    double bytes = 0;
    double seconds = 0;
    double ns_per_byte() const { return seconds > 0 ? seconds * 1e9 / bytes : 0; }
};
Figure g_ordinary, g_known, g_hostile_small, g_hostile_large;

template <class F>
void run(benchmark::State& state, const std::string& text, Figure& figure, F f) {
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::string out = f(text);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(out);
        state.SetIterationTime(s);
        figure.bytes += double(text.size());
        figure.seconds += s;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_FormsOrdinary(benchmark::State& state) {
    run(state, ordinary_text(), g_ordinary, [](const std::string& t) { return secrets::redact_forms(t); });
}
void BM_KnownValuesBaseline(benchmark::State& state) {
    for (int i = 0; i < 300; ++i) secrets::remember("registered-secret-" + std::to_string(i));
    run(state, ordinary_text(), g_known, [](const std::string& t) { return secrets::redact(t); });
}
void BM_FormsHostile64K(benchmark::State& state) {
    run(state, hostile_text(64u << 10), g_hostile_small, [](const std::string& t) { return secrets::redact_forms(t); });
}
void BM_FormsHostile1M(benchmark::State& state) {
    run(state, hostile_text(1u << 20), g_hostile_large, [](const std::string& t) { return secrets::redact_forms(t); });
}

}  // namespace

BENCHMARK(BM_FormsOrdinary)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_KnownValuesBaseline)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_FormsHostile64K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(64);
BENCHMARK(BM_FormsHostile1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("figure secret_forms_ordinary_ns_per_byte %.2f\n", g_ordinary.ns_per_byte());
    std::printf("figure secret_known_values_baseline_ns_per_byte %.2f\n", g_known.ns_per_byte());
    std::printf("figure secret_forms_hostile_64k_ns_per_byte %.2f\n", g_hostile_small.ns_per_byte());
    std::printf("figure secret_forms_hostile_1m_ns_per_byte %.2f\n", g_hostile_large.ns_per_byte());
    return 0;
}
