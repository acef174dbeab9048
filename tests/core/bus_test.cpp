/*
 * Tests of Bus, which fans each delivered AppMsg out to every registered Subscription.
 * subscribe_updates hands out a receiver with a numbered id, and deliver copies the message to
 * each registered sender and returns the deliveries that failed. unsubscribe drops a registration,
 * and take_activity reports whether any message moved since it was last asked. The tests read
 * next_id and subscribers directly to check numbering and pruning, and they check the one-line
 * debug text of each kind of message.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/app/bus.hpp"
#include "core/model/util.hpp"

using namespace corvane;

// Ids come from a counter that only grows: a and b take 1 and 2, and removing a does not free 1.
// The manual bump uses 3, so c gets 4 while the list holds b and c.
TEST(Bus, IdsStartAtOneAndAreNeverReused) {
    Bus bus;
    Subscription a = bus.subscribe_updates();
    Subscription b = bus.subscribe_updates();
    EXPECT_EQ(a.id, 1u);
    EXPECT_EQ(b.id, 2u);
    bus.unsubscribe(a.id);
    ++bus.next_id;  // a log tab takes a number for its view
    Subscription c = bus.subscribe_updates();
    EXPECT_EQ(c.id, 4u);
    EXPECT_EQ(bus.subscribers.size(), 2u);
}

TEST(Bus, EverySubscriberGetsItsOwnCopyInPublishingOrder) {
    Bus bus;
    Subscription a = bus.subscribe_updates();
    Subscription b = bus.subscribe_updates();
    // An empty result means every registered subscriber accepted the message.
    EXPECT_TRUE(bus.deliver(AppMsg::KubeContextSelected{"dev"}).empty());
    EXPECT_TRUE(bus.deliver(AppMsg::NamespacesSelected{}).empty());
    Subscription late = bus.subscribe_updates();
    EXPECT_TRUE(bus.deliver(AppMsg::OpenFile{"/tmp/a.log"}).empty());

    for (const Subscription* s : {&a, &b}) {
        EXPECT_EQ(s->poll(), AppMsg(AppMsg::KubeContextSelected{"dev"}));
        EXPECT_EQ(s->poll(), AppMsg(AppMsg::NamespacesSelected{}));
        EXPECT_EQ(s->poll(), AppMsg(AppMsg::OpenFile{"/tmp/a.log"}));
        EXPECT_EQ(s->poll(), std::nullopt);
    }
    // Subscribed after the first two: only the third.
    EXPECT_EQ(late.poll(), AppMsg(AppMsg::OpenFile{"/tmp/a.log"}));
    EXPECT_EQ(late.poll(), std::nullopt);
}

TEST(Bus, DroppedSubscribersAreRemovedAtTheNextDelivery) {
    Bus bus;
    Subscription live = bus.subscribe_updates();
    std::optional<Subscription> gone = bus.subscribe_updates();
    const uint64_t gone_id = gone->id;
    // Dropping the Subscription closes its receiving end, but the bus entry stays until a delivery
    // to it fails.
    gone.reset();
    ASSERT_EQ(bus.subscribers.size(), 2u);

    // The failed delivery reports the dropped id with the closed channel's text and prunes that
    // entry, while the live subscriber still gets the message; the next delivery then reports
    // nothing.
    auto failed = bus.deliver(AppMsg::Quit{});
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].id, gone_id);
    EXPECT_EQ(failed[0].error, "sending on a closed channel");
    EXPECT_EQ(bus.subscribers.size(), 1u);
    EXPECT_EQ(live.poll(), AppMsg(AppMsg::Quit{}));

    EXPECT_TRUE(bus.deliver(AppMsg::Open{}).empty());
    EXPECT_EQ(live.poll(), AppMsg(AppMsg::Open{}));
}

TEST(Bus, UnsubscribedKeepsWhatWasQueuedAndGetsNothingMore) {
    Bus bus;
    Subscription s = bus.subscribe_updates();
    Subscription other = bus.subscribe_updates();
    bus.deliver(AppMsg::Open{});
    // Unsubscribing removes only the bus entry: the receiver keeps what was already queued, and
    // repeated or unknown ids are ignored.
    bus.unsubscribe(s.id);
    bus.unsubscribe(s.id);  // twice: nothing
    bus.unsubscribe(99);
    EXPECT_EQ(bus.subscribers.size(), 1u);
    EXPECT_TRUE(bus.deliver(AppMsg::Quit{}).empty());
    EXPECT_EQ(s.poll(), AppMsg(AppMsg::Open{}));
    EXPECT_EQ(s.poll(), std::nullopt);
    EXPECT_EQ(other.poll(), AppMsg(AppMsg::Open{}));
    EXPECT_EQ(other.poll(), AppMsg(AppMsg::Quit{}));
}

// The frame loop draws again while messages move, and only then.
TEST(Bus, ActivityIsADeliveryOrATakenMessage) {
    Bus bus;
    // take_activity is a flag that reading clears. A delivery with nobody registered does not set
    // it, two deliveries set it once, and each poll that returns a message sets it again while an
    // empty poll does not.
    EXPECT_FALSE(bus.take_activity());
    bus.deliver(AppMsg::Open{});  // nobody to deliver to
    EXPECT_FALSE(bus.take_activity());

    Subscription s = bus.subscribe_updates();
    bus.deliver(AppMsg::Open{});
    bus.deliver(AppMsg::Quit{});
    EXPECT_TRUE(bus.take_activity());
    EXPECT_FALSE(bus.take_activity());
    EXPECT_TRUE(s.poll());
    EXPECT_TRUE(bus.take_activity());
    EXPECT_TRUE(s.poll());
    EXPECT_TRUE(bus.take_activity());
    EXPECT_FALSE(s.poll());
    EXPECT_FALSE(bus.take_activity());
}

// Messages print in a Debug-like form: bare names for messages without data and data in
// parentheses. Strings are quoted, with quotes, backslashes and control characters escaped; a byte
// that is not valid UTF-8 shows as the replacement character and valid non-ASCII letters stay.
// Numbers, negative ones too, print as given.
TEST(Bus, DebugForms) {
    PodData pod;
    pod.name = "web-1";
    pod.namespace_ = "shop";
    pod.containers = {"app"};
    pod.state = PodState::Running;
    const std::string pod_text = to_debug_text(pod);
    struct Case {
        AppMsg msg;
        std::string text;
    };
    const Case cases[] = {
        {AppMsg::KubeContextSelected{"kind-dev"}, R"(KubeContextSelected("kind-dev"))"},
        {AppMsg::NamespacesSelected{}, "NamespacesSelected"},
        {AppMsg::Quit{}, "Quit"},
        {AppMsg::Open{}, "Open"},
        {AppMsg::OpenFile{"/tmp/my \"app\".log"}, R"(OpenFile("/tmp/my \"app\".log"))"},
        {AppMsg::OpenFile{"C:\\logs\\a.log"}, R"(OpenFile("C:\\logs\\a.log"))"},
        // One message, one log line, whatever the path holds.
        {AppMsg::OpenFile{"a\nb\tc\rd\x1b[31m\x7f"}, R"(OpenFile("a\nb\tc\rd\u{1b}[31m\u{7f}"))"},
        {AppMsg::OpenFile{std::string("x\0y", 3)}, R"(OpenFile("x\0y"))"},
        {AppMsg::OpenFile{"\xff.log"}, "OpenFile(\"\xEF\xBF\xBD.log\")"},
        {AppMsg::OpenFile{"\xC2\x9B" "2J"}, R"(OpenFile("\u{9b}2J"))"},
        {AppMsg::OpenFile{"k\xC3\xA4se"}, "OpenFile(\"k\xC3\xA4se\")"},
        {AppMsg::LoadSelectedPods{{{pod}, 1800, "dev", true}},
         "LoadSelectedPods(LoadPodsData { pods: [" + pod_text +
             "], since_seconds: 1800, kube_context: \"dev\", load_previous_logs: true })"},
        {AppMsg::LoadSelectedPods{{{}, -5, "", false}},
         "LoadSelectedPods(LoadPodsData { pods: [], since_seconds: -5, kube_context: \"\", load_previous_logs: false })"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_debug_text(c.msg), c.text);
}
