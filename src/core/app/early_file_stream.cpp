/*
 * Opens the file early on a background thread that this object owns. start() hands the promise's
 * sending half and a shared Relay to that thread, which calls the service and delivers either the
 * stream or an error. take() joins the thread and takes what was delivered, falling back to the
 * reason no thread started. The stream's repaint callback holds the Relay rather than a window, so
 * repaint_through() can name the target later under the Relay's mutex.
 */
#include "core/app/early_file_stream.hpp"

#include <mutex>
#include <utility>

namespace corvane {

struct EarlyFileStream::Relay {
    std::mutex mu;
    RepaintCallback target;

    // The target is copied under the lock and called after it is released, so a slow repaint never
    // keeps repaint_through() waiting.
    void request() {
        RepaintCallback t;
        {
            std::lock_guard l(mu);
            t = target;
        }
        if (t) t();
    }
};

EarlyFileStream EarlyFileStream::start(KubeSvcImpl& service, std::string path, std::vector<SavedSearch> searches,
                                       ColumnSeparatorConfig separator) {
    EarlyFileStream s(path, std::make_shared<Relay>());
    auto [tx, rx] = make_promise<Result<LogStreamData>>();
    s.stream_ = std::move(rx);
    Result<void> opener = s.opener_.ensure_running(
        "file opener", [&service, tx = std::move(tx), relay = s.relay_, path = std::move(path),
                        searches = std::move(searches), separator = std::move(separator)]() mutable {
            // Starts as an error so that a value is delivered on every path.
            Result<LogStreamData> stream = fail("the file was not opened");
            try {
                stream = service.get_file_log_stream(std::move(searches), [relay] { relay->request(); },
                                                     std::move(path), std::move(separator));
            } catch (const std::exception& e) {
                stream = fail(std::string("the file could not be opened: ") + e.what());
            } catch (...) {
                stream = fail("the file could not be opened");
            }
            // Exceptions are caught above, so the promise is always delivered and take() never
            // waits on an empty promise.
            tx.deliver(std::move(stream));
        });
    // The opening never ran; take() reports this reason instead.
    if (!opener) s.not_started_ = opener.error().context("the file could not be opened");
    return s;
}

EarlyFileStream::~EarlyFileStream() {
    // Waited for, not let go of: the opening works on the service, which need not outlive this.
    opener_.join();
}

EarlyFileStream& EarlyFileStream::operator=(EarlyFileStream&& other) noexcept {
    if (this != &other) {
        opener_.join();
        path_ = std::move(other.path_);
        relay_ = std::move(other.relay_);
        stream_ = std::move(other.stream_);
        not_started_ = std::move(other.not_started_);
        opener_ = std::move(other.opener_);
    }
    return *this;
}

void EarlyFileStream::repaint_through(RepaintCallback target) {
    std::lock_guard l(relay_->mu);
    relay_->target = std::move(target);
}

Result<LogStreamData> EarlyFileStream::take() {
    opener_.join();
    if (auto stream = stream_.take()) return std::move(*stream);
    // The reason is cleared, so a second take() gets the generic error below.
    if (not_started_) return fail(std::exchange(not_started_, std::nullopt).value());
    return fail("the file was not opened");
}

}  // namespace corvane
