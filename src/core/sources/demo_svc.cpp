/*
 * Serves a fixed synthetic cluster. The context list is returned directly. The namespace and pod
 * lists run as tasks on the service's own runtime after their configured pauses. A log stream
 * first builds the tab's pipeline, then posts a task that spawns one ContainerTask per container
 * of each pod. Each ContainerTask sends history lines at the times from demo_history_times, then
 * live lines after random pauses, until the tab's stop signal or the runtime's stop. Log files and
 * the update check go to the held real service, or fail when there is none.
 */
#include "core/sources/demo_svc.hpp"

#include <algorithm>
#include <span>
#include <stop_token>

#include "core/sources/demo_log_gen.hpp"
#include "core/base/logging.hpp"

namespace corvane {

namespace {

using std::chrono::milliseconds;

// Windows beyond this are cut to it: about a century, so the earliest history time still fits
// the pipeline's nanosecond timestamps. The pod list offers at most 31 days.
constexpr int64_t kMaxWindowSeconds = int64_t{100} * 366 * 24 * 3600;
// At one line per 5 seconds, a one-hour window (3600 s) would ask for 720 lines; this cap keeps it
// at 500, spread over the whole hour.
constexpr int64_t kMaxHistoryLines = 500;
constexpr int64_t kSecondsPerHistoryLine = 5;

// Used when DemoTiming has no clock; the cast gives the nanosecond precision of the pipeline's
// timestamps.
Timestamp system_now() {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// One container of a demo tab: its history, then live lines until the tab closes.
struct ContainerTask {
    std::string pod;
    std::string container;
    // The tab's stop signal; it is linked with the runtime's stop token only for the live phase.
    WatchReceiver<bool> stop_signal;
    Sender<WorkerMsg> lines;
    // Shared with the tab's handle. The reader sets it when its live sleep is cut short, and
    // checks it after every send so that it returns once the tab counts as stopped.
    std::shared_ptr<StoppedFlag> stopped;
    int64_t since_seconds = 0;
    // A copy of the service's clock, so the task never reaches back into the service.
    std::function<Timestamp()> now;
    milliseconds pause_min{};
    milliseconds pause_max{};

    // runtime_stop belongs to the runtime; it interrupts sends and ends the reader when the
    // service shuts down.
    void operator()(std::stop_token runtime_stop) {
        // One field set for every line of the container, as the pod readers do.
        const FieldsRef extras = FieldSet::make(Json{{"Pod", pod}, {"Container", container}});

        // The times are computed once from the clock at the start and sent oldest first, so
        // history reaches the tab in time order.
        for (Timestamp t : demo_history_times(now(), since_seconds)) {
            auto sent = lines.send(WorkerMsg::log_line(DemoLogGenerator::generate_log_at_time(container, t), extras),
                                   runtime_stop);
            // Any failure other than a shutdown ends only the history; the live phase below still
            // starts.
            if (!sent) {
                if (runtime_stop.stop_requested()) return;  // the service is going away
                LOG_ERROR("Could not send historical demo data: {}", sent.error().message);
                break;
            }
            // Another holder of the flag has stopped the tab, so no more lines are made.
            if (stopped->get()) return;
        }

        // Wakes at the tab's stop signal (or its disappearance) and at the service's shutdown.
        LinkedStop stop(runtime_stop, stop_signal.stop_token());
        const int64_t lo = pause_min.count();
        // Raising hi to at least lo keeps demo_uniform's lo <= hi rule. With a minimum of 300 ms
        // and a maximum of 200 ms, every pause is 300 ms.
        const int64_t hi = std::max(lo, static_cast<int64_t>(pause_max.count()));
        for (;;) {
            // Drawn from the calling thread's engine, so readers on different worker threads never
            // share one.
            milliseconds pause{demo_uniform(demo_thread_rng(), lo, hi)};
            // When the sleep is cut short by either stop, the reader marks the tab stopped and
            // ends.
            if (!sleep_for(pause, stop.token())) {
                stopped->set(true);
                LOG_INFO("Closing demo stream for pod/container: {}/{}", pod, container);
                return;
            }
            auto sent = lines.send(
                WorkerMsg::log_line(DemoLogGenerator::generate_log_at_time(container, now()), extras), runtime_stop);
            if (!sent) {
                // A send failure during shutdown is expected and is not logged; any failure ends
                // the reader.
                if (!runtime_stop.stop_requested()) LOG_ERROR("Could not send demo data: {}", sent.error().message);
                return;
            }
            if (stopped->get()) return;
        }
    }
};

}  // namespace

// Worked example: since_seconds 12 gives n = 2 and start = now - 12. Offset 0 gives start, and 12
// * (1/2) = 6 gives start + 6 s. A window of 4 s gives n = 0 and no times, and a negative window
// is clamped to 0 and also gives none.
std::vector<Timestamp> demo_history_times(Timestamp now, int64_t since_seconds) {
    since_seconds = std::clamp<int64_t>(since_seconds, 0, kMaxWindowSeconds);
    const int64_t n = std::min(since_seconds / kSecondsPerHistoryLine, kMaxHistoryLines);
    std::vector<Timestamp> times;
    times.reserve(static_cast<size_t>(n));
    const Timestamp start = now - std::chrono::seconds(since_seconds);
    for (int64_t i = 0; i < n; ++i) {
        // Quotient first, then truncation: a product just below a whole number loses a second.
        double offset = static_cast<double>(since_seconds) * (static_cast<double>(i) / static_cast<double>(n));
        // For a 3600 s window with n = 500, i = 1 gives 3600 * 0.002 = 7.2, which is truncated to
        // 7 s after the start.
        times.push_back(start + std::chrono::seconds(static_cast<int64_t>(offset)));
    }
    return times;
}

KubeDemoSvc::KubeDemoSvc(std::unique_ptr<KubeSvcImpl> real, DemoTiming timing)
    : runtime_(RuntimeOptions{.name = "corvane-demo"}), real_(std::move(real)), timing_(std::move(timing)) {
    // An empty clock falls back to the system clock, so every later clock copy is callable.
    if (!timing_.now) timing_.now = system_now;
    LOG_INFO("Demo mode activated - using synthetic Kubernetes data");
}

// Shutting down in the body stops the remaining demo tasks and waits for them before any member is
// destroyed.
KubeDemoSvc::~KubeDemoSvc() { runtime_.shutdown(); }

Timestamp KubeDemoSvc::now() const { return timing_.now(); }

Result<std::vector<std::string>> KubeDemoSvc::get_cluster_context_list() const {
    return std::vector<std::string>{std::string(demo_cluster::kContext)};
}

ListPromise<NamespaceData> KubeDemoSvc::get_namespaces(std::string /*context*/,
                                                       std::optional<ProxyConfig> /*proxy*/) const {
    // Only the delay is captured, never the service. The sleep's result is ignored, so a stop
    // during the pause still builds the list.
    return spawn_async([delay = timing_.namespaces_delay](std::stop_token stop) -> Result<std::vector<NamespaceData>> {
        sleep_for(delay, stop);
        std::vector<NamespaceData> out;
        // The "All" entry comes first, with an empty namespace and is_all set; list_demo_pods
        // gives no pods for it.
        out.push_back(NamespaceData{.name = "All", .namespace_ = "", .selected = false, .is_all = true});
        for (std::string_view ns : demo_cluster::namespaces()) {
            std::string name(ns);
            out.push_back(NamespaceData{.name = name, .namespace_ = name, .selected = false, .is_all = false});
        }
        return out;
    });
}

ListPromise<PodData> KubeDemoSvc::get_pods(std::vector<NamespaceData> namespaces, std::string /*context*/,
                                           std::optional<ProxyConfig> /*proxy*/) const {
    std::vector<DemoNamespaceRef> entries;
    entries.reserve(namespaces.size());
    // Only the namespace name and the is_all flag go into the task; the names are moved out of the
    // by-value argument.
    for (auto& ns : namespaces) entries.push_back(DemoNamespaceRef{std::move(ns.namespace_), ns.is_all});
    return spawn_async([delay = timing_.pods_delay, clock = timing_.now,
                        entries = std::move(entries)](std::stop_token stop) -> Result<std::vector<PodData>> {
        sleep_for(delay, stop);
        std::vector<PodData> out;
        // Pod ages are taken from the clock read when the task runs, which is after the pause.
        for (auto& listed : list_demo_pods(entries, clock(), demo_thread_rng())) {
            PodData pod;
            pod.created_at = listed.created_at;
            pod.name = std::move(listed.name);
            pod.namespace_ = std::move(listed.namespace_);
            pod.selected = false;
            pod.containers = std::move(listed.containers);
            // Demo pods are always reported as running and unselected.
            pod.state = PodState::Running;
            out.push_back(std::move(pod));
        }
        return out;
    });
}

Result<LogStreamData> KubeDemoSvc::get_k8s_log_stream(std::string /*context*/, std::vector<PodData> pods,
                                                      int64_t since_seconds, std::vector<SavedSearch> searches,
                                                      bool /*load_previous_logs*/, RepaintCallback repaint,
                                                      std::optional<ProxyConfig> /*proxy*/) const {
    LOG_INFO("Starting demo log stream for {} pods (since {} seconds)", pods.size(), since_seconds);
    const bool parse_timestamps = true;  // demo lines carry the log API's timestamp prefix
    // The parts provide the stop receiver, the line sender, the tab handle with its stopped flag,
    // and the hold that each reader is wrapped with.
    LogStreamParts parts =
        create_log_stream(runtime_, std::span<const SavedSearch>(searches), std::move(repaint), parse_timestamps);

    // The readers start from a short task, so the caller's thread does not start their threads.
    runtime_.post([rt = &runtime_, pods = std::move(pods), stop_rx = std::move(parts.stop_receiver),
                   lines = std::move(parts.lines), stopped = parts.handle.stopped, hold = std::move(parts.hold),
                   since_seconds, timing = timing_] {
        // The runtime outlives this task: its shutdown waits for pool work before the runtime goes.
        for (const auto& pod : pods) {
            for (const auto& container : pod.containers) {
                // Each reader gets its own copies of the stop receiver, the sender, the stopped
                // flag and the clock taken from the copied timing.
                rt->spawn(holding_pipeline(hold, ContainerTask{pod.name, container, stop_rx, lines, stopped,
                                                               since_seconds, timing.now, timing.live_pause_min,
                                                               timing.live_pause_max}));
            }
        }
    });
    // The handle is returned at once; the readers start later, from the posted task.
    return std::move(parts.handle);
}

Result<LogStreamData> KubeDemoSvc::get_file_log_stream(std::vector<SavedSearch> searches, RepaintCallback repaint,
                                                       std::string path, ColumnSeparatorConfig separator) const {
    // Without a real service there is nothing to read files with, so the call fails.
    if (!real_) return fail("No service for log files");
    return real_->get_file_log_stream(std::move(searches), std::move(repaint), std::move(path), std::move(separator));
}

Promise<Result<UpdateCheckResponse>> KubeDemoSvc::get_version(CompletionCallback done, std::optional<Uuid> device_id,
                                                              std::optional<ProxyConfig> proxy) const {
    if (!real_) {
        // The failure is delivered before the promise is returned, so the caller receives it
        // through the same promise type as a real check.
        auto [tx, rx] = make_promise<Result<UpdateCheckResponse>>();
        tx.deliver(fail("No service for the update check"));
        return std::move(rx);
    }
    return real_->get_version(std::move(done), device_id, std::move(proxy));
}

}  // namespace corvane
