// The pod list on headless ImGui: loading on the namespace hand-over and on Refresh, select-all
// with the filter, ticks by hand, sorting, the load buttons and the request they publish, the
// error state, and the texts of durations and of the time window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "log_capture.hpp"
#include "ui/workspace/pod_list_view.hpp"
#include "view_host.hpp"

using namespace corvane;
using namespace std::chrono_literals;
using corvane::testing::ViewHost;
using keys::Key;

namespace {

// A fixed instant that Listed hands to the view through view.now, so ages and the age sort depend
// only on the offsets given to pod() and never on the wall clock.
const Timestamp kNow = Timestamp(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1).time_since_epoch());

// Builds a running pod with one container, created `age` before kNow (one hour by default);
// nullopt leaves created_at unset, and a negative age puts the creation after kNow.
PodData pod(std::string name, std::string ns = "default", std::optional<std::chrono::seconds> age = 1h) {
    PodData p;
    p.name = std::move(name);
    p.namespace_ = std::move(ns);
    if (age) p.created_at = kNow - *age;
    p.containers = {"main"};
    p.state = PodState::Running;
    return p;
}

// An absent list and an empty one both give no names, so tests that need to tell them apart check
// the optional itself.
std::vector<std::string> names(const std::optional<std::vector<PodData>>& pods) {
    std::vector<std::string> out;
    if (pods)
        for (const auto& p : *pods) out.push_back(p.name);
    return out;
}

// Keeps only the LoadSelectedPods requests, in the order they were published; every other message
// is skipped.
std::vector<LoadPodsData> loads(const std::vector<AppMsg>& msgs) {
    std::vector<LoadPodsData> out;
    for (const auto& m : msgs)
        if (const auto* l = m.get<AppMsg::LoadSelectedPods>()) out.push_back(l->data);
    return out;
}

// A pod list whose context and namespace are chosen and whose pods have arrived.
struct Listed {
    // Declared before the view so that it is constructed first: members are built in declaration
    // order, and the view is built from host.ctx.
    ViewHost host;
    PodListView view{host.ctx};

    // Runs the whole hand-over: a context, one ticked namespace, the NamespacesSelected message,
    // one frame so the view asks for pods, the answer, and one more frame so the rows are drawn
    // and their rects recorded.
    explicit Listed(std::vector<PodData> pods = {pod("api-1"), pod("api-2"), pod("web-1")}) {
        view.now = [] { return kNow; };
        host.ctx.set_kube_ctx("dev-ctx");
        host.ctx.namespaces = std::vector<NamespaceData>{{"default", "default", true, false}};
        host.ctx.publish(AppMsg::NamespacesSelected{});
        host.frames(view);
        // Exactly one request is expected; back() would be undefined if there were none.
        EXPECT_EQ(host.svc->pod_calls.size(), 1u);
        host.svc->pod_calls.back().answer.deliver(std::move(pods));
        host.frames(view);
        // Collects what the setup published, so a test's own checks start from its own clicks.
        host.published();
    }
    // Clicks the checkbox recorded as "pod:<name>" in the last frame; a pod the filter hides has
    // no rect to click.
    void tick(const std::string& name) { host.click(view, view.drawn, "pod:" + name); }
    void click(const std::string& item) { host.click(view, view.drawn, item); }
    // Dereferences pods_mut(), so it is only valid once an answer has arrived; it is null while a
    // load is pending.
    std::vector<std::string> ticked() {
        std::vector<std::string> out;
        for (const auto& p : *view.pods_mut())
            if (p.selected) out.push_back(p.name);
        return out;
    }
    // The pods drawn, top to bottom.
    std::vector<std::string> rows() {
        // Pairs each drawn pod with the top edge of its row; pods without a recorded rect, such as
        // filtered-out ones, are left out.
        std::vector<std::pair<float, std::string>> at;
        for (const auto& p : *view.pods_mut())
            if (auto r = view.drawn.get("pod:" + p.name)) at.emplace_back(r->min.y, p.name);
        // Sorting by y puts the rows in screen order; a tie on y would fall back to the name.
        std::sort(at.begin(), at.end());
        std::vector<std::string> out;
        for (auto& [y, n] : at) out.push_back(n);
        return out;
    }
};

}  // namespace

