/*
 * Records, per log source, whether it is failing and why, and turns those records into grouped
 * notices for the user. StreamStatus keeps one state per source behind a mutex, bumps a version
 * counter on each real change and calls the change callback after the lock is released.
 * failure_kind strips request-specific words such as pod names, UIDs, time stamps and stream
 * numbers from a reason, so that failures of different pods can share one text. failure_groups
 * groups a snapshot by reason. StreamNotices compares successive snapshots with what it has
 * already announced and, once changes have settled, emits Show, Reword and Withdraw notices for
 * failure kinds and for sources that came back.
 */
#include "core/pipeline/stream_status.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace corvane {

// ---------------------------------------------------------------- StreamStatus

void StreamStatus::failing(std::string_view source, std::string_view reason, bool no_retry) {
    set(source, std::string(reason), false, no_retry);
}

// File failures are always stored as lasting, because set() treats file as enough on its own.
void StreamStatus::file_failing(std::string_view path, std::string_view what) { set(path, std::string(what), true); }

// Clears the failure but keeps the stored file flag, so a file source stays a file entry once it
// has recovered.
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

// The exchange lets only the first call reach the callback. The version counter is not moved, so
// readers that poll version() do not see this flag change.
void StreamStatus::ended_without_lines() {
    if (ended_empty_.exchange(true, std::memory_order_acq_rel)) return;
    if (changed_) changed_();
}

// A failure is lasting when it comes from a file, is marked no-retry, or follows an earlier
// failure of the same source. For example, a first network failure is not lasting, and the same
// source failing again while still failed is.
void StreamStatus::set(std::string_view source, std::optional<std::string> failure, bool file, bool no_retry) {
    {
        std::lock_guard g(mutex_);
        auto it = sources_.find(source);
        const bool failed_before = it != sources_.end() && it->second.failure.has_value();
        // A failure after a failure is a retry that failed too.
        const bool lasting = failure && (file || no_retry || failed_before);
        // Same failure text and same lasting flag: no version bump and no callback, so repeated
        // reports of one failure stay quiet.
        if (it != sources_.end() && it->second.failure == failure && it->second.lasting == lasting) return;
        if (it == sources_.end()) it = sources_.emplace(std::string(source), State{}).first;
        it->second = State{std::move(failure), file, lasting};
        // The version moves inside the hold, so a reader that sees the new version and then takes
        // a snapshot gets at least this state.
        version_.fetch_add(1, std::memory_order_release);
    }
    if (changed_) changed_();
}

uint64_t StreamStatus::version() const { return version_.load(std::memory_order_acquire); }

// A copy taken under the lock; callers can read it later without holding the mutex.
std::vector<StreamStatus::Entry> StreamStatus::snapshot() const {
    std::lock_guard g(mutex_);
    std::vector<Entry> out;
    out.reserve(sources_.size());
    for (const auto& [source, state] : sources_) out.push_back({source, state.failure, state.file, state.lasting});
    return out;
}

// Empty when there is no failure. File reasons are shown as they are, and stream reasons get the
// stream's name in front.
std::string StreamStatus::Entry::failure_text() const {
    if (!failure) return {};
    return file ? *failure : fmt::format("Failed to load stream {}: {}", source, *failure);
}

// ---------------------------------------------------------------- StreamNotices

