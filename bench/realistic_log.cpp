// Writes a log file that looks like what users open, for the window benchmark: application lines
// with levels and key=value pairs, JSON lines, nginx access lines, klog lines, multi-line stack
// traces, ANSI colours, some long lines and text in several scripts, in the proportions of a busy
// service. The same size and style give the same file.
//
// Styles: "mixed" (the default) writes each kind in its own format, as several services logging
// into one file do; "generic" writes the same kinds as the messages of one service's log, every
// record opening with an ISO timestamp and a level (the common layout that log viewers recognise),
// stack traces as the continuation lines of the record before them.
//
// Usage: realistic_log <path> [bytes] [mixed|generic]   (default 1 GiB, mixed)
// Writes <path> and then "<path>.lines" with the number of lines (every line ends in "\n").
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// xorshift64*: fast and the same everywhere.
struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1Dull;
    }
    uint64_t below(uint64_t n) { return next() % n; }
    bool chance(unsigned percent) { return below(1000) < percent * 10; }
    template <class T, size_t N>
    const T& pick(const T (&a)[N]) {
        return a[below(N)];
    }
};

const char* const kLevels[] = {"INFO", "INFO", "INFO", "INFO", "INFO", "DEBUG", "DEBUG", "WARN", "ERROR", "TRACE"};
const char* const kThreads[] = {"http-nio-8080-exec-3", "http-nio-8080-exec-7", "scheduler-1", "kafka-consumer-2",
                                "main", "grpc-default-executor-0"};
const char* const kLoggers[] = {"c.e.shop.OrderService", "c.e.shop.PaymentClient", "c.e.shop.InventoryCache",
                                "o.s.web.servlet.DispatcherServlet", "c.e.auth.TokenVerifier", "c.e.shop.CartController"};
const char* const kMessages[] = {"order placed", "payment authorised", "cache miss, loading from store",
                                 "request completed", "token refreshed", "retrying upstream call",
                                 "connection pool exhausted, waiting", "item reserved", "failed to reach upstream",
                                 "slow query detected"};
const char* const kUsers[] = {"alice", "bob", "Zoë", "Jürgen", "Renée", "Łukasz", "Ōsaka-Kenji", "Дмитрий", "李雷",
                              "محمد", "Søren", "Αθηνά"};
const char* const kNotes[] = {"", "", "", "", " note=\"délai dépassé\"", " note=\"Zeitüberschreitung beim Lesen\"",
                              " note=\"接続がタイムアウトしました\"", " note=\"соединение сброшено\"",
                              " note=\"✔ done 🚀\"", " note=\"tiempo de espera agotado\""};
const char* const kPaths[] = {"/api/v1/items", "/api/v1/orders", "/api/v2/users", "/healthz", "/metrics",
                              "/static/app.js", "/api/v1/cart/checkout"};
const char* const kMethods[] = {"GET", "GET", "GET", "POST", "PUT", "DELETE"};
const int kStatuses[] = {200, 200, 200, 200, 201, 204, 301, 304, 400, 404, 500, 502, 503};
const char* const kAgents[] = {
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15",
    "kube-probe/1.29", "Go-http-client/1.1", "curl/8.5.0"};
const char* const kExceptions[] = {"java.lang.IllegalStateException: order 4711 is already settled",
                                   "java.net.SocketTimeoutException: Read timed out",
                                   "org.postgresql.util.PSQLException: ERROR: deadlock detected",
                                   "java.lang.NullPointerException: Cannot invoke \"Item.price()\" because \"item\" is null"};
const char* const kFrames[] = {"com.example.shop.OrderService.settle(OrderService.java:214)",
                               "com.example.shop.OrderController.checkout(OrderController.java:88)",
                               "org.springframework.web.servlet.FrameworkServlet.service(FrameworkServlet.java:883)",
                               "jakarta.servlet.http.HttpServlet.service(HttpServlet.java:658)",
                               "org.apache.catalina.core.ApplicationFilterChain.doFilter(ApplicationFilterChain.java:166)",
                               "java.base/java.lang.Thread.run(Thread.java:1583)",
                               "com.zaxxer.hikari.pool.HikariPool.getConnection(HikariPool.java:181)"};
