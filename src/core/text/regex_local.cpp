#include "core/text/regex_local.hpp"

#include <re2/filtered_re2.h>
#include <re2/re2.h>
#include <re2/set.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <bit>
#include <cstring>
#include <tuple>

#include <memory>
#include <unordered_map>

namespace corvane::regex_local {

bool is_match(const re2::RE2& re, std::string_view text) {
    return re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

std::optional<MatchRange> find(const re2::RE2& re, std::string_view text, size_t from) {
    if (from > text.size()) return std::nullopt;
    re2::StringPiece m;
    if (!re.Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED, &m, 1)) {
        return std::nullopt;
    }
    const size_t start = size_t(m.data() - text.data());
    return MatchRange{start, start + m.size()};
}

// ---- several patterns at once

struct MultiMatcher::Group {
    std::unique_ptr<re2::RE2::Set> set;       // none: test the members one by one
    std::vector<size_t> members;              // pattern positions, in the set's order
    std::vector<std::unique_ptr<re2::RE2>> own;  // this thread's copies, for the one-by-one way
};

struct MultiMatcher::Prefilter {
    re2::FilteredRE2 filter{3};
    std::vector<std::string> atoms;  // lower-case ASCII, three bytes or more
    // Per atom: its first eight bytes (fewer for a shorter atom), which bits of them to keep, and
    // 0x20 where a byte is a letter (so that both cases compare equal once it is set).
    struct Head {
        uint64_t bytes = 0, keep = 0, fold = 0;
    };
    std::vector<Head> heads;
    // Two neighbouring bytes of each atom, each with 0x20 set (see scan()): the pair of it that
    // is likely rarest in log text, so that few places need the exact check. Per pair the atoms
    // that hold it, with its offset in them.
    std::vector<std::pair<uint8_t, uint8_t>> pairs;
    std::vector<std::vector<std::pair<int, size_t>>> atoms_of_pair;
#if defined(__SSE2__)
    struct Wide {
        __m128i first, second;
    };
    std::vector<Wide> wide;  // the pairs' bytes, sixteen times each
#endif
    std::vector<std::unique_ptr<re2::RE2>> own;  // per pattern
    // The scan decides for texts that are not ASCII too: no atom holds "k" or "s", the only ASCII
    // letters that a character beyond ASCII matches when case is ignored (the Kelvin sign and the
    // long s), so a matching text holds an atom in ASCII whatever else it holds.
    bool any_text = false;
    // The patterns to try per set of atoms found (sets of the first 64 atoms).
    mutable std::vector<std::pair<uint64_t, std::vector<int>>> potentials;

    static uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

    void prepare() {
        for (const auto& a : atoms) {
            Head h;
            for (size_t j = 0; j < a.size() && j < 8; ++j) {
                const auto c = uint8_t(a[j]);
                h.bytes |= uint64_t(c) << (8 * j);
                h.keep |= uint64_t(0xFF) << (8 * j);
                if (c >= 'a' && c <= 'z') h.fold |= uint64_t(0x20) << (8 * j);
            }
            heads.push_back(h);
        }
    }

    // Whether atom `a` starts at `q`, ignoring ASCII case.
    bool atom_at(std::string_view text, size_t q, int a) const {
        const std::string& atom = atoms[size_t(a)];
        if (q + atom.size() > text.size()) return false;
        size_t j = 0;
        if (q + 8 <= text.size()) {
            uint64_t w;
            std::memcpy(&w, text.data() + q, 8);
            const Head& h = heads[size_t(a)];
            if (((w | h.fold) & h.keep) != h.bytes) return false;
            j = 8;
        }
        for (; j < atom.size(); ++j) {
            if (lower(uint8_t(text[q + j])) != uint8_t(atom[j])) return false;
        }
        return true;
    }

    // How common a byte is in log text, roughly (letters by English use, digits and some marks
    // as common as frequent letters); a pair's score is the product.
    static int commonness(uint8_t c) {
        static constexpr int kLetters[26] = {80, 15, 28, 43, 120, 22, 20, 60, 70, 2, 8, 40, 24,
                                             70, 75, 19, 1, 60, 63, 90, 28, 10, 24, 2, 20, 1};
        if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
        if (c >= '0' && c <= '9') return 30;
        switch (c) {
            case ' ': return 150;
            case '=':
            case '/':
            case '.': return 20;
            case '"':
            case ':':
            case '-': return 15;
            case '_': return 10;
            default: return 5;
        }
    }

