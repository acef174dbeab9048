// The context selector and the namespace list on headless ImGui: the context chosen at start and
// by the user, the namespace loads it starts, the filter, the tick rule and the hand-over to the
// pod list through AppCtx and the bus, and how failures are reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "core/sources/kube_svc.hpp"
#include "kube_test_env.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"
#include "ui/workspace/namespace_list_view.hpp"
#include "ui/workspace/pod_list_view.hpp"
#include "view_host.hpp"

using namespace corvane;
using corvane::testing::namespace_list;
using corvane::testing::ViewHost;

namespace {

// Flattens a handed-over namespace selection to its names. An empty optional gives an empty
// vector, so the tests check the optional itself wherever "nothing selected" must be told apart.
std::vector<std::string> names(const std::optional<std::vector<NamespaceData>>& list) {
    std::vector<std::string> out;
    if (list)
        for (const auto& n : *list) out.push_back(n.name);
    return out;
}

// Keeps only the KubeContextSelected messages, in the order they were published, so checks on the
// context announcement ignore other bus traffic such as NamespacesSelected.
std::vector<AppMsg> context_messages(const std::vector<AppMsg>& msgs) {
    std::vector<AppMsg> out;
    for (const auto& m : msgs)
        if (m.is<AppMsg::KubeContextSelected>()) out.push_back(m);
    return out;
}

// Counts NamespacesSelected messages. The tick tests use it to show that each tick hands over
// exactly one selection, even when the result is empty.
size_t count_namespaces_selected(const std::vector<AppMsg>& msgs) {
    size_t n = 0;
    for (const auto& m : msgs) n += m.is<AppMsg::NamespacesSelected>() ? 1 : 0;
    return n;
}

// A view whose context is chosen and whose namespaces "production" and "staging" have arrived.
struct Loaded {
    // Each Loaded owns a fresh host, so its service fake, config and bus start empty in every
    // test.
    ViewHost host;
    // Declared after host, so host.ctx is already built when the view is constructed: members
    // initialise in declaration order.
    NamespaceListView view{host.ctx};

    // The first frame reads the contexts. The second selects one and starts the single namespace
    // load, which is answered here and taken in by one more frame.
    Loaded() {
        host.frames(view, 2);
        EXPECT_EQ(host.svc->namespace_calls.size(), 1u);
        host.svc->namespace_calls.back().answer.deliver(namespace_list({"production", "staging"}));
        host.frames(view);
        // Called so that each test's later published() checks see only messages caused after
        // setup, not the start-up context announcement.
        host.published();
    }
    // Rows, "All" included, are drawn under the id "ns:" plus their label, so one helper clicks
    // any of them.
    void tick(const std::string& label) { host.click(view, view.drawn, "ns:" + label); }
    // A row hidden by the filter is not drawn in the last frame, so this is how hiding is
    // observed.
    bool shown(const std::string& label) const { return view.drawn.get("ns:" + label).has_value(); }
    // Reads the tick from the view's own list rather than from AppCtx, so the state of a row
    // hidden by the filter can still be checked. An unknown label fails the test and returns
    // false.
    bool ticked(const std::string& label) {
        for (const auto& e : *view.namespaces_mut())
            if (e.name == label) return e.selected;
        ADD_FAILURE() << label;
        return false;
    }
};

}  // namespace

// The first frame only reads the contexts. The choice, its announcement and the load all happen in
// the second frame, and no later frame repeats any of them.
TEST(NamespaceListView, FirstFrameReadsTheContextsThenTheFirstIsSelectedAndLoaded) {
    ViewHost host;
    NamespaceListView view(host.ctx);
    EXPECT_EQ(view.title(), "Context");

    host.frames(view);
    EXPECT_EQ(host.svc->context_reads, 1);
    EXPECT_FALSE(view.selected_context);
    EXPECT_FALSE(view.drawn.get("context"));  // the selector waits for the next frame
    EXPECT_TRUE(host.published().empty());

    host.frames(view);
    EXPECT_EQ(view.selected_context, "dev-ctx");
    EXPECT_EQ(host.ctx.kube_ctx, "dev-ctx");
    EXPECT_EQ(context_messages(host.published()),
              std::vector<AppMsg>{AppMsg::KubeContextSelected{"dev-ctx"}});
    // Its own announcement starts the load in the same frame.
    ASSERT_EQ(host.svc->namespace_calls.size(), 1u);
    EXPECT_EQ(host.svc->namespace_calls[0].context, "dev-ctx");
    EXPECT_TRUE(view.drawn.get("context"));
    // A start-up choice is not stored: only the user's choices are.
    EXPECT_FALSE(host.config->context);

    // Five more frames with the load still unanswered start no second context read and no second
    // load, and publish nothing.
    host.frames(view, 5);
    EXPECT_EQ(host.svc->context_reads, 1);
    EXPECT_EQ(host.svc->namespace_calls.size(), 1u);
    EXPECT_TRUE(host.published().empty());
}