const char* const kColours[] = {"\x1b[32m", "\x1b[33m", "\x1b[31m", "\x1b[36m", "\x1b[1;35m"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Clock {
    int64_t ms = int64_t(1'714'557'600) * 1000;  // 2024-05-01 10:00 UTC
    int y = 2024, mo = 5, d = 1, h = 0, mi = 0, s = 0, milli = 0;
    void advance(int64_t step) {
        ms += step;
        const int64_t secs = ms / 1000;
        milli = int(ms % 1000);
        s = int(secs % 60);
        mi = int(secs / 60 % 60);
        h = int(secs / 3600 % 24);
        const int64_t day = secs / 86400 - 19844;  // days after 2024-05-01
        d = int(day % 28) + 1;
        mo = 5 + int(day / 28);
    }
};

class Writer {
public:
    explicit Writer(std::FILE* f) : f_(f) {}
    void line(const std::string& l) {
        std::fwrite(l.data(), 1, l.size(), f_);
        std::fputc('\n', f_);
        bytes_ += l.size() + 1;
        ++lines_;
    }
    uint64_t bytes() const { return bytes_; }
    uint64_t lines() const { return lines_; }

private:
    std::FILE* f_;
    uint64_t bytes_ = 0;
    uint64_t lines_ = 0;
};

std::string fmt(const char* f, auto... args) {
    char buf[1024];
    const int n = std::snprintf(buf, sizeof buf, f, args...);
    return std::string(buf, size_t(n < 0 ? 0 : n < int(sizeof buf) ? n : int(sizeof buf) - 1));
}

std::string iso(const Clock& c) {
    return fmt("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", c.y, c.mo, c.d, c.h, c.mi, c.s, c.milli);
}

void app_line(Writer& w, Rng& r, const Clock& c, bool colour) {
    const char* level = r.pick(kLevels);
    std::string lv = level;
    if (colour) lv = std::string(r.pick(kColours)) + level + "\x1b[0m";
    w.line(fmt("%s %-5s [%s] %s - %s order_id=%llu user=%s amount=%llu.%02llu currency=EUR latency_ms=%llu%s",
               iso(c).c_str(), lv.c_str(), r.pick(kThreads), r.pick(kLoggers), r.pick(kMessages),
               (unsigned long long)r.below(1'000'000), r.pick(kUsers), (unsigned long long)r.below(500),
               (unsigned long long)r.below(100), (unsigned long long)r.below(2000), r.pick(kNotes)));
}

void json_line(Writer& w, Rng& r, const Clock& c) {
    w.line(fmt("{\"ts\":\"%s\",\"level\":\"%s\",\"msg\":\"%s\",\"method\":\"%s\",\"path\":\"%s/%llu\",\"status\":%d,"
               "\"duration_ms\":%llu.%llu,\"user\":{\"id\":%llu,\"name\":\"%s\"},\"trace_id\":\"%016llx%016llx\"}",
               iso(c).c_str(), r.chance(10) ? "error" : r.chance(15) ? "warn" : "info", r.pick(kMessages),
               r.pick(kMethods), r.pick(kPaths), (unsigned long long)r.below(100000), r.pick(kStatuses),
               (unsigned long long)r.below(900), (unsigned long long)r.below(10), (unsigned long long)r.below(100000),
               r.pick(kUsers), (unsigned long long)r.next(), (unsigned long long)r.next()));
}

void nginx_line(Writer& w, Rng& r, const Clock& c) {
    w.line(fmt("10.%llu.%llu.%llu - - [%02d/%s/%04d:%02d:%02d:%02d +0000] \"%s %s/%llu?page=%llu HTTP/1.1\" %d %llu "
               "\"https://shop.example.com/cart\" \"%s\" %llu.%03llu",
               (unsigned long long)r.below(8), (unsigned long long)r.below(256), (unsigned long long)r.below(256), c.d,
               kMonths[c.mo - 1], c.y, c.h, c.mi, c.s, r.pick(kMethods), r.pick(kPaths),
               (unsigned long long)r.below(100000), (unsigned long long)r.below(20), r.pick(kStatuses),
               (unsigned long long)r.below(50000), r.pick(kAgents), (unsigned long long)r.below(2),
               (unsigned long long)r.below(1000)));
}

void klog_line(Writer& w, Rng& r, const Clock& c) {
    w.line(fmt("%c%02d%02d %02d:%02d:%02d.%03d%03llu       1 controller.go:%llu] \"Reconciling\" "
               "object=\"shop/web-%llx\" generation=%llu",
               r.chance(10) ? 'E' : r.chance(10) ? 'W' : 'I', c.mo, c.d, c.h, c.mi, c.s, c.milli,
               (unsigned long long)r.below(1000), (unsigned long long)r.below(400), (unsigned long long)r.next() % 0xFFFFFF,
               (unsigned long long)r.below(50)));
}

// The exception and frames that follow a failed request's line.
void trace_lines(Writer& w, Rng& r) {
    w.line(r.pick(kExceptions));
    const uint64_t frames = 5 + r.below(15);
    for (uint64_t i = 0; i < frames; ++i) w.line(std::string("\tat ") + r.pick(kFrames));
    if (r.chance(40)) {
        w.line(std::string("Caused by: ") + r.pick(kExceptions));
        for (uint64_t i = 0; i < 4; ++i) w.line(std::string("\tat ") + r.pick(kFrames));
        w.line(fmt("\t... %llu more", (unsigned long long)frames));
    }
}

void stack_trace(Writer& w, Rng& r, const Clock& c) {
    w.line(fmt("%s ERROR [%s] %s - unhandled exception while processing request user=%s", iso(c).c_str(),
               r.pick(kThreads), r.pick(kLoggers), r.pick(kUsers)));
    trace_lines(w, r);
}

// The record prefix of the generic style: timestamp, level, thread and logger.
std::string generic_head(Rng& r, const Clock& c, const char* level) {
    return fmt("%s %-5s [%s] %s - ", iso(c).c_str(), level, r.pick(kThreads), r.pick(kLoggers));
}

// One record of the generic style; the same kinds in about the same proportions as the mixed one.
void generic_record(Writer& w, Rng& r, const Clock& c) {
    const uint64_t k = r.below(1000);
    const char* level = r.pick(kLevels);
    if (k < 380) {
        w.line(generic_head(r, c, level) +
               fmt("%s order_id=%llu user=%s amount=%llu.%02llu currency=EUR latency_ms=%llu%s", r.pick(kMessages),
                   (unsigned long long)r.below(1'000'000), r.pick(kUsers), (unsigned long long)r.below(500),
                   (unsigned long long)r.below(100), (unsigned long long)r.below(2000), r.pick(kNotes)));
    } else if (k < 430) {
        w.line(generic_head(r, c, level) + fmt("%s%s\x1b[0m outcome=%sdone\x1b[0m user=%s", r.pick(kColours),
                                               r.pick(kMessages), r.pick(kColours), r.pick(kUsers)));
    } else if (k < 640) {
        w.line(generic_head(r, c, level) +
               fmt("{\"msg\":\"%s\",\"method\":\"%s\",\"path\":\"%s/%llu\",\"status\":%d,\"duration_ms\":%llu.%llu,"
                   "\"user\":{\"id\":%llu,\"name\":\"%s\"},\"trace_id\":\"%016llx%016llx\"}",
                   r.pick(kMessages), r.pick(kMethods), r.pick(kPaths), (unsigned long long)r.below(100000),
                   r.pick(kStatuses), (unsigned long long)r.below(900), (unsigned long long)r.below(10),
                   (unsigned long long)r.below(100000), r.pick(kUsers), (unsigned long long)r.next(),
                   (unsigned long long)r.next()));
    } else if (k < 850) {
        w.line(generic_head(r, c, "INFO") +
               fmt("10.%llu.%llu.%llu \"%s %s/%llu?page=%llu HTTP/1.1\" %d %llu \"%s\" %llu.%03llu",
                   (unsigned long long)r.below(8), (unsigned long long)r.below(256), (unsigned long long)r.below(256),
                   r.pick(kMethods), r.pick(kPaths), (unsigned long long)r.below(100000),
                   (unsigned long long)r.below(20), r.pick(kStatuses), (unsigned long long)r.below(50000),
                   r.pick(kAgents), (unsigned long long)r.below(2), (unsigned long long)r.below(1000)));
    } else if (k < 975) {
        w.line(generic_head(r, c, level) +
               fmt("controller.go:%llu] \"Reconciling\" object=\"shop/web-%llx\" generation=%llu",
                   (unsigned long long)r.below(400), (unsigned long long)r.next() % 0xFFFFFF,
                   (unsigned long long)r.below(50)));
    } else if (k < 990) {
        w.line(generic_head(r, c, "ERROR") + fmt("unhandled exception while processing request user=%s", r.pick(kUsers)));
        trace_lines(w, r);
    } else {
        std::string l = generic_head(r, c, "DEBUG") + "request body:";
        const uint64_t target = 2048 + r.below(14 * 1024);
        while (l.size() < target)
            l += fmt(" item%llu={\"sku\":\"SKU-%06llu\",\"qty\":%llu,\"note\":\"%s\"}", (unsigned long long)r.below(1000),
                     (unsigned long long)r.below(1'000'000), (unsigned long long)r.below(9) + 1, r.pick(kUsers));
        w.line(l);
    }
}

void long_line(Writer& w, Rng& r, const Clock& c) {
    std::string l = iso(c) + " DEBUG [main] c.e.shop.Payload - request body:";
    const uint64_t target = 2048 + r.below(14 * 1024);
    while (l.size() < target)
        l += fmt(" item%llu={\"sku\":\"SKU-%06llu\",\"qty\":%llu,\"note\":\"%s\"}", (unsigned long long)r.below(1000),
                 (unsigned long long)r.below(1'000'000), (unsigned long long)r.below(9) + 1, r.pick(kUsers));
    w.line(l);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string style = argc > 3 ? argv[3] : "mixed";
    if (argc < 2 || (style != "mixed" && style != "generic")) {
        std::fprintf(stderr, "usage: realistic_log <path> [bytes] [mixed|generic]\n");
        return 2;
    }
    const std::string path = argv[1];
    const uint64_t target = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : uint64_t(1) << 30;
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) {
        std::perror("realistic_log");
        return 1;
    }
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    Writer w(f);
    Rng r;
    Clock c;
    while (w.bytes() < target) {
        c.advance(int64_t(r.below(40)));
        if (style == "generic") {
            generic_record(w, r, c);
            continue;
        }
        const uint64_t k = r.below(1000);
        if (k < 380) {
            app_line(w, r, c, false);
        } else if (k < 430) {
            app_line(w, r, c, true);
        } else if (k < 640) {
            json_line(w, r, c);
        } else if (k < 850) {
            nginx_line(w, r, c);
        } else if (k < 975) {
            klog_line(w, r, c);
        } else if (k < 990) {
            stack_trace(w, r, c);
        } else {
            long_line(w, r, c);
        }
    }
    if (std::fclose(f) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::perror("realistic_log");
        return 1;
    }
    std::FILE* meta = std::fopen((path + ".lines").c_str(), "w");
    if (meta == nullptr) {
        std::perror("realistic_log");
        return 1;
    }
    std::fprintf(meta, "%llu\n", (unsigned long long)w.lines());
    std::fclose(meta);
    std::printf("%llu lines, %llu bytes\n", (unsigned long long)w.lines(), (unsigned long long)w.bytes());
    return 0;
}
