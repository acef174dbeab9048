/*
 * Counts holds on a process-wide switch of glibc's fast bins, under one mutex that also covers the
 * call that throws the switch. Only the first hold and the last release call `set_`. fast_bins()
 * builds the single switch once. Its "on" size is read from GLIBC_TUNABLES by
 * fast_bins_size_at_start().
 */
#include "core/runtime/system/fast_bins.hpp"

#include <malloc.h>

#include <charconv>
#include <cstdlib>

namespace corvane {

void FastBinsSwitch::hold() {
    std::lock_guard l(mu_);
    // Only the step from 0 to 1 turns the bins off; further holds just count.
    if (holds_++ == 0) set_(0);
}

void FastBinsSwitch::release() {
    std::lock_guard l(mu_);
    // A release with no hold outstanding is ignored, so the count never wraps below zero.
    if (holds_ == 0) return;
    if (--holds_ == 0) set_(on_value_);
}

size_t FastBinsSwitch::holds() const {
    std::lock_guard l(mu_);
    return holds_;
}

// Digits starting with 0x are hexadecimal and other digits with a leading 0 are octal: "0x40"
// gives 64 and "010" gives 8. With 8-byte size_t the default is 128 and the cap is 160. A
// malformed or over-cap entry is skipped and leaves any earlier valid value in force.
size_t fast_bins_size_at_start(std::optional<std::string_view> tunables) {
    // glibc has no getter for the size: it starts at DEFAULT_MXFAST (64 * SIZE_SZ / 4) unless the
    // tunable sets it, and takes the tunable only within 0..MAX_FAST_SIZE (80 * SIZE_SZ / 4).
    constexpr size_t kDefault = 64 * sizeof(size_t) / 4;
    constexpr size_t kMax = 80 * sizeof(size_t) / 4;
    constexpr std::string_view kName = "glibc.malloc.mxfast=";
    if (!tunables) return kDefault;
    std::optional<size_t> found;
    // name=value pairs separated by colons; the last setting counts, as in glibc.
    std::string_view rest = *tunables;
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view item = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (!item.starts_with(kName)) continue;
        std::string_view digits = item.substr(kName.size());
        int base = 10;
        if (digits.starts_with("0x") || digits.starts_with("0X")) {
            base = 16;
            digits.remove_prefix(2);
        } else if (digits.size() > 1 && digits.front() == '0') {
            base = 8;
        }
        size_t v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
        if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() && v <= kMax) found = v;
    }
    return found.value_or(kDefault);
}

FastBinsSwitch& fast_bins() {
    // The lambda runs once under static-initialisation rules. The switch is never deleted, so
    // holds released during exit still find it.
    static FastBinsSwitch* s = [] {
        const char* env = std::getenv("GLIBC_TUNABLES");
        const size_t at_start =
            fast_bins_size_at_start(env != nullptr ? std::optional<std::string_view>(env) : std::nullopt);
        return new FastBinsSwitch(
            [](size_t size) {
#ifdef __GLIBC__
                // Outside glibc the switch only counts holds.
                mallopt(M_MXFAST, int(size));
#else
                (void)size;
#endif
            },
            at_start);
    }();
    return *s;
}

}  // namespace corvane