// A stored context is taken as it stands, whether or not the context list contains it. The one
// load goes to that context.
TEST(NamespaceListView, StoredContextIsSelectedEvenWhenTheKubeconfigLacksIt) {
    for (const char* stored : {"prod-ctx", "gone-ctx"}) {
        ViewHost host;
        // Set before construction, so the stored choice is there by the frame that selects a
        // context.
        host.config->context = stored;
        NamespaceListView view(host.ctx);
        host.frames(view, 2);
        EXPECT_EQ(view.selected_context, stored);
        EXPECT_EQ(host.ctx.kube_ctx, stored);
        EXPECT_EQ(context_messages(host.published()), std::vector<AppMsg>{AppMsg::KubeContextSelected{stored}});
        ASSERT_EQ(host.svc->namespace_calls.size(), 1u);
        EXPECT_EQ(host.svc->namespace_calls[0].context, stored);
    }
}

TEST(NamespaceListView, UnreadableKubeconfigIsReportedOnceAndLeavesNothingSelected) {
    ViewHost host;
    // Makes the context read fail with this text. The toast must carry it verbatim.
    host.svc->contexts = fail("Error: no kubeconfig found");
    NamespaceListView view(host.ctx);
    host.frames(view, 4);
    ASSERT_EQ(host.ctx.toasts.size(), 1u);
    EXPECT_EQ(host.ctx.toasts.items()[0].kind, ToastKind::Error);
    EXPECT_EQ(host.ctx.toasts.items()[0].text, "Error: no kubeconfig found");
    // Errors from the context read stay up for 10.0, longer than the 3.5 used for failed namespace
    // loads.
    EXPECT_EQ(host.ctx.toasts.items()[0].duration, 10.0);
    // After a failed read the optional holds an empty string rather than staying unset, as it does
    // before the first read in the start-up test.
    EXPECT_EQ(view.selected_context, "");
    EXPECT_FALSE(host.ctx.kube_ctx);
    EXPECT_TRUE(host.published().empty());
    EXPECT_TRUE(host.svc->namespace_calls.empty());

    // Refresh is disabled without a context.
    host.click(view, view.drawn, "refresh");
    EXPECT_TRUE(host.svc->namespace_calls.empty());
}

// The kubeconfig is read off the window's thread: frames go on while it is read, and the
// selector comes with the list.
TEST(NamespaceListView, FramesGoOnWhileTheContextListIsRead) {
    ViewHost host;
    // Keeps the read pending until the test delivers through context_answers, which stands in for
    // a slow read.
    host.svc->hold_contexts = true;
    NamespaceListView view(host.ctx);
    host.frames(view, 3);
    ASSERT_EQ(host.svc->context_answers.size(), 1u);
    EXPECT_FALSE(view.selected_context);
    EXPECT_FALSE(view.drawn.get("context"));
    EXPECT_TRUE(host.published().empty());

    host.svc->context_answers[0].deliver(std::vector<std::string>{"late-ctx"});
    host.frames(view, 2);
    // Still one answer slot: delivering the late answer did not start a second read.
    EXPECT_EQ(host.svc->context_answers.size(), 1u);
    EXPECT_EQ(view.selected_context, "late-ctx");
    EXPECT_TRUE(view.drawn.get("context"));
}