TEST(PodListView, StartsWithoutNamespacesAndLoadsOnTheHandOver) {
    ViewHost host;
    PodListView view(host.ctx);
    EXPECT_EQ(view.title(), "Pods");
    // The default window is 1800 seconds, which format_duration shows as "30m".
    EXPECT_EQ(view.since_seconds, 1800);
    host.frames(view, 2);
    // "No namespace selected"; the load buttons are disabled.
    host.click(view, view.drawn, "load");
    EXPECT_TRUE(loads(host.published()).empty());

    // Without a context nothing loads; with one, the ticked namespaces of AppCtx do.
    host.ctx.namespaces = std::vector<NamespaceData>{{"prod", "prod", true, false}};
    host.ctx.publish(AppMsg::NamespacesSelected{});
    host.frames(view);
    // A namespace is chosen but there is no context yet, so no pods request is made.
    EXPECT_TRUE(host.svc->pod_calls.empty());

    host.ctx.set_kube_ctx("dev-ctx");
    // The proxy setting is read when the request is made and passed on unchanged, as the check on
    // pod_calls[0].proxy shows.
    host.config->proxy_config = ProxyConfig{true, "http://proxy:3128"};
    host.ctx.publish(AppMsg::NamespacesSelected{});
    host.frames(view);
    ASSERT_EQ(host.svc->pod_calls.size(), 1u);
    EXPECT_EQ(host.svc->pod_calls[0].context, "dev-ctx");
    EXPECT_EQ(host.svc->pod_calls[0].namespaces, *host.ctx.namespaces);
    EXPECT_EQ(host.svc->pod_calls[0].proxy, (ProxyConfig{true, "http://proxy:3128"}));
    EXPECT_EQ(view.pods_mut(), nullptr);  // pending
}

TEST(PodListView, SelectAllTicksTheVisiblePodsUntilOneIsTickedByHand) {
    Listed l;
    l.view.filter = "api";
    // Select-all ticks only the rows that pass the filter: api-1 and api-2, but not web-1.
    l.click("select_all");
    EXPECT_EQ(l.ticked(), (std::vector<std::string>{"api-1", "api-2"}));
    EXPECT_EQ(names(l.view.selected_pods), (std::vector<std::string>{"api-1", "api-2"}));

    // Unticking one pod by hand turns select-all off and switches the view to manual selection.
    l.tick("api-2");
    EXPECT_FALSE(l.view.select_all);
    EXPECT_TRUE(l.view.manual_selection);
    EXPECT_EQ(l.ticked(), std::vector<std::string>{"api-1"});
    EXPECT_EQ(names(l.view.selected_pods), std::vector<std::string>{"api-1"});

    // Ticks are the user's own from now on, also when the filter changes.
    l.view.filter.clear();
    // Two frames let any reselection run; with manual selection on, widening the filter ticks
    // nothing new.
    l.host.frames(l.view, 2);
    EXPECT_EQ(l.ticked(), std::vector<std::string>{"api-1"});
}

