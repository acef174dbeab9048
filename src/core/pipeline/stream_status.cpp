#include "core/pipeline/stream_status.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace corvane {

// ---------------------------------------------------------------- StreamStatus

void StreamStatus::failing(std::string_view source, std::string_view reason, bool no_retry) {
    set(source, std::string(reason), false, no_retry);
}

void StreamStatus::file_failing(std::string_view path, std::string_view what) { set(path, std::string(what), true); }

void StreamStatus::running(std::string_view source) {
    bool file;
    {
        // A source that never failed has nothing to report.
        std::lock_guard g(mutex_);
        auto it = sources_.find(source);
        if (it == sources_.end()) return;
        file = it->second.file;
    }
    set(source, std::nullopt, file);
}

void StreamStatus::ended_without_lines() {
    if (ended_empty_.exchange(true, std::memory_order_acq_rel)) return;
    if (changed_) changed_();
}

void StreamStatus::set(std::string_view source, std::optional<std::string> failure, bool file, bool no_retry) {
    {
        std::lock_guard g(mutex_);
        auto it = sources_.find(source);
        const bool failed_before = it != sources_.end() && it->second.failure.has_value();
        // A failure after a failure is a retry that failed too.
        const bool lasting = failure && (file || no_retry || failed_before);
        if (it != sources_.end() && it->second.failure == failure && it->second.lasting == lasting) return;
        if (it == sources_.end()) it = sources_.emplace(std::string(source), State{}).first;
        it->second = State{std::move(failure), file, lasting};
        version_.fetch_add(1, std::memory_order_release);
    }
    if (changed_) changed_();
}

uint64_t StreamStatus::version() const { return version_.load(std::memory_order_acquire); }

std::vector<StreamStatus::Entry> StreamStatus::snapshot() const {
    std::lock_guard g(mutex_);
    std::vector<Entry> out;
    out.reserve(sources_.size());
    for (const auto& [source, state] : sources_) out.push_back({source, state.failure, state.file, state.lasting});
    return out;
}

std::string StreamStatus::Entry::failure_text() const {
    if (!failure) return {};
    return file ? *failure : fmt::format("Failed to load stream {}: {}", source, *failure);
}

// ---------------------------------------------------------------- StreamNotices

namespace {

// "a", "a and b", "a, b and c", "a, b, c and 2 more".
std::string name_list(const std::vector<std::string>& names) {
    constexpr size_t kShown = 3;
    std::string out;
    const size_t shown = names.size() > kShown ? kShown : names.size();
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0) out += (i + 1 == shown && names.size() <= kShown) ? " and " : ", ";
        out += names[i];
    }
    if (names.size() > kShown) out += fmt::format(" and {} more", names.size() - kShown);
    return out;
}

std::string failure_text_of(const std::string& reason, const std::vector<std::string>& sources) {
    return sources.size() == 1
               ? fmt::format("Failed to load stream {}: {}", sources.front(), reason)
               : fmt::format("Failed to load {} streams ({}): {}", sources.size(), name_list(sources), reason);
}

}  // namespace

// ---------------------------------------------------------------- kinds of failure

namespace {

// What may stand in a name where it is written without quotes ("pods/log web-7").
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '/';
}

}  // namespace

