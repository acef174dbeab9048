#include "core/base/secrets.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace corvane::secrets {

namespace {

constexpr size_t kMaxSecrets = 512;
// A secret shorter than this (a weak password) is replaced only where it stands as a word of its
// own: replaced inside words, it would blank out letters of every log line.
constexpr size_t kMinInWordSecret = 8;

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
// Base64 lines of a PEM body shorter than this are its last, partial line: too short to mean
// anything alone, and likely to occur in ordinary text.
constexpr size_t kMinPemLine = 16;

struct Registry {
    std::shared_mutex lock;
    std::deque<std::string> order;  // oldest first, for the cap
    // Longest first: a secret that contains another ("user:password") goes before it.
    std::vector<std::string> by_length;
    std::atomic<bool> any{false};
};

// Never destroyed: threads that log may outlive main's locals.
Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

void insert_sorted(std::vector<std::string>& v, std::string s) {
    auto at = std::lower_bound(v.begin(), v.end(), s,
                               [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    v.insert(at, std::move(s));
}

}  // namespace

void remember(std::string_view secret) {
    if (secret.empty()) return;
    Registry& r = registry();
    const auto known = [&] { return std::find(r.by_length.begin(), r.by_length.end(), secret) != r.by_length.end(); };
    // Most calls bring a credential already known (one per request): they do not hold up the
    // redaction of log lines meanwhile.
    {
        std::shared_lock g(r.lock);
        if (known()) return;
    }
    std::unique_lock g(r.lock);
    if (known()) return;
    if (r.order.size() >= kMaxSecrets) {
        const std::string& oldest = r.order.front();
        r.by_length.erase(std::find(r.by_length.begin(), r.by_length.end(), oldest));
        r.order.pop_front();
    }
    r.order.emplace_back(secret);
    insert_sorted(r.by_length, std::string(secret));
    r.any.store(true, std::memory_order_release);
}

void remember_pem(std::string_view pem) {
    remember(pem);
    while (!pem.empty()) {
        const size_t nl = pem.find('\n');
        std::string_view line = pem.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() >= kMinPemLine && !line.starts_with("-----")) remember(line);
        if (nl == std::string_view::npos) break;
        pem.remove_prefix(nl + 1);
    }
}

std::string redact(std::string text) {
    Registry& r = registry();
    if (!r.any.load(std::memory_order_acquire) || text.empty()) return text;
    std::shared_lock g(r.lock);
    for (const std::string& s : r.by_length) {
        if (s.size() > text.size()) continue;
        const bool short_secret = s.size() < kMinInWordSecret;
        size_t pos = 0;
        while ((pos = text.find(s, pos)) != std::string::npos) {
            const size_t end = pos + s.size();
            if (short_secret && ((pos > 0 && is_word_char(text[pos - 1])) || (end < text.size() && is_word_char(text[end])))) {
                ++pos;
                continue;
            }
            text.replace(pos, s.size(), kRedacted);
            pos += kRedacted.size();
        }
    }
    return text;
}

}  // namespace corvane::secrets