TEST(PodListView, FilterUnticksWhatItHides) {
    Listed l;
    l.tick("web-1");
    ASSERT_EQ(names(l.view.selected_pods), std::vector<std::string>{"web-1"});
    l.click("filter");
    // The upper-case "API" still matches "api-1" and "api-2", so the filter ignores case; the
    // ticked web-1 is hidden and loses its tick.
    l.host.h.type("API");
    l.host.frames(l.view, 2);
    EXPECT_EQ(l.rows(), (std::vector<std::string>{"api-1", "api-2"}));
    EXPECT_TRUE(l.ticked().empty());
    EXPECT_FALSE(l.view.selected_pods);  // the typed filter counts as a change
    // Ctrl+A followed by Backspace empties the field; web-1 comes back, but its tick does not.
    l.host.h.press(Key::A, keys::Mods::ctrl_only());
    l.host.frames(l.view);
    l.host.h.press(Key::Backspace);
    l.host.frames(l.view, 2);
    EXPECT_EQ(l.rows(), (std::vector<std::string>{"api-1", "api-2", "web-1"}));
    EXPECT_TRUE(l.ticked().empty());
}

TEST(PodListView, LoadButtonsPublishTheRequestAndClearTheTicks) {
    // Both buttons are run on a fresh list each; they differ only in the load_previous_logs flag
    // of the request.
    for (const bool previous : {false, true}) {
        Listed l;
        l.view.since_seconds = 7200;
        l.tick("api-1");
        l.tick("web-1");
        l.click(previous ? "load_previous" : "load");
        const std::vector<LoadPodsData> sent = loads(l.host.published());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(names(sent[0].pods), (std::vector<std::string>{"api-1", "web-1"}));
        EXPECT_EQ(sent[0].since_seconds, 7200);
        EXPECT_EQ(sent[0].kube_context, "dev-ctx");
        EXPECT_EQ(sent[0].load_previous_logs, previous);
        EXPECT_TRUE(l.ticked().empty());
        EXPECT_FALSE(l.view.selected_pods);
        // Disabled again.
        l.click("load");
        EXPECT_TRUE(loads(l.host.published()).empty());
    }
}

TEST(PodListView, LoadWithoutAContextPublishesNothingButClearsTheTicks) {
    Listed l;
    l.click("select_all");
    // The context is removed after the ticks, so the load finds no context when the button is
    // clicked.
    l.host.ctx.kube_ctx.reset();
    l.click("load");
    EXPECT_TRUE(loads(l.host.published()).empty());
    EXPECT_FALSE(l.view.select_all);
    EXPECT_TRUE(l.ticked().empty());
    EXPECT_FALSE(l.view.selected_pods);
}

TEST(PodListView, PodsTickedBeforeTheNamespacesWentStayLoadable) {
    Listed l;
    l.tick("api-1");
    l.host.ctx.namespaces.reset();
    l.host.ctx.publish(AppMsg::NamespacesSelected{});
    l.host.frames(l.view, 2);
    // Without namespaces no rows are drawn, yet selected_pods keeps api-1 and the load still sends
    // it.
    EXPECT_FALSE(l.view.drawn.get("pod:api-1"));  // "No namespace selected"
    EXPECT_EQ(names(l.view.selected_pods), std::vector<std::string>{"api-1"});
    l.click("load");
    const auto sent = loads(l.host.published());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(names(sent[0].pods), std::vector<std::string>{"api-1"});
}

TEST(PodListView, HeadersSort) {
    Listed l({pod("alpha-1", "b", 3h), pod("Zeta-1", "a", 1h), pod("no-time", "c", std::nullopt), pod("mid", "a", 2h)});
    // The default order is by name, ascending and by byte: "Zeta-1" comes first because upper-case
    // letters sort before lower-case ones.
    EXPECT_EQ(l.rows(), (std::vector<std::string>{"Zeta-1", "alpha-1", "mid", "no-time"}));
    l.click("header:Age");
    EXPECT_EQ(l.view.sort_column, pod_list_view::ByAge);
    // Age ascending gives 1h, 2h and 3h; the pod without a creation time comes last.
    EXPECT_EQ(l.rows(), (std::vector<std::string>{"Zeta-1", "mid", "alpha-1", "no-time"}));
    l.click("header:Age");
    EXPECT_FALSE(l.view.sort_ascending);
    // The second click on the same header reverses the whole order, so the pod without a time now
    // comes first.
    EXPECT_EQ(l.rows(), (std::vector<std::string>{"no-time", "alpha-1", "mid", "Zeta-1"}));
    // Another column sorts ascending; ties keep the list order.
    l.click("header:Namespace");
    EXPECT_TRUE(l.view.sort_ascending);
    // Namespace "a" holds Zeta-1 and mid, which stay in the order they were delivered, followed by
    // b (alpha-1) and c (no-time).
    EXPECT_EQ(l.rows(), (std::vector<std::string>{"Zeta-1", "mid", "alpha-1", "no-time"}));
    l.click("header:Pod");
    // The first click sorts Pod ascending, as any newly chosen column does; the second turns it
    // descending.
    l.click("header:Pod");
    EXPECT_EQ(l.rows(), (std::vector<std::string>{"no-time", "mid", "alpha-1", "Zeta-1"}));
}

