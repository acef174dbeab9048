// The shared context's publish, with its diagnostic lines.
#include <gtest/gtest.h>

#include "ui/shell/app_view.hpp"
#include "log_capture.hpp"

using namespace corvane;

// The second subscription is destroyed when its own block ends, so publishing to it fails, while
// `live` stays subscribed for every publish below.
TEST(AppCtx, PublishLogsAndRemovesSubscribersWhoseViewIsGone) {
    AppCtx ctx(nullptr, nullptr);
    Subscription live = ctx.subscribe_updates();
    { Subscription closed_tab = ctx.subscribe_updates(); }  // a tab that was closed

    corvane::testing::LogCapture log;
    // The path holds double quotes, and the expected debug line shows them escaped with
    // backslashes inside the rendered message.
    ctx.publish(AppMsg::OpenFile{"/tmp/say \"hi\".log"});
    // The failed send is logged at debug with its reason, then one info line counts the removed
    // subscribers; the live one still receives the message.
    EXPECT_EQ(log.text(),
              "debug Failed to publish msg 'OpenFile(\"/tmp/say \\\"hi\\\".log\")': sending on a closed channel\n"
              "info Removed inactive subscribers: 1\n");
    EXPECT_EQ(live.poll(), AppMsg(AppMsg::OpenFile{"/tmp/say \"hi\".log"}));

    ctx.publish(AppMsg::Quit{});
    EXPECT_EQ(live.poll(), AppMsg(AppMsg::Quit{}));
    EXPECT_EQ(log.text().find("Quit"), std::string::npos);  // nothing more to remove, nothing logged
}

TEST(AppCtx, PublishWithoutSubscribersLogsNothing) {
    AppCtx ctx(nullptr, nullptr);
    corvane::testing::LogCapture log;
    ctx.publish(AppMsg::Open{});
    // With nothing subscribed, neither a failed send nor a removal count is logged.
    EXPECT_EQ(log.text(), "");
}

TEST(AppCtx, SharedStateAtStart) {
    auto config = std::make_shared<AppConfig>(AppConfig::default_());
    config->proxy_config = ProxyConfig{true, "http://proxy:3128"};
    AppCtx ctx(config, nullptr);
    EXPECT_EQ(ctx.next_id, 0u);
    EXPECT_TRUE(ctx.toasts.empty());
    EXPECT_FALSE(ctx.kube_ctx);
    EXPECT_FALSE(ctx.namespaces);
    EXPECT_EQ(ctx.config.get(), config.get());
    // Comparing addresses shows that `proxy_config_ref` refers into the shared config object
    // itself.
    EXPECT_EQ(&ctx.proxy_config_ref(), &config->proxy_config);
    // Setting the context twice keeps only the last value.
    ctx.set_kube_ctx("a");
    ctx.set_kube_ctx("b");
    EXPECT_EQ(ctx.kube_ctx, "b");
}