// A kubeconfig without contexts (an empty file) says so where the selector would be, and in the
// log once, instead of leaving the pane blank.
TEST(NamespaceListView, AKubeconfigWithoutContextsSaysSo) {
    corvane::testing::LogCapture log;
    ViewHost host;
    // An engaged but empty vector means the read succeeded and found no contexts, unlike fail(),
    // which is a read error.
    host.svc->contexts = std::vector<std::string>{};
    NamespaceListView view(host.ctx);
    host.frames(view, 4);
    EXPECT_TRUE(view.drawn.get("no_context"));
    EXPECT_FALSE(view.drawn.get("context"));
    EXPECT_TRUE(host.svc->namespace_calls.empty());
    const std::string text = log.text();
    const std::string line = "warning The kubeconfig holds no context\n";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // Searching again from just past the first hit must find nothing, which shows the warning was
    // logged once across four frames.
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;
}

// The stored context does not depend on the read: even when the read fails, it becomes kube_ctx
// and starts exactly one load.
TEST(NamespaceListView, UnreadableKubeconfigStillSelectsTheStoredContext) {
    ViewHost host;
    host.svc->contexts = fail("Error: no kubeconfig found");
    host.config->context = "prod-ctx";
    NamespaceListView view(host.ctx);
    host.frames(view, 3);
    EXPECT_EQ(host.ctx.kube_ctx, "prod-ctx");
    EXPECT_EQ(host.svc->namespace_calls.size(), 1u);
}

TEST(NamespaceListView, PickingAnotherContextClearsTheNamespacesStoresAndLoads) {
    Loaded l;
    l.tick("production");
    // A namespace is ticked first, so the context switch can be shown to drop the handed-over
    // selection.
    ASSERT_EQ(names(l.host.ctx.namespaces), std::vector<std::string>{"production"});
    // Drops the messages from the tick, so the check after the switch sees only the new
    // announcement.
    l.host.published();

    l.host.click(l.view, l.view.drawn, "context");
    l.host.frames(l.view);  // a new pop-up takes its place in its second frame
    ASSERT_TRUE(l.view.drawn.get("ctx:prod-ctx"));
    // The current context again: nothing happens (the pop-up closes only on a new choice).
    l.host.click(l.view, l.view.drawn, "ctx:dev-ctx");
    EXPECT_TRUE(l.host.published().empty());
    EXPECT_EQ(l.host.svc->namespace_calls.size(), 1u);

    l.host.click(l.view, l.view.drawn, "ctx:prod-ctx");
    EXPECT_EQ(l.view.selected_context, "prod-ctx");
    EXPECT_EQ(l.host.ctx.kube_ctx, "prod-ctx");
    // The old selection is withdrawn from AppCtx, not merely replaced, until the new list is
    // ticked.
    EXPECT_FALSE(l.host.ctx.namespaces);
    // Unlike the start-up choice, a choice the user makes is written to the config.
    EXPECT_EQ(l.host.config->context, "prod-ctx");
    EXPECT_EQ(context_messages(l.host.published()), std::vector<AppMsg>{AppMsg::KubeContextSelected{"prod-ctx"}});
    ASSERT_EQ(l.host.svc->namespace_calls.size(), 2u);
    EXPECT_EQ(l.host.svc->namespace_calls[1].context, "prod-ctx");
    // The old list goes with its ticks; the new one arrives unticked.
    EXPECT_EQ(l.view.namespaces_mut(), nullptr);
    l.host.svc->namespace_calls[1].answer.deliver(namespace_list({"production"}));
    l.host.frames(l.view);
    EXPECT_FALSE(l.ticked("production"));
}

TEST(NamespaceListView, FilterMatchesTheNamespaceTextAndHidesAll) {
    Loaded l;
    // Clicking the field gives it keyboard focus. The typed text reaches the filter over the next
    // two frames.
    l.host.click(l.view, l.view.drawn, "filter");
    l.host.h.type("PROD");
    l.host.frames(l.view, 2);
    EXPECT_EQ(l.view.filter, "PROD");
    EXPECT_TRUE(l.shown("production"));
    // Matching ignores case: "PROD" keeps production and hides staging. "All" is hidden under this
    // filter too.
    EXPECT_FALSE(l.shown("staging"));
    EXPECT_FALSE(l.shown("All"));

    // Ctrl+A and then Backspace empty the field through the widget, each key in its own frame.
    l.host.h.press(keys::Key::A, keys::Mods::ctrl_only());
    l.host.frames(l.view);
    l.host.h.press(keys::Key::Backspace);
    l.host.frames(l.view, 2);
    EXPECT_EQ(l.view.filter, "");
    for (const char* n : {"All", "production", "staging"}) EXPECT_TRUE(l.shown(n)) << n;
}

