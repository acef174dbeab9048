#pragma once
// The message bus between views: every subscriber owns the receiving end of an unbounded channel
// and takes its messages when it is drawn; a publish sends each subscriber a copy. Subscriber ids
// start at 1 and are never reused within a run. User-interface thread only.
//
// Delivery is here, without drawing, so it can be tested alone; the shared context of the views
// (AppCtx in app_view.hpp) builds on it and writes the diagnostic lines of a publish.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/runtime/sync/unbounded_channel.hpp"
#include "core/sources/kube_lists.hpp"

namespace corvane {

// What the pod list asks the workspace to load.
struct LoadPodsData {
    std::vector<PodData> pods;
    int64_t since_seconds = 0;
    std::string kube_context;
    bool load_previous_logs = false;

    bool operator==(const LoadPodsData&) const = default;
};

// "LoadPodsData { pods: [PodData { ... }], since_seconds: 1800, kube_context: \"dev\", load_previous_logs: false }"
std::string to_debug_text(const LoadPodsData& data);

// A bus message. Built from one of its kinds: `publish(AppMsg::OpenFile{path})`.
struct AppMsg {
    // A cluster context was chosen (at start, and whenever the user picks another).
    struct KubeContextSelected {
        std::string context;
        bool operator==(const KubeContextSelected&) const = default;
    };
    // The namespace ticks changed; the selection itself is in AppCtx::namespaces.
    struct NamespacesSelected {
        bool operator==(const NamespacesSelected&) const = default;
    };
    struct LoadSelectedPods {
        LoadPodsData data;
        bool operator==(const LoadSelectedPods&) const = default;
    };
    // Close the window.
    struct Quit {
        bool operator==(const Quit&) const = default;
    };
    // Ask the user for a log file and open it in a tab.
    struct Open {
        bool operator==(const Open&) const = default;
    };
    // Open this log file in a tab.
    struct OpenFile {
        std::string path;
        bool operator==(const OpenFile&) const = default;
    };

    using Variant = std::variant<KubeContextSelected, NamespacesSelected, LoadSelectedPods, Quit, Open, OpenFile>;
    Variant value;

    template <class T>
        requires std::is_constructible_v<Variant, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, AppMsg>)
    AppMsg(T&& v) : value(std::forward<T>(v)) {}

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&value);
    }

    bool operator==(const AppMsg&) const = default;
};

// "OpenFile(\"/var/log/a \\\"b\\\".log\")", "Quit", "LoadSelectedPods(LoadPodsData { ... })"
std::string to_debug_text(const AppMsg& msg);

// A view's place on the bus. One owner; dropping it drops the receiving end, and the next publish
// removes the subscriber.
class Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&&) noexcept = default;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // The oldest message not yet taken, or none; never waits. Messages queued before the bus let
    // go of the sending end are still delivered.
    std::optional<AppMsg> poll() const;

    mutable UnboundedReceiver<AppMsg> receiver;
    uint64_t id = 0;

private:
    friend class Bus;
    Subscription(uint64_t id, UnboundedReceiver<AppMsg> rx, std::shared_ptr<std::atomic<bool>> activity)
        : receiver(std::move(rx)), id(id), activity_(std::move(activity)) {}

    std::shared_ptr<std::atomic<bool>> activity_;
};

class Bus {
public:
    Bus() = default;
    Bus(Bus&&) noexcept = default;
    Bus& operator=(Bus&&) noexcept = default;

    // A new subscriber with the next id.
    Subscription subscribe_updates();
    // Forgets the subscriber; an unknown id does nothing. Its queued messages stay receivable.
    void unsubscribe(uint64_t id);

    struct Failure {
        uint64_t id = 0;
        std::string error;  // the channel's text
    };
    // Sends a copy of `msg` to every subscriber, removes those whose receiving end is gone and
    // returns them. Never waits.
    std::vector<Failure> deliver(const AppMsg& msg);

    // Whether a message was delivered or taken since the last call; clears it. Views take one
    // message per frame, so the frame loop draws another frame while messages move.
    bool take_activity() { return activity_ && activity_->exchange(false, std::memory_order_relaxed); }

    // Sending ends by subscriber id.
    std::map<uint64_t, UnboundedSender<AppMsg>> subscribers;
    // The last id handed out; a log tab also takes a number from it for its view.
    uint64_t next_id = 0;

private:
    std::shared_ptr<std::atomic<bool>> activity_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace corvane