std::string failure_kind(std::string_view reason, std::string_view namespace_, std::string_view pod,
                         std::string_view container) {
    const std::string_view quoted[] = {pod, container, namespace_};
    std::string out;
    out.reserve(reason.size());
    auto drop_blank_before = [&] {
        if (!out.empty() && out.back() == ' ') out.pop_back();
    };
    size_t i = 0;
    while (i < reason.size()) {
        const char c = reason[i];
        if (c == '"') {
            size_t skip = 0;
            for (std::string_view name : quoted) {
                if (!name.empty() && reason.substr(i + 1).starts_with(name) && i + 1 + name.size() < reason.size() &&
                    reason[i + 1 + name.size()] == '"') {
                    skip = name.size() + 2;
                    break;
                }
            }
            if (skip > 0) {
                drop_blank_before();
                i += skip;
                continue;
            }
        } else if (!pod.empty() && c == pod.front() && (i == 0 || !is_name_char(reason[i - 1])) &&
                   reason.substr(i).starts_with(pod) &&
                   (i + pod.size() == reason.size() || !is_name_char(reason[i + pod.size()]))) {
            drop_blank_before();
            i += pod.size();
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

std::string StreamFailureGroup::text() const { return file ? reason : failure_text_of(reason, sources); }

std::vector<StreamFailureGroup> failure_groups(const std::vector<StreamStatus::Entry>& snapshot, bool lasting_only) {
    std::vector<StreamFailureGroup> out;
    std::map<std::string_view, size_t> by_reason;  // index into `out`
    for (const StreamStatus::Entry& e : snapshot) {
        if (!e.failure || (lasting_only && !e.lasting)) continue;
        if (e.file) {
            out.push_back({*e.failure, {e.source}, true});
            continue;
        }
        auto [it, added] = by_reason.try_emplace(*e.failure, out.size());
        if (added) out.push_back({*e.failure, {}, false});
        out[it->second].sources.push_back(e.source);
    }
    std::stable_sort(out.begin(), out.end(), [](const StreamFailureGroup& a, const StreamFailureGroup& b) {
        return a.sources.size() > b.sources.size();
    });
    return out;
}

std::vector<StreamNotice> StreamNotices::update(const std::vector<StreamStatus::Entry>& snapshot,
                                                Clock::time_point now) {
    for (const StreamStatus::Entry& e : snapshot) {
        const auto told = told_.find(e.source);
        const bool as_told = e.failure ? told != told_.end() && told->second == Told{*e.failure, e.file}
                                       : told == told_.end();
        const auto untold = untold_.find(e.source);
        if (as_told) {
            // Back to what the user knows before it was told otherwise.
            if (untold != untold_.end()) untold_.erase(untold);
            continue;
        }
        if (untold != untold_.end() && untold->second.failure == e.failure) continue;
        if (untold_.empty()) first_untold_ = now;
        untold_[e.source] = e;
        last_change_ = now;
    }
    std::vector<StreamNotice> out;
    if (untold_.empty() || now < *next_due()) return out;

    std::set<Told> touched;
    std::set<Told> added;
    std::set<uint64_t> backs_touched;
    for (auto& [source, e] : untold_) {
        if (const auto old = told_.find(source); old != told_.end()) {
            kinds_[old->second].failing.erase(source);
            touched.insert(old->second);
        }
        if (!e.failure) {
            if (const auto old = told_.find(source); old != told_.end()) {
                back_pending_[source] = old->second;
                told_.erase(old);
            }
            continue;
        }
        const Told kind{*e.failure, e.file};
        auto [it, fresh] = kinds_.try_emplace(kind);
        if (fresh) added.insert(kind);
        it->second.failing.insert(source);
        it->second.named.insert(source);
        touched.insert(kind);
        told_[source] = kind;
        back_pending_.erase(source);
        // A source said to be back fails again: that notice no longer holds for it.
        if (const auto named = back_named_by_.find(source); named != back_named_by_.end()) {
            std::erase(backs_[named->second].sources, source);
            backs_touched.insert(named->second);
            back_named_by_.erase(named);
        }
    }
    untold_.clear();
    for (uint64_t key : backs_touched) {
        const auto it = backs_.find(key);
        if (it->second.sources.empty()) {
            out.push_back({StreamNotice::Change::Withdraw, key, false, {}});
            backs_.erase(it);
        } else {
            out.push_back({StreamNotice::Change::Reword, key, false, text_of(it->second)});
        }
    }

    // Kinds over are forgotten; kinds that changed are reworded, or withdrawn while no stream has them.
    for (auto it = kinds_.begin(); it != kinds_.end();) {
        const auto& [kind, state] = *it;
        const bool over = state.failing.empty() &&
                          std::none_of(state.named.begin(), state.named.end(),
                                       [&](const std::string& s) { return told_.contains(s); });
        if (over) {
            if (state.up) out.push_back({StreamNotice::Change::Withdraw, state.key, true, {}});
            it = kinds_.erase(it);
            continue;
        }
        Kind& k = it->second;
        if (!added.contains(kind) && touched.contains(kind) && k.up) {
            if (k.failing.empty()) {
                // The streams it named still fail, for another reason: known, so that coming back
                // to it tells nothing new.
                out.push_back({StreamNotice::Change::Withdraw, k.key, true, {}});
                k.up = false;
            } else {
                out.push_back({StreamNotice::Change::Reword, k.key, true, text_of(kind, k)});
            }
        }
        ++it;
    }
    // New kinds: the streams' by reason, then the files'.
    for (bool files : {false, true}) {
        for (const Told& kind : added) {
            if (kind.file != files) continue;
            Kind& k = kinds_.at(kind);
            k.key = next_key_++;
            k.up = true;
            out.push_back({StreamNotice::Change::Show, k.key, true, text_of(kind, k)});
        }
    }
    // Sources are back once the kind they last failed with has no stream left: one that comes and
    // goes while others still fail with it is not told each time.
    std::vector<std::string> back;
    std::vector<std::string> files_back;
    for (auto it = back_pending_.begin(); it != back_pending_.end();) {
        const auto kind = kinds_.find(it->second);
        if (kind != kinds_.end() && !kind->second.failing.empty()) {
            ++it;
            continue;
        }
        (it->second.file ? files_back : back).push_back(it->first);
        it = back_pending_.erase(it);
    }
    auto show_back = [&](Back notice) {
        const uint64_t key = next_key_++;
        for (const std::string& source : notice.sources) back_named_by_[source] = key;
        out.push_back({StreamNotice::Change::Show, key, false, text_of(notice)});
        backs_.emplace(key, std::move(notice));
    };
    if (!back.empty()) show_back({std::move(back), false});
    for (std::string& path : files_back) show_back({{std::move(path)}, true});
    return out;
}

std::string StreamNotices::text_of(const Told& kind, const Kind& state) {
    if (kind.file) return kind.reason;
    return failure_text_of(kind.reason, std::vector<std::string>(state.failing.begin(), state.failing.end()));
}

std::string StreamNotices::text_of(const Back& notice) {
    const std::vector<std::string>& sources = notice.sources;
    if (notice.file) return fmt::format("{} can be read again", sources.front());
    return sources.size() == 1 ? fmt::format("Stream {} is back", sources.front())
                               : fmt::format("{} streams are back ({})", sources.size(), name_list(sources));
}

std::optional<StreamNotices::Clock::time_point> StreamNotices::next_due() const {
    if (untold_.empty()) return std::nullopt;
    return std::min(last_change_ + kSettle, first_untold_ + kLongestHold);
}

}  // namespace corvane