// "All" and the named namespaces exclude each other, whatever the filter hides; every change is
// handed over, also an empty selection.
TEST(NamespaceListView, TickRuleAndHandOver) {
    Loaded l;
    l.tick("All");
    EXPECT_EQ(names(l.host.ctx.namespaces), std::vector<std::string>{"All"});
    EXPECT_EQ(count_namespaces_selected(l.host.published()), 1u);

    // Written to the field directly. One frame redraws the rows with it before the next click.
    l.view.filter = "prod";
    l.host.frames(l.view);
    // Ticking a named namespace unticks "All", even while the filter hides "All".
    l.tick("production");
    EXPECT_FALSE(l.ticked("All"));
    EXPECT_EQ(names(l.host.ctx.namespaces), std::vector<std::string>{"production"});
    EXPECT_EQ(count_namespaces_selected(l.host.published()), 1u);

    l.view.filter.clear();
    l.host.frames(l.view);
    l.tick("staging");
    EXPECT_EQ(names(l.host.ctx.namespaces), (std::vector<std::string>{"production", "staging"}));

    // A ticked namespace hidden by the filter stays ticked and selected.
    l.view.filter = "stag";
    l.host.frames(l.view);
    // Unticking the visible staging row leaves the hidden production row ticked and still handed
    // over.
    l.tick("staging");
    EXPECT_TRUE(l.ticked("production"));
    EXPECT_EQ(names(l.host.ctx.namespaces), std::vector<std::string>{"production"});

    l.view.filter.clear();
    l.host.frames(l.view);
    l.tick("staging");
    // Ticking "All" clears every named tick, so the selection is "All" alone.
    l.tick("All");
    EXPECT_FALSE(l.ticked("production"));
    EXPECT_FALSE(l.ticked("staging"));
    EXPECT_EQ(names(l.host.ctx.namespaces), std::vector<std::string>{"All"});
    // Drains earlier messages, so the last check counts only the untick.
    l.host.published();

    // Unticking "All" empties the selection: AppCtx holds an empty optional, yet one
    // NamespacesSelected still goes out.
    l.tick("All");
    EXPECT_FALSE(l.host.ctx.namespaces);
    EXPECT_EQ(count_namespaces_selected(l.host.published()), 1u);
}

TEST(NamespaceListView, RefreshLoadsAgainAndKeepsTheHandedOverSelection) {
    Loaded l;
    // Set after the first load, so the refresh call carrying it shows the proxy is read when the
    // refresh is requested.
    l.host.config->proxy_config = ProxyConfig{true, "http://proxy:3128"};
    l.tick("production");
    l.host.click(l.view, l.view.drawn, "refresh");
    ASSERT_EQ(l.host.svc->namespace_calls.size(), 2u);
    EXPECT_EQ(l.host.svc->namespace_calls[1].context, "dev-ctx");
    EXPECT_EQ(l.host.svc->namespace_calls[1].proxy, (ProxyConfig{true, "http://proxy:3128"}));
    EXPECT_EQ(l.view.namespaces_mut(), nullptr);  // pending: the spinner shows
    l.host.svc->namespace_calls[1].answer.deliver(namespace_list({"production", "staging"}));
    l.host.frames(l.view);
    // The reloaded list comes unticked, while AppCtx keeps the selection handed over before the
    // refresh.
    EXPECT_FALSE(l.ticked("production"));
    EXPECT_EQ(names(l.host.ctx.namespaces), std::vector<std::string>{"production"});
}