namespace {

// "a", "a and b", "a, b and c", "a, b, c and 2 more".
std::string name_list(const std::vector<std::string>& names) {
    // Two names are joined with " and ". Four names give shown = 3, joined with commas, then " and
    // 1 more", because " and " is used between the last two only when no names are hidden.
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

using std::string_view;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool all_digits(string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// What ends a word of a reason: a word is a name, an address, a URL, a path or a time stamp.
bool ends_word(char c) { return string_view(" \t\r\n\"'()[]{},;<>`").find(c) != string_view::npos; }

// "3f1c2a4e-8b7d-4c21-9a0e-5b6c7d8e9f01": an object's UID.
bool is_uid(string_view w) {
    // 8-4-4-4-12 hex digits, with dashes at offsets 8, 13, 18 and 23. Hex case is not checked.
    if (w.size() != 36) return false;
    for (size_t i = 0; i < w.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23 ? w[i] != '-' : !is_hex(w[i])) return false;
    }
    return true;
}

// Digits at `at` of `w`, `count` of them.
bool digits_at(string_view w, size_t at, size_t count) { return at + count <= w.size() && all_digits(w.substr(at, count)); }

// "2024-05-01", "2024-05-01T10:00:00.123Z", "10:00:00", "10:00:00.5+02:00": a time or a date.
bool is_time_stamp(string_view w) {
    // The date part is optional. A bare date is accepted, but after a date only 'T' or 't' may
    // follow. A clock part HH:MM:SS is then required, followed by an optional fraction, 'Z' and a
    // numeric offset. Anything left over means the word is not a stamp.
    size_t p = 0;
    if (digits_at(w, 0, 4) && w.size() >= 10 && w[4] == '-' && digits_at(w, 5, 2) && w[7] == '-' && digits_at(w, 8, 2)) {
        p = 10;
        if (p == w.size()) return true;
        if (w[p] != 'T' && w[p] != 't') return false;
        ++p;
    }
    if (!(digits_at(w, p, 2) && p + 8 <= w.size() && w[p + 2] == ':' && digits_at(w, p + 3, 2) && w[p + 5] == ':' &&
          digits_at(w, p + 6, 2)))
        return false;
    p += 8;
    if (p < w.size() && (w[p] == '.' || w[p] == ',')) {
        ++p;
        while (p < w.size() && is_digit(w[p])) ++p;
    }
    if (p < w.size() && (w[p] == 'Z' || w[p] == 'z')) ++p;
    if (p < w.size() && (w[p] == '+' || w[p] == '-')) {
        ++p;
        while (p < w.size() && (is_digit(w[p]) || w[p] == ':')) ++p;
    }
    return p == w.size();
}

struct ObjectNames {
    string_view namespace_, pod, container;

    // An empty word never matches, so unset names match nothing.
    bool names(string_view w) const {
        return !w.empty() && (w == pod || w == container || w == namespace_);
    }
    // A segment of a path or a URL that is the object's: its names, its UID, the folder of its
    // logs ("NAMESPACE_POD_UID").
    bool owns_segment(string_view seg) const {
        // With namespace "team-a" and pod "web-7", "team-a_web-7_x" matches: its length 14 is more
        // than 6+5+2, and the length check also keeps the second underscore's index inside the
        // segment.
        if (names(seg) || is_uid(seg)) return true;
        if (namespace_.empty() || pod.empty()) return false;
        return seg.size() > namespace_.size() + pod.size() + 2 && seg.starts_with(namespace_) &&
               seg[namespace_.size()] == '_' && seg.substr(namespace_.size() + 1).starts_with(pod) &&
               seg[namespace_.size() + 1 + pod.size()] == '_';
    }
    // "web-7", "team-a/web-7", "web-7/app": the pod, alone or qualified.
    bool is_pod_reference(string_view w) const {
        // Every slash-separated part must be one of the names and at least one must be the pod.
        // "team-a/web-7" passes, "web-7/logs" fails on "logs", and an empty part such as in "a//b"
        // fails.
        if (pod.empty()) return false;
        bool has_pod = false;
        while (true) {
            const size_t slash = w.find('/');
            const string_view part = w.substr(0, slash);
            if (!names(part)) return false;
            has_pod = has_pod || part == pod;
            if (slash == string_view::npos) break;
            w.remove_prefix(slash + 1);
        }
        return has_pod;
    }
};

// The path of a URL or a file without the object's segments and without its query and fragment:
// "/containerLogs/team-a/web-7/app?sinceTime=..." becomes "/containerLogs".
void append_path(std::string& out, string_view path, const ObjectNames& names) {
    // The query and fragment are cut first. The path is taken to start with '/', and each segment
    // is read from just after a slash up to the next one.
    path = path.substr(0, path.find_first_of("?#"));
    size_t p = 0;
    while (p < path.size()) {
        const size_t slash = path.find('/', p + 1);
        const string_view seg = path.substr(p + 1, (slash == string_view::npos ? path.size() : slash) - p - 1);
        if (!names.owns_segment(seg)) {
            out.push_back('/');
            out.append(seg);
        }
        if (slash == string_view::npos) break;
        p = slash;
    }
}

// A word with what is the request's own taken out; false where nothing is left of it.
bool append_word(std::string& out, string_view w, const ObjectNames& names) {
    // A URL keeps its scheme and host. Only its path is filtered, and a part starting with '?' or
    // '#' adds nothing.
    if (const size_t scheme = w.find("://"); scheme != string_view::npos && scheme > 0) {
        const size_t path = w.find_first_of("/?#", scheme + 3);
        out.append(w.substr(0, path));
        if (path != string_view::npos) append_path(out, w.substr(path), names);
        return true;
    }
    // When every segment was the object's, a lone "/" keeps the word from vanishing.
    if (w.size() > 1 && w.front() == '/') {
        const size_t before = out.size();
        append_path(out, w, names);
        if (out.size() == before) out.push_back('/');
        return true;
    }
    // "10.0.0.5:51234->10.0.0.12:10250": this connection's own port, then the peer's address.
    if (const size_t arrow = w.rfind("->"); arrow != string_view::npos && arrow > 0) {
        const string_view local = w.substr(0, arrow);
        const size_t colon = local.rfind(':');
        if (colon != string_view::npos && all_digits(local.substr(colon + 1))) {
            out.append(w.substr(arrow + 2));
            return true;
        }
    }
    // These words are the request's own and are dropped. Any other word is kept unchanged.
    if (is_time_stamp(w) || is_uid(w) || names.is_pod_reference(w)) return false;
    out.append(w);
    return true;
}

}  // namespace

// Trace for pod "web-7" and the reason pod "web-7" failed: stream 7 reset. The quoted name is
// removed with its blank, "failed:" stays, and 7 after "stream " is dropped with its blank, giving
// pod failed: stream reset.
std::string failure_kind(std::string_view reason, std::string_view namespace_, std::string_view pod,
                         std::string_view container) {
    const ObjectNames names{namespace_, pod, container};
    const std::string_view quoted[] = {pod, container, namespace_};
    std::string out;
    out.reserve(reason.size());
    // A word taken out takes the blank before it; at the start, the blank after it.
    auto drop_blank_before = [&] {
        if (!out.empty() && out.back() == ' ') out.pop_back();
    };
    size_t i = 0;
    bool dropped_first = false;
    while (i < reason.size()) {
        const char c = reason[i];
        // Once a removed word left the output empty, the blanks that follow it are skipped, so the
        // result does not start with a space.
        if (c == ' ' && dropped_first && out.empty()) {
            ++i;
            continue;
        }
        // Only a name in quotes with the closing quote right after it is removed, quotes included.
        // Tried in the order pod, container, namespace.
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
                dropped_first = out.empty();
                i += skip;
                continue;
            }
        }
        if (ends_word(c)) {
            out.push_back(c);
            ++i;
            continue;
        }
        // The scan starts on a character that does not end a word, so reason[end - 1] is read only
        // after end has moved past i.
        size_t end = i;
        // "->" joins the two ends of a connection into one word.
        while (end < reason.size() && (!ends_word(reason[end]) || (reason[end] == '>' && reason[end - 1] == '-'))) ++end;
        // Punctuation after the word is the sentence's: "pod web-7:", "at 10.0.0.1:6443.".
        size_t word_end = end;
        while (word_end > i && (reason[word_end - 1] == ':' || reason[word_end - 1] == '.')) --word_end;
        const std::string_view word = reason.substr(i, word_end - i);
        // "HTTP/2 stream 7 was not closed cleanly", "stream ID 7": the number of this request.
        const bool stream_number = all_digits(word) && (out.ends_with("stream ") || out.ends_with("stream ID "));
        // A word made only of colons and dots is copied as it stands.
        if (word.empty()) {
            out.append(reason.substr(i, end - i));
        } else if (stream_number || !append_word(out, word, names)) {
            drop_blank_before();
            dropped_first = out.empty();
            out.append(reason.substr(word_end, end - word_end));
        } else {
            out.append(reason.substr(word_end, end - word_end));
        }
        i = end;
    }
    return out;
}

