#pragma once
// The demo cluster service: a fixed synthetic cluster (one context, five namespaces, seventeen
// single-container pods) whose containers stream generated lines into the same per-tab pipeline
// as real pod logs, so the program runs without a cluster. Log files and the update check are not
// synthetic: they go to the real service the demo one holds.
//
// Everything synthetic runs on the demo service's own runtime: the list calls (after a short pause,
// so the views show their loading state as with a real cluster), each tab's processing task, and
// one reading task per container. A reading task first sends a history spread over the tab's time
// window, then a live line every 0.3 to 3 seconds until the tab is closed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/sources/kube_svc_impl.hpp"
#include "core/pipeline/log_stream.hpp"
#include "core/runtime/system/runtime.hpp"
#include "core/text/timestamp.hpp"

namespace corvane {

// The clock and the pauses of the demo service; tests shorten or fix them.
struct DemoTiming {
    // The current time; empty: the system clock.
    std::function<Timestamp()> now;
    std::chrono::milliseconds namespaces_delay{300};
    std::chrono::milliseconds pods_delay{500};
    // A live line follows a pause drawn uniformly from this range, both ends included.
    std::chrono::milliseconds live_pause_min{300};
    std::chrono::milliseconds live_pause_max{2999};
};

// The history lines' times of a container whose tab looks `since_seconds` back from `now`:
// min(since_seconds / 5, 500) times from now - since_seconds on, evenly spread below `now`, each
// truncated to a whole number of seconds after the start (so all keep the start's sub-second
// part). None for a window under 5 seconds.
std::vector<Timestamp> demo_history_times(Timestamp now, int64_t since_seconds);

class KubeDemoSvc final : public KubeSvcImpl {
public:
    // `real` serves log files and the update check.
    explicit KubeDemoSvc(std::unique_ptr<KubeSvcImpl> real, DemoTiming timing = {});
    // Stops the demo tasks still running (open tabs' readers and processing tasks).
    ~KubeDemoSvc() override;
    KubeDemoSvc(const KubeDemoSvc&) = delete;
    KubeDemoSvc& operator=(const KubeDemoSvc&) = delete;

    // "demo-cluster".
    Result<std::vector<std::string>> get_cluster_context_list() const override;
    // "All", then the five demo namespaces; both arguments are ignored.
    ListPromise<NamespaceData> get_namespaces(std::string context, std::optional<ProxyConfig> proxy) const override;
    // The demo pods of the given entries (running, each created 1 to 71 whole hours ago); "All"
    // and unknown namespaces give none. Context and proxy are ignored.
    ListPromise<PodData> get_pods(std::vector<NamespaceData> namespaces, std::string context,
                                  std::optional<ProxyConfig> proxy) const override;
    // A tab fed by one synthetic reader per container. Context, previous-logs flag and proxy are
    // ignored: a previous-logs load behaves like a normal one. Never fails.
    Result<LogStreamData> get_k8s_log_stream(std::string context, std::vector<PodData> pods, int64_t since_seconds,
                                             std::vector<SavedSearch> searches, bool load_previous_logs,
                                             RepaintCallback repaint, std::optional<ProxyConfig> proxy) const override;
    // Forwarded to the real service.
    Result<LogStreamData> get_file_log_stream(std::vector<SavedSearch> searches, RepaintCallback repaint,
                                              std::string path, ColumnSeparatorConfig separator) const override;
    Promise<Result<UpdateCheckResponse>> get_version(CompletionCallback done, std::optional<Uuid> device_id,
                                                     std::optional<ProxyConfig> proxy) const override;

    // Runs `work` on the demo runtime and returns a promise of its result at once.
    template <class F>
    auto spawn_async(F&& work) const {
        return runtime_.spawn_async(std::forward<F>(work));
    }

    // Demo tasks running or waiting to run (readers, processing tasks, list calls).
    size_t task_count() const { return runtime_.task_count(); }

private:
    Timestamp now() const;

    // The runtime goes last: its tasks hold copies of what they use, never the service itself.
    mutable Runtime runtime_;
    std::unique_ptr<KubeSvcImpl> real_;
    DemoTiming timing_;
};

}  // namespace corvane
