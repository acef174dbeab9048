#pragma once
// Collects the diagnostic log lines written while it lives: "LEVEL message" per line, or the whole
// line as the program writes it.
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app/logging_setup.hpp"

namespace corvane::testing {

class LogCapture {
public:
    enum class Format { LevelAndMessage, FullLine };

    explicit LogCapture(Format format = Format::LevelAndMessage,
                        spdlog::level::level_enum level = spdlog::level::trace)
        : sink_(std::make_shared<Sink>()) {
        logger_ = std::make_shared<spdlog::logger>("capture", sink_);
        if (format == Format::FullLine) {
            sink_->full_lines = true;
            logger_->set_formatter(logging_setup::make_formatter());
        }
        logger_->set_level(level);
        previous_ = spdlog::default_logger();
        spdlog::set_default_logger(logger_);
    }
    ~LogCapture() {
        spdlog::set_default_logger(previous_);
        // Log calls go through the raw default logger: a pipeline thread may still be inside one
        // on this logger, so it is kept alive for the rest of the process.
        static std::mutex retired_mutex;
        static auto* retired = new std::vector<std::shared_ptr<spdlog::logger>>();
        std::lock_guard g(retired_mutex);
        retired->push_back(std::move(logger_));
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const {
        std::lock_guard g(sink_->lines_mutex);
        return sink_->lines;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        std::mutex lines_mutex;
        std::string lines;
        bool full_lines = false;

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard g(lines_mutex);
            if (full_lines) {
                spdlog::memory_buf_t buf;
                formatter_->format(msg, buf);
                lines.append(buf.data(), buf.size());
                return;
            }
            auto level = spdlog::level::to_string_view(msg.level);
            lines.append(level.data(), level.size()).append(" ");
            lines.append(msg.payload.data(), msg.payload.size()).append("\n");
        }
        void flush_() override {}
    };

    std::shared_ptr<Sink> sink_;
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace corvane::testing
