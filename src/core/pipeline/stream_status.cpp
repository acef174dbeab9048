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
        const bool as_told = e.failure ? told != told_.end() && told->second == *e.failure : told == told_.end();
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

    // What is told now takes its sources out of the notices that named them before.
    std::map<uint64_t, bool> touched;
    for (const auto& [source, state] : untold_) {
        const auto named = named_by_.find(source);
        if (named == named_by_.end()) continue;
        std::erase(notices_[named->second].sources, source);
        touched[named->second] = true;
        named_by_.erase(named);
    }
    for (const auto& [key, _] : touched) {
        const auto it = notices_.find(key);
        if (it->second.sources.empty()) {
            out.push_back({StreamNotice::Change::Withdraw, key, it->second.failure, {}});
            notices_.erase(it);
        } else {
            out.push_back({StreamNotice::Change::Reword, key, it->second.failure, text_of(it->second)});
        }
    }

    std::map<std::string, std::vector<std::string>> by_reason;
    std::vector<std::pair<std::string, std::string>> files;  // path, what it says
    std::vector<std::string> back;
    std::vector<std::string> files_back;
    for (auto& [source, e] : untold_) {
        if (e.failure) {
            if (e.file) {
                files.emplace_back(source, *e.failure);
            } else {
                by_reason[*e.failure].push_back(source);
            }
            told_[source] = *e.failure;
        } else {
            (e.file ? files_back : back).push_back(source);
            told_.erase(source);
        }
    }
    untold_.clear();
    auto show = [&](Told notice) {
        const uint64_t key = next_key_++;
        for (const std::string& source : notice.sources) named_by_[source] = key;
        out.push_back({StreamNotice::Change::Show, key, notice.failure, text_of(notice)});
        notices_.emplace(key, std::move(notice));
    };
    for (auto& [reason, sources] : by_reason) show({true, reason, std::move(sources)});
    for (auto& [path, what] : files) show({true, std::move(what), {std::move(path)}, true});
    if (!back.empty()) show({false, {}, std::move(back)});
    for (std::string& path : files_back) show({false, {}, {std::move(path)}, true});
    return out;
}

std::string StreamNotices::text_of(const Told& notice) {
    const std::vector<std::string>& sources = notice.sources;
    if (notice.file) return notice.failure ? notice.reason : fmt::format("{} can be read again", sources.front());
    if (notice.failure) return failure_text_of(notice.reason, sources);
    return sources.size() == 1 ? fmt::format("Stream {} is back", sources.front())
                               : fmt::format("{} streams are back ({})", sources.size(), name_list(sources));
}

std::optional<StreamNotices::Clock::time_point> StreamNotices::next_due() const {
    if (untold_.empty()) return std::nullopt;
    return std::min(last_change_ + kSettle, first_untold_ + kLongestHold);
}

}  // namespace corvane
