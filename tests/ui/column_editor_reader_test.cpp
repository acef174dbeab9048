// The custom-column editor of a log tab and the reader of its sample line, as the window lives
// with them: an answer wakes the frame loop, and a tab closed while its sample is read goes at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "core/pipeline/sample_reader.hpp"
#include "core/runtime/system/background.hpp"
#include "log_tab_fixture.hpp"
#include "test_support.hpp"
#include "ui/log_tab/extract_custom_columns.hpp"

using namespace corvane;
using namespace std::chrono_literals;
using corvane::testing::Gate;

namespace {

constexpr const char* kSample = "2024-01-15 10:15:30 INFO starting the server now";

class ColumnEditorReader : public corvane::testing::LogTabFixture {
protected:
    void SetUp() override {
        LogTabFixture::SetUp();
        // The tab takes the window's wake when it is made.
        ctx->wake = [this] { ++wakes; };
        tab = std::make_unique<LogViewWrapper>(*ctx);
        SampleReader::before_read_for_tests = [this] { reads.pass(); };
    }
    void TearDown() override {
        reads.open();
        Background::join_all();
        SampleReader::before_read_for_tests = nullptr;
        LogTabFixture::TearDown();
    }
    ExtractCustomColumnsView& editor() { return view().custom_columns_view; }
    // "Generate regex" pressed, as a frame of the log view carries it out.
    void generate() {
        EditorOutcome o;
        o.generate_requested = true;
        editor().process(std::move(o));
    }

    Gate reads;
    std::atomic<int> wakes{0};
};

}  // namespace

// Generation on the reader's thread: the answer wakes the window, whose next frame shows it.
TEST_F(ColumnEditorReader, TheAnswerWakesTheWindow) {
    open_pods({kSample});
    editor().open_on_line(kSample);
    frames(1);
    const int before = wakes;
    generate();
    reads.open();
    ASSERT_TRUE(corvane::testing::eventually([&] { return wakes > before; }, 20s)) << "nothing woke the window";
    frames(1);
    EXPECT_FALSE(editor().busy());
    EXPECT_FALSE(editor().config.regex.empty());
}

// Closing the tab (and so its editor) while a read of the sample runs returns at once: the read is
// abandoned, its answer goes nowhere and wakes nobody, and its thread is joined elsewhere.
TEST_F(ColumnEditorReader, ClosingTheTabWhileTheSampleIsReadReturnsAtOnce) {
    open_pods({kSample});
    editor().open_on_line(kSample);
    frames(1);
    generate();
    ASSERT_TRUE(reads.wait_entered());
    const int before = wakes;

    tab->on_close(*ctx);
    tab.reset();  // would wait for the gate's time limit if it joined the read
    EXPECT_FALSE(reads.timed_out()) << "closing the tab waited for the read";

    reads.open();
    Background::join_all();
    EXPECT_EQ(Background::pending(), 0u);
    EXPECT_EQ(wakes, before);
}
