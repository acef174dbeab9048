/*
 * Implements the fake cluster service. Each stream call first records its arguments. It then
 * either fails with the test's text or builds a real tab pipeline on the fake's own runtime
 * through open, which keeps the pipeline's line sender and stores in a Stream appended to streams.
 * send and wait_for_lines always act on the newest entry, so a test opens a tab before it feeds
 * lines or waits for them. List and update calls are answered at once with a failure.
 */
#include "fake_kube_svc.hpp"

#include <thread>

#include "test_support.hpp"

namespace corvane::testing {

FakeKubeSvc::FakeKubeSvc() : runtime_(std::make_unique<Runtime>(RuntimeOptions{.name = "fake-svc"})) {}

FakeKubeSvc::~FakeKubeSvc() {
    // The readers' ends go first, so processing tasks still running see their queues close.
    streams.clear();
    // The runtime is reset here, after the clear, because member destruction alone runs in reverse
    // declaration order and would take runtime_ down before streams.
    runtime_.reset();
}

// Needs at least one opened stream, since back() on an empty vector is undefined. The send's
// result is discarded, so a refused line goes unreported to the test.
void FakeKubeSvc::send(std::string text, FieldsRef extras, std::optional<Timestamp> ts) const {
    (void)streams.back()->lines.send(WorkerMsg::log_line(std::move(text), std::move(extras), ts));
}

bool FakeKubeSvc::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return eventually(done, timeout);
}

// Same precondition as send. The predicate reads the store's size on every poll; with n = 0 it
// holds from the start.
bool FakeKubeSvc::wait_for_lines(size_t n, std::chrono::milliseconds timeout) const {
    const auto& s = streams.back();
    return wait_until([&] { return s->all_lines->read()->size() >= n; }, timeout);
}

Result<std::vector<std::string>> FakeKubeSvc::get_cluster_context_list() const {
    return std::vector<std::string>{"fake"};
}

ListPromise<NamespaceData> FakeKubeSvc::get_namespaces(std::string, std::optional<ProxyConfig>) const {
    auto [tx, rx] = make_promise<Result<std::vector<NamespaceData>>>();
    // The failure is delivered before the receiver is returned, so the caller gets a promise that
    // has already settled.
    tx.deliver(fail("not served by the fake"));
    return std::move(rx);
}

ListPromise<PodData> FakeKubeSvc::get_pods(std::vector<NamespaceData>, std::string, std::optional<ProxyConfig>) const {
    auto [tx, rx] = make_promise<Result<std::vector<PodData>>>();
    tx.deliver(fail("not served by the fake"));
    return std::move(rx);
}

Promise<Result<UpdateCheckResponse>> FakeKubeSvc::get_version(CompletionCallback, std::optional<Uuid>,
                                                              std::optional<ProxyConfig>) const {
    auto [tx, rx] = make_promise<Result<UpdateCheckResponse>>();
    tx.deliver(fail("not served by the fake"));
    return std::move(rx);
}

// The returned handle and the kept Stream share the same line stores and search service, so lines
// sent through Stream::lines show up in the tab that holds the handle.
LogStreamData FakeKubeSvc::open(std::vector<SavedSearch> searches, RepaintCallback repaint,
                                bool parse_timestamps) const {
    LogStreamParts parts = create_log_stream(*runtime_, std::span<const SavedSearch>(searches), repaint,
                                             parse_timestamps);
    auto s = std::make_shared<Stream>();
    s->stop = std::move(parts.stop_receiver);
    s->lines = std::move(parts.lines);
    s->all_lines = parts.handle.all_lines;
    s->filtered_lines = parts.handle.filtered_lines;
    s->search_svc = parts.handle.search_svc;
    s->repaint = std::move(repaint);
    streams.push_back(std::move(s));
    return std::move(parts.handle);
}

Result<LogStreamData> FakeKubeSvc::get_k8s_log_stream(std::string context, std::vector<PodData> pods,
                                                      int64_t since_seconds, std::vector<SavedSearch> searches,
                                                      bool load_previous_logs, RepaintCallback repaint,
                                                      std::optional<ProxyConfig> proxy) const {
    // The call is recorded before the failure check, so tests can inspect the arguments even when
    // the stream is refused.
    k8s_calls.push_back({context, pods, since_seconds, searches, load_previous_logs, proxy});
    // On failure no Stream is appended, so a later send still targets the previously opened
    // stream.
    if (fail_streams) return fail(*fail_streams);
    return open(std::move(searches), std::move(repaint), true);
}

Result<LogStreamData> FakeKubeSvc::get_file_log_stream(std::vector<SavedSearch> searches, RepaintCallback repaint,
                                                       std::string path, ColumnSeparatorConfig separator) const {
    file_calls.push_back({searches, path, separator});
    if (fail_streams) return fail(*fail_streams);
    // Timestamps are parsed for pod streams and not for file streams.
    LogStreamData handle = open(std::move(searches), std::move(repaint), false);
    // These overwrite whatever the pipeline set, and they may be empty optionals.
    handle.columns = file_columns;
    handle.bookmarks = file_bookmarks;
    return handle;
}

}  // namespace corvane::testing