TEST(PodListView, FailedLoadShowsItsErrorUntilRefreshOrANewSelection) {
    for (const bool abandon : {false, true}) {
        SCOPED_TRACE(abandon ? "abandoned" : "error");
        corvane::testing::LogCapture log;
        ViewHost host;
        PodListView view(host.ctx);
        host.ctx.set_kube_ctx("dev-ctx");
        host.ctx.namespaces = std::vector<NamespaceData>{{"default", "default", true, false}};
        host.ctx.publish(AppMsg::NamespacesSelected{});
        host.frames(view);
        // Replacing the answer drops the pending promise unanswered; the view reports this as "the
        // request was dropped".
        if (abandon) host.svc->pod_calls[0].answer = {};
        else host.svc->pod_calls[0].answer.deliver(fail("connection refused"));
        // Three frames give the view time to notice the outcome; the error must still be logged
        // only once.
        host.frames(view, 3);
        const std::string why = abandon ? "the request was dropped" : "connection refused";
        EXPECT_EQ(view.error, "Failed to load pods: " + why);
        EXPECT_NE(log.text().find("error Failed to load pods: " + why + "\n"), std::string::npos) << log.text();
        // The first and last occurrences coincide, so the failure is logged exactly once however
        // many frames pass.
        EXPECT_EQ(log.text().find("Failed to load pods:"), log.text().rfind("Failed to load pods:"));

        // Refresh clears the error at once and issues a second request for the same selection.
        host.click(view, view.drawn, "refresh");
        EXPECT_FALSE(view.error);
        ASSERT_EQ(host.svc->pod_calls.size(), 2u);
        host.svc->pod_calls[1].answer.deliver(fail("connection refused"));
        host.frames(view, 2);
        EXPECT_TRUE(view.error);

        // A new selection loads again, and its answer replaces the error.
        host.ctx.publish(AppMsg::NamespacesSelected{});
        host.frames(view);
        EXPECT_FALSE(view.error);
        ASSERT_EQ(host.svc->pod_calls.size(), 3u);
        // The answer of the new selection replaces the error state, and its pod is drawn.
        host.svc->pod_calls[2].answer.deliver(std::vector<PodData>{pod("api-1")});
        host.frames(view);
        EXPECT_TRUE(view.drawn.get("pod:api-1"));
    }
}

