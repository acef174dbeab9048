/*
 * Turns bus messages into debug text and moves them between the Bus and its Subscriptions.
 * subscribe_updates opens a channel and keeps its sending end by id, deliver copies a message into
 * every channel and drops those whose receiver is gone, and poll takes one message at a time. Both
 * sides share one activity flag, which is set on each successful send or take and read and cleared
 * by Bus::take_activity.
 */
#include "core/app/bus.hpp"

#include <fmt/format.h>

#include "core/model/util.hpp"

namespace corvane {

std::string to_debug_text(const LoadPodsData& data) {
    std::string pods;
    // Joins the pods with ", " and no leading separator: two pods give "[A, B]", and none give
    // "[]".
    for (const auto& p : data.pods) pods += (pods.empty() ? "" : ", ") + to_debug_text(p);
    return fmt::format("LoadPodsData {{ pods: [{}], since_seconds: {}, kube_context: {}, load_previous_logs: {} }}", pods,
                       data.since_seconds, util::debug_quoted(data.kube_context), data.load_previous_logs);
}

std::string to_debug_text(const AppMsg& msg) {
    // Has one overload per alternative of AppMsg::Variant; std::visit does not compile if a kind
    // lacks one.
    struct Visitor {
        std::string operator()(const AppMsg::KubeContextSelected& m) const {
            return "KubeContextSelected(" + util::debug_quoted(m.context) + ")";
        }
        std::string operator()(const AppMsg::NamespacesSelected&) const { return "NamespacesSelected"; }
        std::string operator()(const AppMsg::LoadSelectedPods& m) const {
            return "LoadSelectedPods(" + to_debug_text(m.data) + ")";
        }
        std::string operator()(const AppMsg::Quit&) const { return "Quit"; }
        std::string operator()(const AppMsg::Open&) const { return "Open"; }
        std::string operator()(const AppMsg::OpenFile& m) const { return "OpenFile(" + util::debug_quoted(m.path) + ")"; }
    };
    return std::visit(Visitor{}, msg.value);
}

std::optional<AppMsg> Subscription::poll() const {
    std::optional<AppMsg> msg = receiver.poll();
    // Only a message actually taken sets the flag, so an empty poll never keeps the frame loop
    // drawing.
    if (msg && activity_) activity_->store(true, std::memory_order_relaxed);
    return msg;
}

Subscription Bus::subscribe_updates() {
    // A moved-from Bus holds a null flag, so a fresh one is made and the new subscription still
    // reports activity.
    if (!activity_) activity_ = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = unbounded_channel<AppMsg>();
    // Pre-increment makes the first id 1, so 0 never names a subscriber.
    const uint64_t id = ++next_id;
    subscribers.insert_or_assign(id, std::move(tx));
    return Subscription(id, std::move(rx), activity_);
}

void Bus::unsubscribe(uint64_t id) { subscribers.erase(id); }

std::vector<Bus::Failure> Bus::deliver(const AppMsg& msg) {
    std::vector<Failure> failed;
    bool sent = false;
    for (auto& [id, tx] : subscribers) {
        if (auto r = tx.send(msg); r) {
            sent = true;
        } else {
            failed.push_back({id, r.error().message});
        }
    }
    // Erased after the loop, because erasing inside the range-for would invalidate its iterator.
    for (const auto& f : failed) subscribers.erase(f.id);
    // Only a successful send counts, so a publish that reached nobody leaves the flag as it was.
    if (sent && activity_) activity_->store(true, std::memory_order_relaxed);
    return failed;
}

}  // namespace corvane