    void index_pairs() {
        for (size_t a = 0; a < atoms.size(); ++a) {
            const std::string& atom = atoms[a];
            size_t best = 0;
            int best_score = INT32_MAX;
            for (size_t o = 0; o + 1 < atom.size(); ++o) {
                const int score = commonness(uint8_t(atom[o])) * commonness(uint8_t(atom[o + 1]));
                if (score < best_score) {
                    best_score = score;
                    best = o;
                }
            }
            const std::pair<uint8_t, uint8_t> pr{uint8_t(atom[best]) | 0x20, uint8_t(atom[best + 1]) | 0x20};
            auto it = std::find(pairs.begin(), pairs.end(), pr);
            if (it == pairs.end()) {
                pairs.push_back(pr);
                atoms_of_pair.emplace_back();
                it = pairs.end() - 1;
            }
            atoms_of_pair[size_t(it - pairs.begin())].emplace_back(int(a), best);
        }
#if defined(__SSE2__)
        for (const auto& [b0, b1] : pairs) wide.push_back(Wide{_mm_set1_epi8(char(b0)), _mm_set1_epi8(char(b1))});
#endif
    }

    // The pair k was seen at q: the atoms that hold it there.
    void check_at(std::string_view text, size_t q, size_t k, std::vector<int>& found, uint64_t& seen) const {
        for (const auto& [a, offset] : atoms_of_pair[k]) {
            if (a < 64 && (seen >> a & 1)) continue;
            if (q < offset || !atom_at(text, q - offset, a)) continue;
            if (a < 64) {
                seen |= uint64_t(1) << a;
                found.push_back(a);
            } else if (std::find(found.begin(), found.end(), a) == found.end()) {
                found.push_back(a);
            }
        }
    }

    // The atoms in `text`, ignoring ASCII case. False when the text is not ASCII: lower-casing
    // beyond ASCII (the Kelvin sign is a "k") is left to the automaton. Setting 0x20 on both sides
    // keeps every byte pair that lower-cases to an atom's first two bytes (and a few others, which
    // the exact check drops).
    bool scan(std::string_view text, std::vector<int>& found, uint64_t& seen) const {
        const auto* p = reinterpret_cast<const uint8_t*>(text.data());
        const size_t n = text.size();
        size_t i = 0;
        uint8_t high = 0;
#if defined(__SSE2__)
        if (n >= 17) {
            const __m128i bit = _mm_set1_epi8(0x20);
            __m128i any_high = _mm_setzero_si128();
            // The pairs starting at at..at+15; those before `from` were looked at already.
            auto block = [&](size_t at, unsigned skip) {
                const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
                const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1));
                any_high = _mm_or_si128(any_high, _mm_or_si128(raw, next));
                const __m128i a = _mm_or_si128(raw, bit);
                const __m128i b = _mm_or_si128(next, bit);
                for (size_t k = 0; k < pairs.size(); ++k) {
                    const __m128i hit =
                        _mm_and_si128(_mm_cmpeq_epi8(a, wide[k].first), _mm_cmpeq_epi8(b, wide[k].second));
                    unsigned m = unsigned(_mm_movemask_epi8(hit)) >> skip << skip;
                    while (m != 0) {
                        check_at(text, at + size_t(__builtin_ctz(m)), k, found, seen);
                        m &= m - 1;
                    }
                }
            };
            for (; i + 17 <= n; i += 16) block(i, 0);
            // The last pairs: a block that ends at the end, overlapping the one before.
            if (i + 1 < n) block(n - 17, unsigned(i - (n - 17)));
            return any_text || _mm_movemask_epi8(any_high) == 0;
        }
#endif
        if (!any_text) {
            for (size_t j = i; j < n; ++j) high |= p[j];
            if (high & 0x80) return false;
        }
        for (; i + 1 < n; ++i) {
            const uint8_t b0 = p[i] | 0x20, b1 = p[i + 1] | 0x20;
            for (size_t k = 0; k < pairs.size(); ++k) {
                if (pairs[k].first == b0 && pairs[k].second == b1) check_at(text, i, k, found, seen);
            }
        }
        return true;
    }

    const std::vector<int>& potential(const std::vector<int>& found, uint64_t seen) const {
        thread_local std::vector<int> scratch;
        const bool small = found.size() == size_t(std::popcount(seen));  // every atom among the first 64
        if (small) {
            for (const auto& [key, list] : potentials) {
                if (key == seen) return list;
            }
        }
        scratch.clear();
        filter.AllPotentials(found, &scratch);
        if (!small) return scratch;
        if (potentials.size() >= 64) potentials.clear();
        potentials.emplace_back(seen, scratch);
        return potentials.back().second;
    }
};

namespace {

auto option_key(const RE2::Options& o) {
    return std::make_tuple(int(o.encoding()), o.posix_syntax(), o.longest_match(), o.literal(), o.never_nl(),
                           o.dot_nl(), o.never_capture(), o.case_sensitive(), o.perl_classes(), o.word_boundary(),
                           o.one_line(), o.max_mem());
}

}  // namespace