TEST(NamespaceListView, FailedLoadIsReportedOnceAndThePaneKeepsTheReason) {
    struct Case {
        const char* name;
        bool abandon;  // the service dropped the request without an answer
        const char* shown;
    };
    // Both kinds of failure share the "Failed to load namespaces: " prefix, one log line and one
    // error toast.
    for (const Case& c : {Case{"error", false, "Failed to load namespaces: 403 Forbidden: namespaces is forbidden"},
                          Case{"abandoned", true, "Failed to load namespaces: the request was dropped"}}) {
        SCOPED_TRACE(c.name);
        corvane::testing::LogCapture log;
        ViewHost host;
        NamespaceListView view(host.ctx);
        host.frames(view, 2);
        ASSERT_EQ(host.svc->namespace_calls.size(), 1u);
        // Assigning an empty answer drops the pending request without delivering anything, which
        // is the abandoned case.
        if (c.abandon) host.svc->namespace_calls[0].answer = {};
        else host.svc->namespace_calls[0].answer.deliver(fail("403 Forbidden: namespaces is forbidden"));
        host.frames(view, 3);
        EXPECT_NE(log.text().find(std::string("error ") + c.shown + "\n"), std::string::npos) << log.text();
        // The first and last occurrences are the same position, so the failure was logged once
        // across three frames.
        EXPECT_EQ(log.text().find("Failed to load namespaces"), log.text().rfind("Failed to load namespaces"));
        ASSERT_EQ(host.ctx.toasts.size(), 1u);
        EXPECT_EQ(host.ctx.toasts.items()[0].text, c.shown);
        EXPECT_EQ(host.ctx.toasts.items()[0].kind, ToastKind::Error);
        EXPECT_EQ(host.ctx.toasts.items()[0].duration, 3.5);
        // A failed load leaves an engaged, empty list rather than null. Null is what shows the
        // spinner while a load is pending.
        ASSERT_NE(view.namespaces_mut(), nullptr);
        EXPECT_TRUE(view.namespaces_mut()->empty());
        // The pane keeps the reason after the notification has gone.
        host.ctx.toasts.clear();
        host.frames(view, 2);
        EXPECT_EQ(view.load_error, c.shown);
        EXPECT_TRUE(view.drawn.get("load_error"));

        host.click(view, view.drawn, "refresh");
        EXPECT_EQ(host.svc->namespace_calls.size(), 2u);
        // Refresh clears the reason as soon as the request is made, before any answer arrives.
        EXPECT_FALSE(view.load_error);
        host.svc->namespace_calls[1].answer.deliver(namespace_list({"team-a"}));
        host.frames(view);
        EXPECT_FALSE(view.drawn.get("load_error"));
        EXPECT_TRUE(view.drawn.get("ns:team-a"));
    }
}

TEST(NamespaceListView, ARefusedListThatFellBackToTheContextsNamespaceSaysSoWithTheReason) {
    const std::string why = "403 Forbidden: namespaces is forbidden: User \"carol\" cannot list resource \"namespaces\"";
    ViewHost host;
    NamespaceListView view(host.ctx);
    host.frames(view, 2);
    ASSERT_EQ(host.svc->namespace_calls.size(), 1u);
    // One entry carrying list_refused marks the list as the fallback to the context's namespace.
    // The refusal text is kept for the note.
    host.svc->namespace_calls[0].answer.deliver(std::vector<NamespaceData>{
        {.name = "team-a", .namespace_ = "team-a", .list_refused = NamespaceListRefusal{why, true}}});
    host.frames(view);
    EXPECT_TRUE(view.drawn.get("refused"));
    EXPECT_TRUE(view.drawn.get("ns:team-a"));
    // The note is built from the list itself. No toast is raised, because the pane shows the note.
    EXPECT_EQ(namespace_list_view::refusal_note(*view.namespaces_mut()),
              "Only the context's namespace is listed: listing namespaces was refused (" + why + ")");
    EXPECT_EQ(host.ctx.toasts.size(), 0u);

    // A list the server gave carries no note.
    host.click(view, view.drawn, "refresh");
    host.svc->namespace_calls.back().answer.deliver(namespace_list({"team-a"}));
    host.frames(view);
    EXPECT_FALSE(view.drawn.get("refused"));
    // A list without a refusal gives an empty optional, so the pane draws no note.
    EXPECT_FALSE(namespace_list_view::refusal_note(*view.namespaces_mut()));
}

