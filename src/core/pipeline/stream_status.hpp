#pragma once
// How the streams of one tab are doing, for the tab to tell the user: which sources (a pod's
// container, "pod/container"; a file, by its path) cannot start their stream or be read, and why,
// and which run again; and whether the sources were read to their end without a line to show (an
// empty tab is then not loading).
//
// StreamStatus is written by the reading tasks and read by the tab's view: the tasks report a
// failed start (every attempt) or a started stream; the view takes a snapshot when the version
// moved. A failure lasts once the retry that follows it failed too, or when no retry follows: a
// failure that the next attempt mends is not worth moving the table for. Any thread;
// one mutex guards the table and is held only to change or copy it. A change calls the tab's
// repaint callback (outside the mutex), so that a view that sleeps wakes up to tell it. The version
// is read without the mutex.
//
// A failure is told by its kind: the reason with the names of the object it concerns taken out
// (failure_kind), so that one cause on a hundred pods is one line and one notice, not a hundred.
//
// StreamNotices decides, on the UI thread, what to tell from those snapshots: one notice per kind
// of failure for as long as it lasts (while any stream it named still fails), its count of streams
// updated in place; nothing new for a stream that moves between kinds already told (a broken peer
// that answers one way, then another); and one notice for the streams that are back once no stream
// fails with the kind they last failed with, so that streams that come and go while others still
// fail tell nothing each time. A file is told on its own. Changes are gathered until they settle,
// so that streams failing together are told together, and a failure that is over before it has
// settled is not told at all. No two notices contradict each other: a notice whose kind no stream
// has now is withdrawn (it stays known, and the streams that come back to it raise nothing), and a
// stream said to be back that fails again is taken out of that notice. It draws nothing and takes
// the time as an argument.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class StreamStatus {
public:
    explicit StreamStatus(std::function<void()> changed = {}) : changed_(std::move(changed)) {}

    // The stream of `source` could not be started, for `reason`; called for every attempt that
    // failed. `no_retry`: this source will not be asked again.
    void failing(std::string_view source, std::string_view reason, bool no_retry = false);
    // The file at `path` cannot be opened or read; `what` says so whole ("Could not open ...: ...").
    void file_failing(std::string_view path, std::string_view what);
    // The stream of `source` started (the file can be read again).
    void running(std::string_view source);
    // The sources were read to their end and gave no line.
    void ended_without_lines();
    bool is_ended_without_lines() const { return ended_empty_.load(std::memory_order_acquire); }

    // Moves with every change.
    uint64_t version() const;

    struct Entry {
        std::string source;
        std::optional<std::string> failure;  // none: running again
        bool file = false;                   // `failure` says it whole
        // The failure outlasted the retry after it, or has none; a file's lasts at once.
        bool lasting = false;
        bool operator==(const Entry&) const = default;
        // What to tell of a failing source on its own.
        std::string failure_text() const;
    };
    // The sources that have failed at least once, in name order.
    std::vector<Entry> snapshot() const;

private:
    struct State {
        std::optional<std::string> failure;
        bool file = false;
        bool lasting = false;
    };
    void set(std::string_view source, std::optional<std::string> failure, bool file, bool no_retry = false);

    const std::function<void()> changed_;
    mutable std::mutex mutex_;
    std::map<std::string, State, std::less<>> sources_;
    // Changed under the mutex; read without it, every frame.
    std::atomic<uint64_t> version_{0};
    std::atomic<bool> ended_empty_{false};
};

struct StreamNotice {
    enum class Change {
        Show,      // a new notice
        Reword,    // the notice `key` now says `text`
        Withdraw,  // the notice `key` is no longer true
    };
    Change change = Change::Show;
    uint64_t key = 0;      // names the notice in later changes
    bool failure = false;  // else: streams are back
    std::string text;      // empty for a withdrawal
    bool operator==(const StreamNotice&) const = default;
};

// The kind of a stream's failure: `reason` without the quoted names of the object it concerns
// (the pod, its container, its namespace) and without the pod's name where it stands as a word
// (alone or qualified: "team-a/web-7"), each with the blank before it; and without the request's
// own values, in URLs and text alike: a URL's or a path's query and the segments that are the
// object's (its names, its UID, the folder of its logs), UIDs, time stamps, this connection's own
// address ("10.0.0.5:51234->10.0.0.12:10250" keeps the peer's) and the number of an HTTP/2 stream.
// `pods "web-7" is forbidden` and `pods "web-8" is forbidden` both become `pods is forbidden`; a
// kubelet's `Get "https://10.0.3.7:10250/containerLogs/NS/POD/CONTAINER?...&sinceTime=...": dial
// tcp ...` is one kind for every pod of its node.
std::string failure_kind(std::string_view reason, std::string_view namespace_, std::string_view pod,
                         std::string_view container);

// The failing sources of a snapshot grouped by reason, as the notices group them: the group with
// the most sources first. A file is a group of its own.
struct StreamFailureGroup {
    std::string reason;
    std::vector<std::string> sources;  // in name order
    bool file = false;
    // "Failed to load stream a/b: reason", "Failed to load 17 streams (a/b, c/d, e/f and 14 more):
    // reason", or a file's own text.
    std::string text() const;
};
// `lasting_only`: only the failures that lasted (Entry::lasting).
std::vector<StreamFailureGroup> failure_groups(const std::vector<StreamStatus::Entry>& snapshot, bool lasting_only);

class StreamNotices {
public:
    using Clock = std::chrono::steady_clock;
    // Changes are told once none has come for this long, or once the oldest untold one is this old.
    static constexpr std::chrono::milliseconds kSettle{1000};
    static constexpr std::chrono::milliseconds kLongestHold{3000};

    // Takes the current snapshot and returns what is to be told now: the rewordings and withdrawals
    // of earlier notices first, then the new notices, failures first.
    std::vector<StreamNotice> update(const std::vector<StreamStatus::Entry>& snapshot, Clock::time_point now);
    // When something untold will be due; none while nothing waits.
    std::optional<Clock::time_point> next_due() const;

private:
    // What was told of a source that fails.
    struct Told {
        std::string reason;
        bool file = false;
        bool operator==(const Told&) const = default;
        auto operator<=>(const Told&) const = default;
    };
    // A kind of failure told, and known until none of the sources it named fails any more.
    struct Kind {
        uint64_t key = 0;
        std::set<std::string> failing;  // the sources told failing with it now
        std::set<std::string> named;    // every source told with it since it was told
        bool up = false;                // its notice is shown, not withdrawn
    };
    // A notice that sources are back: the sources it still names.
    struct Back {
        std::vector<std::string> sources;
        bool file = false;
    };
    static std::string text_of(const Told& kind, const Kind& state);
    static std::string text_of(const Back& notice);

    // The failure last told per failing source.
    std::map<std::string, Told> told_;
    // Sources told failing, running now, not yet told back, with the kind they last failed with:
    // they are told back once no stream has that kind.
    std::map<std::string, Told> back_pending_;
    // Sources whose state differs from what was told, with that state.
    std::map<std::string, StreamStatus::Entry> untold_;
    Clock::time_point first_untold_{};
    Clock::time_point last_change_{};
    std::map<Told, Kind> kinds_;
    // The notices that sources are back, by key, and the key of the notice that names each source.
    std::map<uint64_t, Back> backs_;
    std::map<std::string, uint64_t> back_named_by_;
    uint64_t next_key_ = 1;
};

}  // namespace corvane