TEST(PodListView, ARefusalOfOneContextIsNotShownForAnother) {
    const std::string refused =
        "403 Forbidden: pods is forbidden: User \"tokfile\" cannot list resource \"pods\" in API group \"\" in the "
        "namespace \"pay\"";
    ViewHost host;
    PodListView view(host.ctx);
    host.ctx.set_kube_ctx("pay-ctx");
    host.ctx.namespaces = std::vector<NamespaceData>{{"pay", "pay", true, false}};
    host.ctx.publish(AppMsg::NamespacesSelected{});
    host.frames(view);
    host.svc->pod_calls[0].answer.deliver(fail(refused));
    host.frames(view, 2);
    EXPECT_EQ(view.error, "Failed to load pods: " + refused);

    // Another context, as the selector sets it: its namespaces are not chosen yet.
    host.ctx.set_kube_ctx("dev-ctx");
    host.ctx.namespaces.reset();
    // Only a frame passes here, with no message: the view notices the context change itself and
    // drops the old refusal.
    host.frames(view);
    EXPECT_FALSE(view.error);  // "No namespace selected"

    // A namespace of the new context: its pods, not the old refusal.
    host.ctx.namespaces = std::vector<NamespaceData>{{"default", "default", true, false}};
    host.ctx.publish(AppMsg::NamespacesSelected{});
    host.frames(view);
    ASSERT_EQ(host.svc->pod_calls.size(), 2u);
    EXPECT_EQ(host.svc->pod_calls[1].context, "dev-ctx");
    host.svc->pod_calls[1].answer.deliver(std::vector<PodData>{pod("web-1")});
    host.frames(view);
    EXPECT_FALSE(view.error);
    EXPECT_TRUE(view.drawn.get("pod:web-1"));

    // A load of the old context that fails only after the switch is not shown either.
    host.ctx.set_kube_ctx("pay-ctx");
    host.ctx.publish(AppMsg::NamespacesSelected{});
    host.frames(view);
    ASSERT_EQ(host.svc->pod_calls.size(), 3u);
    // The context switches back before the old request fails, so the late refusal belongs to a
    // context that is no longer current and is not shown.
    host.ctx.set_kube_ctx("dev-ctx");
    host.svc->pod_calls[2].answer.deliver(fail(refused));
    host.frames(view, 2);
    EXPECT_FALSE(view.error);
}

TEST(PodListView, SinceSliderTakesTypedDurations) {
    struct Case {
        const char* typed;
        int64_t seconds;
    };
    // "45" has no unit, so parse_since gives 0 and the clamp lifts it to 60; "40d" is above the
    // 31-day top and comes out as 2678400.
    for (const Case& c : {Case{"2h30m", 9000}, Case{"1d 2h 30m", 95400}, Case{"45", 60}, Case{"40d", 2678400},
                          Case{"90m", 5400}}) {
        SCOPED_TRACE(c.typed);
        Listed l;
        const ImVec2 at = *l.view.drawn.centre("since");
        // Ctrl+click turns the ImGui slider into a text field; the mods are cleared again so that
        // the typed text arrives without Ctrl.
        l.host.h.set_mods(keys::Mods::ctrl_only());
        l.host.h.click(at);
        l.host.frames(l.view, 3);
        l.host.h.set_mods({});
        l.host.h.press(Key::A, keys::Mods::ctrl_only());
        l.host.frames(l.view);
        l.host.h.type(c.typed);
        l.host.frames(l.view);
        l.host.h.press(Key::Enter);
        l.host.frames(l.view, 2);
        EXPECT_EQ(l.view.since_seconds, c.seconds);
    }
}

TEST(PodListView, OnCloseGivesTheSubscriptionBack) {
    ViewHost host;
    PodListView view(host.ctx);
    const uint64_t id = view.subscription_id();
    // Once closed, the view's subscription id must be gone from the context's subscribers.
    view.on_close(host.ctx);
    EXPECT_FALSE(host.ctx.subscribers.contains(id));
}

TEST(PodListViewText, FormatDuration) {
    struct Case {
        int64_t seconds;
        const char* text;
    };
    // Days, hours and minutes are shown and zero parts are dropped; leftover seconds are cut off,
    // so 86459 seconds gives "1d"; under a minute, zero or negative gives "".
    for (const Case& c : {Case{1800, "30m"}, {3600, "1h"}, {5400, "1h 30m"}, {86400, "1d"}, {95400, "1d 2h 30m"},
                          {181800, "2d 2h 30m"}, {2678400, "31d"}, {59, ""}, {0, ""}, {-3600, ""}, {86400 + 59, "1d"}}) {
        EXPECT_EQ(pod_list_view::format_duration(std::chrono::seconds(c.seconds)), c.text) << c.seconds;
    }
    // 3599.999999999 seconds is cut down to whole minutes, "59m", rather than rounded up to "1h".
    EXPECT_EQ(pod_list_view::format_duration(std::chrono::nanoseconds(3'599'999'999'999)), "59m");
}