MultiMatcher::MultiMatcher(std::span<const Regex* const> patterns) : count_(patterns.size()) {
    std::vector<std::pair<decltype(option_key(RE2::Options())), Group*>> by_options;
    for (size_t i = 0; i < patterns.size(); ++i) {
        const re2::RE2& re = patterns[i]->re2();
        const auto key = option_key(re.options());
        Group* g = nullptr;
        for (auto& [k, grp] : by_options) {
            if (k == key) g = grp;
        }
        if (!g) {
            groups_.push_back(std::make_unique<Group>());
            g = groups_.back().get();
            by_options.emplace_back(key, g);
        }
        g->members.push_back(i);
        g->own.push_back(std::make_unique<re2::RE2>(re.pattern(), re.options()));
    }
    for (auto& g : groups_) {
        if (g->members.size() < 2) continue;
        RE2::Options o = g->own.front()->options();
        o.set_log_errors(false);
        auto set = std::make_unique<re2::RE2::Set>(o, RE2::UNANCHORED);
        bool ok = true;
        for (size_t j = 0; ok && j < g->members.size(); ++j) {
            ok = set->Add(g->own[j]->pattern(), nullptr) == int(j);
        }
        if (ok && set->Compile()) g->set = std::move(set);
    }
    // The literal scan, when it can decide for every pattern.
    auto pf = std::make_unique<Prefilter>();
    bool usable = !patterns.empty();
    for (size_t i = 0; usable && i < patterns.size(); ++i) {
        const re2::RE2& re = patterns[i]->re2();
        RE2::Options o = re.options();
        o.set_log_errors(false);
        int id = -1;
        usable = pf->filter.Add(re.pattern(), o, &id) == RE2::NoError && id == int(i);
        pf->own.push_back(std::make_unique<re2::RE2>(re.pattern(), re.options()));
    }
    if (usable) {
        pf->filter.Compile(&pf->atoms);
        pf->prepare();
        std::vector<int> always;
        pf->filter.AllPotentials({}, &always);
        usable = always.empty() && !pf->atoms.empty();
        for (const auto& a : pf->atoms) {
            usable = usable && a.size() >= 3 &&
                     std::all_of(a.begin(), a.end(), [](char c) { return (uint8_t(c) & 0x80) == 0; });
        }
    }
    if (usable) {
        pf->any_text = std::none_of(pf->atoms.begin(), pf->atoms.end(), [](const std::string& a) {
            return a.find_first_of("ks") != std::string::npos;
        });
        pf->index_pairs();
        usable = pf->pairs.size() <= 16;  // beyond, the automaton is as quick
    }
    if (usable) prefilter_ = std::move(pf);
}

MultiMatcher::~MultiMatcher() = default;

void MultiMatcher::match(std::string_view text, uint64_t* mask) const {
    if (prefilter_) {
        thread_local std::vector<int> found;
        found.clear();
        uint64_t seen = 0;
        if (prefilter_->scan(text, found, seen)) {
            if (found.empty()) return;
            for (int id : prefilter_->potential(found, seen)) {
                const size_t i = size_t(id);
                if (is_match(*prefilter_->own[i], text)) mask[i / 64] |= uint64_t(1) << (i % 64);
            }
            return;
        }
    }
    match_groups(text, mask);
}

void MultiMatcher::match_groups(std::string_view text, uint64_t* mask) const {
    thread_local std::vector<int> hits;
    const re2::StringPiece piece(text.data(), text.size());
    for (const auto& g : groups_) {
        if (g->set) {
            hits.clear();
            re2::RE2::Set::ErrorInfo err{};
            if (g->set->Match(piece, &hits, &err)) {
                for (int j : hits) {
                    const size_t i = g->members[size_t(j)];
                    mask[i / 64] |= uint64_t(1) << (i % 64);
                }
                continue;
            }
            if (err.kind == re2::RE2::Set::kNoError) continue;  // no pattern matches
            // The automaton ran out of memory on this text: the patterns one by one.
        }
        for (size_t j = 0; j < g->members.size(); ++j) {
            if (is_match(*g->own[j], text)) {
                const size_t i = g->members[j];
                mask[i / 64] |= uint64_t(1) << (i % 64);
            }
        }
    }
}

ThreadMatchers::ThreadMatchers(std::vector<const Regex*> patterns) : patterns_(std::move(patterns)) {}

ThreadMatchers::~ThreadMatchers() = default;

const MultiMatcher& ThreadMatchers::get() {
    auto make = [&] { return std::make_unique<MultiMatcher>(std::span<const Regex* const>(patterns_)); };
    if (MultiMatcher* m = per_thread_.get(make)) return *m;
    std::lock_guard l(overflow_mu_);
    auto& m = overflow_[std::this_thread::get_id()];
    if (!m) m = make();
    return *m;
}

size_t ThreadMatchers::alive() const {
    std::lock_guard l(overflow_mu_);
    return per_thread_.alive() + overflow_.size();
}

}  // namespace corvane::regex_local