std::string StreamFailureGroup::text() const { return file ? reason : failure_text_of(reason, sources); }

// Entries without a failure are skipped, and so are non-lasting ones when lasting_only is set.
// Every file failure is its own group. Stream failures with the same reason text share one group,
// in first-seen order.
std::vector<StreamFailureGroup> failure_groups(const std::vector<StreamStatus::Entry>& snapshot, bool lasting_only) {
    std::vector<StreamFailureGroup> out;
    // The keys view strings inside `snapshot`, which outlives the loop.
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
    // Largest groups first. The stable sort keeps first-seen order among groups of equal size.
    std::stable_sort(out.begin(), out.end(), [](const StreamFailureGroup& a, const StreamFailureGroup& b) {
        return a.sources.size() > b.sources.size();
    });
    return out;
}

// First step: each source whose state differs from what was announced is recorded as pending. A
// source that returns to the announced state drops its pending change. Sources missing from the
// snapshot are left as they are.
std::vector<StreamNotice> StreamNotices::update(const std::vector<StreamStatus::Entry>& snapshot,
                                                Clock::time_point now) {
    for (const StreamStatus::Entry& e : snapshot) {
        const auto told = told_.find(e.source);
        // In line with what was told: failing with the same reason and file flag as announced, or
        // not failing and never announced.
        const bool as_told = e.failure ? told != told_.end() && told->second == Told{*e.failure, e.file}
                                       : told == told_.end();
        const auto untold = untold_.find(e.source);
        if (as_told) {
            // Back to what the user knows before it was told otherwise.
            if (untold != untold_.end()) untold_.erase(untold);
            continue;
        }
        // A pending change that repeats itself leaves both timers alone, so a steady state does
        // not postpone the notices.
        if (untold != untold_.end() && untold->second.failure == e.failure) continue;
        if (untold_.empty()) first_untold_ = now;
        untold_[e.source] = e;
        last_change_ = now;
    }
    std::vector<StreamNotice> out;
    // Nothing is announced until next_due(), so changes arriving close together are announced in
    // one update.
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
    // Back notices that lost sources are withdrawn when empty and reworded otherwise. The third
    // field of a notice is false for back notices and true for failure kinds.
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
        // A kind is over when nothing fails with it and none of the sources it ever named is still
        // announced as failing for any reason.
        const bool over = state.failing.empty() &&
                          std::none_of(state.named.begin(), state.named.end(),
                                       [&](const std::string& s) { return told_.contains(s); });
        if (over) {
            if (state.up) out.push_back({StreamNotice::Change::Withdraw, state.key, true, {}});
            it = kinds_.erase(it);
            continue;
        }
        Kind& k = it->second;
        // Kinds created in this update get Show below instead. A shown kind whose failing set
        // emptied is withdrawn and marked not up, and is not shown again by this loop when sources
        // return to it.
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
        // Each new kind gets Show with a fresh key. Stream kinds are emitted before file kinds.
        for (const Told& kind : added) {
            if (kind.file != files) continue;
            Kind& k = kinds_.at(kind);
            // One counter serves kinds and back notices, so a key never names two live notices.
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
    // Every source in the notice is mapped to its key, so a later failure can take it back out.
    auto show_back = [&](Back notice) {
        const uint64_t key = next_key_++;
        for (const std::string& source : notice.sources) back_named_by_[source] = key;
        out.push_back({StreamNotice::Change::Show, key, false, text_of(notice)});
        backs_.emplace(key, std::move(notice));
    };
    // Recovered streams share one notice. Each recovered file gets its own.
    if (!back.empty()) show_back({std::move(back), false});
    for (std::string& path : files_back) show_back({{std::move(path)}, true});
    return out;
}

// Only the sources failing now are listed, not all those the kind has named.
std::string StreamNotices::text_of(const Told& kind, const Kind& state) {
    if (kind.file) return kind.reason;
    return failure_text_of(kind.reason, std::vector<std::string>(state.failing.begin(), state.failing.end()));
}

std::string StreamNotices::text_of(const Back& notice) {
    const std::vector<std::string>& sources = notice.sources;
    // File notices hold exactly one path, so front() is the whole list.
    if (notice.file) return fmt::format("{} can be read again", sources.front());
    return sources.size() == 1 ? fmt::format("Stream {} is back", sources.front())
                               : fmt::format("{} streams are back ({})", sources.size(), name_list(sources));
}

// Pending changes are due once things have been quiet for kSettle, or at the latest kLongestHold
// after the first of them. When nothing is pending the result is nullopt.
std::optional<StreamNotices::Clock::time_point> StreamNotices::next_due() const {
    if (untold_.empty()) return std::nullopt;
    return std::min(last_change_ + kSettle, first_untold_ + kLongestHold);
}

}  // namespace corvane