TEST(PodListViewText, SinceTextRoundTripsAndBadInputCountsAsZero) {
    // The fraction is dropped: 95400.7 is shown as 95400 seconds, and NaN gives "".
    EXPECT_EQ(pod_list_view::format_since(95400.7), "1d 2h 30m");
    EXPECT_EQ(pod_list_view::format_since(std::nan("")), "");
    // Infinity caps at the largest span of signed 64-bit nanoseconds, 9223372036 seconds, which is
    // 106751 days plus 85636 seconds, shown as "106751d 23h 47m".
    EXPECT_EQ(pod_list_view::format_since(std::numeric_limits<double>::infinity()), "106751d 23h 47m");
    struct Case {
        const char* text;
        int64_t seconds;
    };
    // Only whole numbers with lower-case d, h or m parse, with or without spaces between parts;
    // decimals, capitals, signs, bare numbers, empty text and overflowing values all give 0.
    for (const Case& c : {Case{"1d 2h 30m", 95400}, {"2h30m", 9000}, {"90m", 5400}, {"1.5h", 0}, {"2H", 0}, {"abc", 0},
                          {"45", 0}, {"", 0}, {"+2h", 0}, {"2h 1m", 7260}, {"99999999999d", 0}, {"31d", 2678400}}) {
        EXPECT_EQ(pod_list_view::parse_since(c.text), c.seconds) << c.text;
    }
    // Formatting and then parsing returns the same seconds for whole-minute values across the
    // slider's range.
    for (int64_t s : {int64_t(60), int64_t(1800), int64_t(95400), int64_t(2678400)})
        EXPECT_EQ(pod_list_view::parse_since(pod_list_view::format_since(double(s))), s);
    // Snapping rounds to the nearest minute, so 89 gives 60 and 90 gives 120, and then clamps to
    // the range 60 to 2678400.
    EXPECT_EQ(pod_list_view::snap_since(0), 60);
    EXPECT_EQ(pod_list_view::snap_since(89), 60);
    EXPECT_EQ(pod_list_view::snap_since(90), 120);
    EXPECT_EQ(pod_list_view::snap_since(1801), 1800);
    EXPECT_EQ(pod_list_view::snap_since(1'000'000'000), 2678400);
}

TEST(PodListViewText, AgeAndStatus) {
    EXPECT_EQ(pod_list_view::age_text(pod("a", "x", 95400s), kNow), "1d 2h 30m");
    // A creation time after now gives no age at all, rather than a negative one.
    EXPECT_EQ(pod_list_view::age_text(pod("a", "x", -60s), kNow), "");  // created in the future
    EXPECT_EQ(pod_list_view::age_text(pod("a", "x", std::nullopt), kNow), "");
    PodData ancient = pod("a");
    ancient.created_at = Timestamp::min();
    // A creation at Timestamp::min saturates to the same maximal text that infinity gives
    // format_since.
    EXPECT_EQ(pod_list_view::age_text(ancient, kNow), "106751d 23h 47m");

    // The Terminated state is labelled "Terminating", not with its own name.
    EXPECT_EQ(pod_list_view::pod_status(PodState::Terminated).text, "Terminating");
    EXPECT_EQ(pod_list_view::pod_status(PodState::Running).color, Color32::rgb(86, 159, 95));
    EXPECT_EQ(pod_list_view::pod_status(PodState::Undefined).glyph, "?");
    EXPECT_EQ(pod_list_view::pod_status(PodState::Succeeded).glyph, "\u2714");
}
