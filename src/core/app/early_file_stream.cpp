#include "core/app/early_file_stream.hpp"

#include <mutex>
#include <utility>

namespace corvane {

struct EarlyFileStream::Relay {
    std::mutex mu;
    RepaintCallback target;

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
    s.opener_ = std::thread([&service, tx = std::move(tx), relay = s.relay_, path = std::move(path),
                             searches = std::move(searches), separator = std::move(separator)]() mutable {
        tx.deliver(service.get_file_log_stream(std::move(searches), [relay] { relay->request(); }, std::move(path),
                                               std::move(separator)));
    });
    return s;
}

EarlyFileStream::~EarlyFileStream() {
    if (opener_.joinable()) opener_.join();
}

EarlyFileStream& EarlyFileStream::operator=(EarlyFileStream&& other) noexcept {
    if (this != &other) {
        if (opener_.joinable()) opener_.join();
        path_ = std::move(other.path_);
        relay_ = std::move(other.relay_);
        stream_ = std::move(other.stream_);
        opener_ = std::move(other.opener_);
    }
    return *this;
}

void EarlyFileStream::repaint_through(RepaintCallback target) {
    std::lock_guard l(relay_->mu);
    relay_->target = std::move(target);
}

Result<LogStreamData> EarlyFileStream::take() {
    if (opener_.joinable()) opener_.join();
    if (auto stream = stream_.take()) return std::move(*stream);
    return fail("the file was not opened");
}

}  // namespace corvane