// A user who may not list namespaces, against a real API server: the pane offers the namespace of
// the context, else "default", says why only that one is listed, and its pods can be listed.
TEST(NamespaceListView, ARefusedListOffersTheNamespaceOfTheContextWithTheReason) {
    const std::string why = "403 Forbidden: namespaces is forbidden: User \"carol\" cannot list resource "
                            "\"namespaces\" in API group \"\" at the cluster scope";
    struct Case {
        const char* context_namespace;
        const char* offered;
        std::string note;
        std::vector<std::string> pods;
    };
    const Case cases[] = {
        {"team-a", "team-a", "Only the context's namespace is listed: listing namespaces was refused (" + why + ")",
         {"api-1", "broken-1", "mystery-1"}},
        {"", "default",
         "Only the namespace \"default\" is listed, as the context names none: listing namespaces was refused (" +
             why + ")",
         {"job-1", "web-1"}},
    };
    // Saved so the variable can be set back after the cases. An unset variable comes back as an
    // empty string, not unset.
    const char* saved = std::getenv("KUBECONFIG");
    const std::string saved_kubeconfig = saved ? saved : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        corvane::testing::KubeTestEnv env;
        // The token authenticates as a restricted user, who may not list namespaces but may list
        // some pods.
        env.server.add_token("restricted-tok", "carol");
        env.server.restrict_user("carol");
        // The last argument is the context's namespace. An empty one makes the pane fall back to
        // "default".
        env.use_kubeconfig(env.kubeconfig("      token: restricted-tok\n", "", c.context_namespace));

        corvane::testing::UiHarness h({.fonts = false});
        // The real KubeSvc is used instead of the fake, so requests reach the test API server.
        AppCtx ctx(std::make_shared<AppConfig>(AppConfig::default_()), std::make_unique<KubeSvc>());
        NamespaceListView namespaces(ctx);
        PodListView pods(ctx);
        // Draws both panes every frame in fixed, non-overlapping windows, so the screen positions
        // recorded in drawn match where a click lands.
        auto frame = [&] {
            h.frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
                ImGui::SetNextWindowSize(ImVec2(400.0f, 300.0f));
                ImGui::Begin("namespaces", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                namespaces.show(util::free_area(), ctx);
                ImGui::End();
                ImGui::SetNextWindowPos(ImVec2(0.0f, 300.0f));
                ImGui::SetNextWindowSize(ImVec2(400.0f, 500.0f));
                ImGui::Begin("pods", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                pods.show(util::free_area(), ctx);
                ImGui::End();
            });
        };
        // Answers come from a real server off the window's thread, so frames repeat until the list
        // has arrived.
        ASSERT_TRUE(corvane::testing::eventually([&] {
            frame();
            return namespaces.namespaces_mut() != nullptr;
        }));
        // No failure: the pane itself says why, for as long as it shows the list.
        EXPECT_TRUE(ctx.toasts.empty());
        EXPECT_EQ(names(*namespaces.namespaces_mut()), std::vector<std::string>{c.offered});
        EXPECT_EQ(namespace_list_view::refusal_note(*namespaces.namespaces_mut()), c.note);
        EXPECT_TRUE(namespaces.drawn.get("refused"));

        // Ticked, it lists the pods the user may list.
        const std::optional<ImVec2> box = namespaces.drawn.centre(std::string("ns:") + c.offered);
        ASSERT_TRUE(box);
        h.click(*box);
        // Frames go on until the pod pane has either pods or an error, whichever comes first.
        ASSERT_TRUE(corvane::testing::eventually([&] {
            frame();
            return pods.pods_mut() != nullptr || pods.error;
        }));
        ASSERT_FALSE(pods.error) << *pods.error;
        std::vector<std::string> listed;
        for (const PodData& p : *pods.pods_mut()) listed.push_back(p.name);
        // Sorted, because the test does not rely on the order in which the server lists pods.
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.pods);
        // Both views give their subscriptions back before the next case builds new ones on a new
        // AppCtx.
        namespaces.on_close(ctx);
        pods.on_close(ctx);
    }
    ::setenv("KUBECONFIG", saved_kubeconfig.c_str(), 1);
}

TEST(NamespaceListView, OnCloseGivesTheSubscriptionBack) {
    ViewHost host;
    NamespaceListView view(host.ctx);
    // The view subscribes when it is constructed. Closing it must remove that id from the
    // context's subscribers.
    const uint64_t id = view.subscription_id();
    ASSERT_TRUE(host.ctx.subscribers.contains(id));
    view.on_close(host.ctx);
    EXPECT_FALSE(host.ctx.subscribers.contains(id));
}
