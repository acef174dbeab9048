/*
 * Tests UpdateNotifier through a UI harness: each test hands it an update-check reply as a
 * promise, runs frames, and checks whether its notice window is drawn, what text it shows, and
 * what its buttons do to the shared AppConfig and the URL-open callback. The Fixture owns the
 * harness, the config and the list of URLs the notifier asked to open. `start` must run before
 * `frames`, `button` or `click`, since each of them calls the notifier. Drawn text is caught by
 * logging each frame to the clipboard. Button positions are worked out from the style's text
 * widths.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "core/app/config.hpp"
#include "scripted_kube_svc.hpp"
#include "ui_harness.hpp"
#include "ui/workspace/update_notifier.hpp"

using namespace corvane;
using corvane::testing::UiHarness;

namespace {

constexpr const char* kTitle = "New version available";

// Delivers the reply before returning, so the notifier receives a promise that is already
// fulfilled and can act on its first frame.
Promise<Result<UpdateCheckResponse>> answered(Result<UpdateCheckResponse> r) {
    auto [tx, promise] = make_promise<Result<UpdateCheckResponse>>();
    tx.deliver(std::move(r));
    return std::move(promise);
}

// A successful reply offering version `current`, with an optional release message.
Promise<Result<UpdateCheckResponse>> offering(std::string current, std::optional<std::string> msg = std::nullopt) {
    return answered(UpdateCheckResponse{std::move(current), std::move(msg)});
}

struct Fixture {
    UiHarness h;
    std::shared_ptr<AppConfig> config = std::make_shared<AppConfig>(AppConfig::default_());
    std::vector<std::string> opened;
    std::unique_ptr<UpdateNotifier> notifier;
    std::string text;  // the texts the last frame drew

    // Replaces any earlier notifier. The open callback only records each URL in `opened`, so tests
    // can check what was asked for without anything being opened.
    void start(Promise<Result<UpdateCheckResponse>> p) {
        notifier = std::make_unique<UpdateNotifier>(std::move(p), config,
                                                    [this](std::string_view url) { opened.emplace_back(url); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            // The end of a window ends logging and hands its text to the clipboard.
            h.frame([&] {
                // Clearing first means a frame that draws no window leaves `text` empty instead of
                // holding the previous frame's text.
                ImGui::SetClipboardText("");
                ImGui::LogToClipboard();
                notifier->show();
                ImGui::LogFinish();
                text = ImGui::GetClipboardText();
            });
        }
    }
    // FindWindowByName still finds a window that was drawn earlier and has since closed, so only
    // an active window counts as shown.
    ImGuiWindow* window() const {
        ImGuiWindow* w = ImGui::FindWindowByName(kTitle);
        return w != nullptr && w->Active ? w : nullptr;
    }
    // Centre of a button of the bottom row, `from_right` buttons from its right end.
    ImVec2 button(int from_right) {
        // Assumes the notice is showing. Each button is its label width plus frame padding on both
        // sides. Skip is rightmost, so `from_right` 0 gives Skip's centre, and any other value
        // gives Remind, which sits one item spacing to Skip's left.
        ImGuiWindow* w = window();
        const ImGuiStyle& st = ImGui::GetStyle();
        ImVec2 at;
        h.frame([&] {
            notifier->show();
            const float skip = ImGui::CalcTextSize("Skip this version").x + 2 * st.FramePadding.x;
            const float remind = ImGui::CalcTextSize("Remind me later").x + 2 * st.FramePadding.x;
            const float right = w->ContentRegionRect.Max.x;
            // Half a frame height above the window's bottom padding, which is the vertical middle
            // of the button row.
            const float y = w->Pos.y + w->Size.y - st.WindowPadding.y - ImGui::GetFrameHeight() / 2;
            at = from_right == 0 ? ImVec2(right - skip / 2, y) : ImVec2(right - skip - st.ItemSpacing.x - remind / 2, y);
        });
        return at;
    }
    // Pressed in one frame, released (and so clicked) in the next, gone in the third.
    void click(ImVec2 at) {
        h.click(at);
        frames(3);
    }
};

}  // namespace

TEST(UpdateNotifier, ShownOnlyForANewerVersionThatWasNotSkipped) {
    struct Case {
        const char* name;
        std::optional<Result<UpdateCheckResponse>> reply;  // none: still pending
        // Leaving this empty leaves the config's skip list unset.
        std::optional<std::set<std::string>> skipped;
        bool shown;
    };
    // A version that is not numeric still shows the notice, and so does a skip list naming some
    // other version. A failure, a version at or below the current 1.6.0, or a skip of exactly the
    // offered version keeps it hidden.
    const Case cases[] = {
        {"pending", std::nullopt, std::nullopt, false},
        {"failed", Result<UpdateCheckResponse>(std::unexpected(Error("connection refused"))), std::nullopt, false},
        {"same version", UpdateCheckResponse{"1.6.0", {}}, std::nullopt, false},
        {"older", UpdateCheckResponse{"1.5.9", {}}, std::nullopt, false},
        {"newer", UpdateCheckResponse{"1.7.0", {}}, std::nullopt, true},
        {"not a version", UpdateCheckResponse{"next", {}}, std::nullopt, true},
        {"skipped", UpdateCheckResponse{"1.7.0", {}}, std::set<std::string>{"1.7.0"}, false},
        {"another skipped", UpdateCheckResponse{"1.7.0", {}}, std::set<std::string>{"1.6.5"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.config->suppress_version_check = c.skipped;
        if (c.reply) {
            f.start(answered(*c.reply));
        } else {
            // The pending case keeps the sender, so it can answer after three idle frames and
            // check that the notice then appears.
            auto [tx, p] = make_promise<Result<UpdateCheckResponse>>();
            f.start(std::move(p));
            f.frames(3);
            EXPECT_EQ(f.window(), nullptr);
            tx.deliver(UpdateCheckResponse{"2.0.0", {}});  // answered while idle: shown with the next frame
            f.frames(1);
            EXPECT_NE(f.window(), nullptr);
            continue;
        }
        f.frames(3);
        EXPECT_EQ(f.window() != nullptr, c.shown);
    }
}

TEST(UpdateNotifier, ShowsTheVersionsTheMessageAndTwoButtons) {
    Fixture f;
    f.start(offering("1.7.0"));
    f.frames(3);
    EXPECT_NE(f.text.find("Download version: 1.7.0"), std::string::npos) << f.text;
    EXPECT_NE(f.text.find("(Your current version is: 1.6.0)"), std::string::npos) << f.text;
    EXPECT_NE(f.text.find("Remind me later"), std::string::npos);
    EXPECT_NE(f.text.find("Skip this version"), std::string::npos);
    // Kept so it can be compared with the second notice, whose extra message line must make the
    // window taller.
    const float height_without = f.window()->Size.y;

    Fixture g;
    g.start(offering("1.7.0", "Faster search"));
    g.frames(3);
    const size_t msg = g.text.find("Faster search");
    ASSERT_NE(msg, std::string::npos) << g.text;
    // The message must be drawn above the download line.
    EXPECT_LT(msg, g.text.find("Download version: 1.7.0"));
    EXPECT_GT(g.window()->Size.y, height_without);
}

// A 10000-digit version and a 20000-character message must still give a window smaller than
// 800x600 and less than 1500 characters of drawn text.
TEST(UpdateNotifier, ReplyTextsFromOutsideStayBounded) {
    Fixture f;
    f.start(offering(std::string(10000, '9'), std::string(20000, 'x')));
    f.frames(3);
    ImGuiWindow* w = f.window();
    ASSERT_NE(w, nullptr);
    EXPECT_LT(w->Size.x, 800.0f);
    EXPECT_LT(w->Size.y, 600.0f);
    EXPECT_LT(f.text.size(), 1500u);
}

TEST(UpdateNotifier, SkipRecordsTheVersionAndCloses) {
    for (bool had_others : {false, true}) {
        SCOPED_TRACE(had_others);
        Fixture f;
        if (had_others) f.config->suppress_version_check = std::set<std::string>{"1.6.5"};
        f.start(offering("1.7.0"));
        f.frames(3);
        ASSERT_NE(f.window(), nullptr);
        // `button(0)` is "Skip this version".
        f.click(f.button(0));
        EXPECT_EQ(f.window(), nullptr);
        EXPECT_FALSE(f.notifier->showing());
        // Skip adds the offered version to the existing list, keeping the entries already there.
        const std::set<std::string> want =
            had_others ? std::set<std::string>{"1.6.5", "1.7.0"} : std::set<std::string>{"1.7.0"};
        EXPECT_EQ(f.config->suppress_version_check, want);
        EXPECT_TRUE(f.opened.empty());
    }
}

TEST(UpdateNotifier, RemindLaterAndTheCloseButtonOnlyDismiss) {
    for (bool close_button : {false, true}) {
        SCOPED_TRACE(close_button);
        Fixture f;
        f.start(offering("1.7.0"));
        f.frames(3);
        ImGuiWindow* w = f.window();
        ASSERT_NE(w, nullptr);
        const ImGuiStyle& st = ImGui::GetStyle();
        // The close cross sits at the right end of the title bar, inset by the frame padding and
        // half a font size, halfway down the bar.
        const ImVec2 at = close_button ? ImVec2(w->Pos.x + w->Size.x - st.FramePadding.x - w->CalcFontSize() / 2,
                                                w->Pos.y + w->TitleBarHeight() / 2)
                                       : f.button(1);
        f.click(at);
        EXPECT_EQ(f.window(), nullptr);
        EXPECT_FALSE(f.notifier->showing());
        // The skip list stays unset, because dismissing records nothing.
        EXPECT_FALSE(f.config->suppress_version_check);
        f.frames(3);
        EXPECT_EQ(f.window(), nullptr);  // for the rest of the run
    }
}

TEST(UpdateNotifier, LinkOpensTheDownloadPageAndTheNoticeStays) {
    Fixture f;
    f.start(offering("1.7.0"));
    f.frames(3);
    ImGuiWindow* w = f.window();
    ASSERT_NE(w, nullptr);
    const ImGuiStyle& st = ImGui::GetStyle();
    // Aims at the horizontal middle of the second content row: the content top, plus 2 pixels and
    // the item spacing, plus half a font height.
    const ImVec2 link((w->ContentRegionRect.Min.x + w->ContentRegionRect.Max.x) / 2,
                      w->ContentRegionRect.Min.y + 2 + st.ItemSpacing.y + w->CalcFontSize() / 2);
    f.click(link);
    // Clicking the link passes kDownloadUrl to the open callback exactly once and leaves the
    // notice open.
    EXPECT_EQ(f.opened, std::vector<std::string>{std::string(kDownloadUrl)});
    EXPECT_NE(f.window(), nullptr);
    EXPECT_TRUE(f.notifier->showing());
}

TEST(UpdateNotifier, WithoutAServiceThereIsNoNotice) {
    Fixture f;
    // Built from a null service pointer and no open callback, the notifier never shows a window.
    f.notifier = std::make_unique<UpdateNotifier>(static_cast<const KubeSvcImpl*>(nullptr), f.config);
    f.frames(3);
    EXPECT_EQ(f.window(), nullptr);
}

// The check's completion wakes the window: the notice shows as soon as the answer is there, not at
// the next input.
TEST(UpdateNotifier, TheChecksCompletionWakesTheWindow) {
    corvane::testing::ScriptedKubeSvc svc;
    auto config = std::make_shared<AppConfig>(AppConfig::default_());
    int wakes = 0;
    // The last argument counts wakes. The scripted service records each version request together
    // with its answer sender and a done callback.
    UpdateNotifier notifier(&svc, config, [](std::string_view) {}, [&] { ++wakes; });
    ASSERT_EQ(svc.version_calls.size(), 1u);
    // The test calls `done` later, so it must be set.
    ASSERT_TRUE(svc.version_calls[0].done);
    svc.version_calls[0].answer.deliver(UpdateCheckResponse{"99.0.0", std::nullopt});
    // Delivering and then calling `done` stands for the check completing, which must call the wake
    // callback exactly once.
    svc.version_calls[0].done();
    EXPECT_EQ(wakes, 1);
}
