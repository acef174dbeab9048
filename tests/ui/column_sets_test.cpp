// Column sets in a log tab, driven by headless ImGui over a real pipeline of the fake cluster
// service: the custom-column editor (a generated regex set, a JSON set, renaming, reserved names,
// the clipboard, a stored set opened for editing), the list of stored sets, and applying a set to
// the tab, which reaches the table, the facet view and the processing task.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/shell/app_view.hpp"
#include "ui/log_tab/custom_column_sets_view.hpp"
#include "ui/log_tab/extract_custom_columns.hpp"
#include "ui/log_tab/facet_view.hpp"
#include "fake_kube_svc.hpp"
#include "log_capture.hpp"
#include "log_tab_fixture.hpp"
#include "ui/log_tab/log_view.hpp"
#include "ui/log_tab/log_view_wrapper.hpp"
#include "ui_harness.hpp"
#include "core/model/detail_log_view.hpp"
#include "core/sources/demo_log_gen.hpp"
#include "core/text/color_util.hpp"
#include "core/text/utf8.hpp"

using namespace corvane;
using corvane::testing::FakeKubeSvc;
using corvane::testing::LogCapture;
using corvane::testing::UiHarness;
using corvane::testing::im_color;
using keys::Key;

namespace {

constexpr const char* kSample = "2024-01-15 10:15:30 INFO starting the server now";

ImVec2 middle(const util::Area& a) { return {(a.min.x + a.max.x) * 0.5f, (a.min.y + a.max.y) * 0.5f}; }

std::vector<std::string> column_names(const std::vector<CustomColumnData>& cols) {
    std::vector<std::string> out;
    for (const auto& c : cols) out.push_back(c.name);
    return out;
}

std::vector<std::string> column_names(const std::vector<ColumnDef>& cols) {
    std::vector<std::string> out;
    for (const auto& c : cols) out.push_back(c.name);
    return out;
}

const CustomColumnData* find(const CustomColumnConfig& set, std::string_view name) {
    for (const auto& c : set.column_data)
        if (c.name == name) return &c;
    return nullptr;
}

CustomColumnData custom(std::string name, bool visible, std::optional<bool> facet, bool is_default = false) {
    return {LogColumn::Custom(name), visible, facet, is_default, name, ""};
}

EditorOutcome line_changed() {
    EditorOutcome o;
    o.line_changed = true;
    return o;
}
EditorOutcome pattern_changed() {
    EditorOutcome o;
    o.pattern_changed = true;
    return o;
}
EditorOutcome renamed_group() {
    EditorOutcome o;
    o.renamed = true;
    return o;
}

// Carries out a frame's outcome, and takes what a reading of the sample it asked for found, as a
// later frame would.
void run(ExtractCustomColumnsView& e, EditorOutcome o) {
    e.process(std::move(o));
    ASSERT_TRUE(e.settle(std::chrono::seconds(20))) << "the sample line is still being read";
}

UiHarness::Options tall() {
    UiHarness::Options o;
    o.display = ImVec2(1600.0f, 1000.0f);
    return o;
}

class ColumnSets : public corvane::testing::LogTabFixture {
protected:
    ColumnSets() : LogTabFixture(tall()) {}

    void draw() override {
        LogTabFixture::draw();
        // What the frame asked the editor's reader for is there before the test looks.
        if (settle_each_frame) {
            EXPECT_TRUE(editor().settle(std::chrono::seconds(20)));
        }
        if (place_editor) {
            // Room for every row of the column list.
            ImGui::SetWindowPos(editor().window_id.c_str(), ImVec2(300, 20));
            ImGui::SetWindowSize(editor().window_id.c_str(), ImVec2(1000, 960));
            place_editor = false;
        }
    }
    ExtractCustomColumnsView& editor() { return view().custom_columns_view; }

    // Opens the editor on a sample line, sized so that every row shows.
    void open_editor(std::string line) {
        editor().open_on_line(std::move(line));
        frames(1);
        place_editor = true;
        frames(2);
    }
    void click(std::string_view control) {
        const auto r = editor().rect(control);
        ASSERT_TRUE(r) << control;
        ui.click(middle(*r));
        frames(3);  // pressed, released, drawn with the result
    }
    // Replaces the text of a single-line field.
    void retype(std::string_view control, std::string_view text) {
        click(control);
        ui.press(Key::A, keys::Mods::ctrl_only());
        frames(1);
        ui.type(text);
        frames(1);
    }
    // Replaces the pattern field's text by typing it.
    void type_pattern(std::string_view pattern) {
        click("pattern");
        ui.press(Key::A, keys::Mods::ctrl_only());
        frames(1);
        ui.type(pattern);
        frames(2);
    }
    size_t row_of(std::string_view name) {
        const auto& cols = editor().config.column_data;
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i].name == name) return i;
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
    std::string row(std::string_view name, std::string_view part) {
        return "row" + std::to_string(row_of(name)) + "/" + std::string(part);
    }
    std::optional<std::string> stored_field(size_t line, std::string_view field) {
        auto store = view().log_stream->all_lines->read();
        if (line >= store->size()) return std::nullopt;
        return (*store)[line].custom_field_as_string(field);
    }
    // Per stored line, its content and the text of the tab's shown columns, put together as the
    // detail window does.
    std::vector<std::pair<std::string, std::string>> shown_texts() {
        DetailLogView details;
        details.start_row = 0;
        auto store = view().log_stream->all_lines->read();
        details.rows_to_show = uint32_t(store->size());
        details.set_detail_log_data(store->all(), view().columns, ColumnSeparatorConfig::default_());
        std::vector<std::pair<std::string, std::string>> out;
        size_t at = 0;
        for (const LogData* line : store->all()) {
            const size_t end = details.data->text.find('\n', at);
            out.emplace_back(std::string(line->raw_content()), details.data->text.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }
    // The words (runs of letters and digits) of each line's content that its shown columns hold
    // fewer times than the content does. The key of a key=value pair is the name of its column.
    std::vector<std::string> hidden_words() {
        const auto words = [](std::string_view text) {
            std::map<std::string, int> out;
            for (size_t a = 0; a < text.size();) {
                size_t b = a;
                while (b < text.size() && std::isalnum(static_cast<unsigned char>(text[b]))) ++b;
                const bool key = b < text.size() && text[b] == '=' && (a == 0 || text[a - 1] == ' ');
                if (b > a && !key) ++out[std::string(text.substr(a, b - a))];
                a = b + 1;
            }
            return out;
        };
        std::vector<std::string> out;
        for (const auto& [content, shown] : shown_texts()) {
            const auto have = words(shown);
            for (const auto& [w, n] : words(content))
                if (auto it = have.find(w); it == have.end() || it->second < n) out.push_back(w + " of " + content);
        }
        return out;
    }
    bool toast_shown(std::string_view text) {
        for (const auto& t : ctx->toasts.items())
            if (t.text == text) return true;
        return false;
    }

    bool place_editor = false;
    bool settle_each_frame = true;
};

}  // namespace

TEST_F(ColumnSets, GeneratedRegexSetIsNamedAppliedStoredAndExtracted) {
    open_pods({kSample, "2024-01-15 10:16:00 WARN disk almost full"});
    view().log_stream->search_svc->write()->facet_view_shown = true;
    open_editor(kSample);
    EXPECT_TRUE(editor().open);
    EXPECT_FALSE(editor().focus_name_field);

    // The name field took the focus when the window opened.
    ui.type("Server");
    frames(1);
    EXPECT_EQ(editor().config.name, "Server");
    EXPECT_FALSE(editor().apply_enabled()) << "no pattern yet";

    click("generate");
    const CustomColumnConfig& set = editor().config;
    EXPECT_EQ(set.extraction_type, ExtractionType::Regex);
    EXPECT_EQ(column_names(set.column_data),
              (std::vector<std::string>{"Actions", "Line", "Matches", "Timestamp", "Pod", "Container", "Content", "Date",
                                        "Time", "Level", "String", "String2", "Message"}));
    EXPECT_FALSE(find(set, "Content")->visible);
    EXPECT_TRUE(find(set, "Level")->visible);
    EXPECT_EQ(find(set, "Level")->facet, true);
    EXPECT_EQ(find(set, "Level")->sample_value, "INFO");
    EXPECT_EQ(find(set, "Time")->sample_value, "10:15:30");
    EXPECT_TRUE(find(set, "Message")->is_default);
    EXPECT_TRUE(find(set, "Message")->visible);
    EXPECT_EQ(find(set, "Date")->facet, false) << "a drawn row makes the facet flag present";
    ASSERT_TRUE(editor().apply_enabled());

    // Hide String2 before applying.
    click(row("String2", "visible"));
    EXPECT_FALSE(find(editor().config, "String2")->visible);

    click("apply");
    EXPECT_FALSE(editor().open);
    ASSERT_TRUE(ctx->config->custom_column_config);
    ASSERT_EQ(ctx->config->custom_column_config->size(), 1u);
    const auto& [key, stored] = *ctx->config->custom_column_config->begin();
    EXPECT_TRUE(Uuid::parse(key)) << key;
    EXPECT_EQ(key.size(), 36u);
    EXPECT_EQ(stored.name, "Server");
    EXPECT_EQ(stored.regex, editor().config.regex);

    // The table's columns follow the set: standard kinds, then custom columns 80 points wide.
    const auto& cols = view().columns;
    ASSERT_EQ(cols.size(), 13u);
    EXPECT_EQ(cols[3].kind, LogColumn::Timestamp());
    EXPECT_EQ(cols[9].kind, LogColumn::Custom("Level"));
    EXPECT_TRUE(cols[9].facet);
    EXPECT_EQ(cols[9].width.size, 80.0f);
    EXPECT_FALSE(cols[11].visible) << "String2";
    EXPECT_TRUE(cols[12].is_default) << "Message";

    // The facet view gets the set, the processing task the extraction and the facet column.
    frames(2);
    EXPECT_TRUE(tab->facet_view().facet_columns.contains("Level"));
    EXPECT_TRUE(FakeKubeSvc::wait_until([&] { return stored_field(1, "Level") == "WARN"; }));
    EXPECT_EQ(stored_field(0, "Message"), "server now");
    EXPECT_TRUE(FakeKubeSvc::wait_until([&] {
        auto facets = view().log_stream->search_svc->read()->facet_data.read();
        auto it = facets->facets.find("Level");
        return it != facets->facets.end() && it->second.contains("INFO") && it->second.contains("WARN");
    }));

}

// Generated from one line of a web server's access log, the set reads the other lines of that
// log in the pipeline: an empty user written "-", paths of other depths, another protocol, a
// request written "-".
TEST_F(ColumnSets, GeneratedSetReadsTheOtherLinesOfItsLog) {
    const std::string sample = R"(192.0.2.7 - frank [12/Mar/2024:14:22:01 +0000] "GET /svc/a/b HTTP/1.1" 200 2326 "-" "curl/8.5")";
    open_pods({sample, R"(198.51.100.23 - - [12/Mar/2024:14:22:02 +0000] "POST /healthz HTTP/2" 503 - "-" "probe/1.29")",
               R"(10.1.2.3 - - [12/Mar/2024:14:22:03 +0000] "-" 400 0 "-" "-")"});
    view().log_stream->search_svc->write()->facet_view_shown = true;
    open_editor(sample);
    ui.type("Access");
    frames(1);
    click("generate");
    ASSERT_TRUE(find(editor().config, "Path") && find(editor().config, "Date"));
    EXPECT_EQ(find(editor().config, "Path")->sample_value, "/svc/a/b");
    EXPECT_EQ(find(editor().config, "Date")->sample_value, "12/Mar/2024:14:22:01 +0000");
    ASSERT_TRUE(editor().apply_enabled());
    click("apply");

    EXPECT_TRUE(FakeKubeSvc::wait_until([&] { return stored_field(2, "Number") == "400"; }));
    EXPECT_EQ(stored_field(0, "String"), "frank");
    EXPECT_EQ(stored_field(1, "String"), "-");
    EXPECT_EQ(stored_field(1, "Path"), "/healthz");
    EXPECT_EQ(stored_field(1, "Protocol"), "HTTP/2");
    EXPECT_EQ(stored_field(1, "Number2"), "-");
    EXPECT_EQ(stored_field(2, "Path"), std::nullopt) << "the request is \"-\"";
    EXPECT_TRUE(FakeKubeSvc::wait_until([&] {
        auto facets = view().log_stream->search_svc->read()->facet_data.read();
        auto it = facets->facets.find("HttpMethod");
        return it != facets->facets.end() && it->second.contains("GET") && it->second.contains("POST");
    }));
}

TEST_F(ColumnSets, JsonLineProposesItsFields) {
    const std::string line = R"({"level":"info","req":{"id":7,"path":"/a"},"tags":[1,2]})";
    open_pods({line});
    open_editor(line);
    const CustomColumnConfig& set = editor().config;
    EXPECT_EQ(set.extraction_type, ExtractionType::Json);
    ASSERT_TRUE(set.json_fields);
    EXPECT_EQ(*set.json_fields, (std::vector<std::string>{"level", "req.id", "req.path", "tags"}));
    // Content shows what the fields do not, after them.
    EXPECT_EQ(column_names(set.column_data),
              (std::vector<std::string>{"Actions", "Line", "Matches", "Timestamp", "Pod", "Container", "Level", "Req.id",
                                        "Req.path", "Tags", "Content"}));
    EXPECT_TRUE(find(set, "Content")->visible);
    EXPECT_EQ(find(set, "Tags")->sample_value, "[1,2]");
    EXPECT_FALSE(editor().rect("pattern")) << "no pattern field for a JSON set";

    // In a JSON set any name goes, and the key path stays.
    retype(row("Req.path", "name"), "Request path!");
    EXPECT_EQ(editor().config.column_data[8].name, "Request path!");
    EXPECT_EQ(editor().config.column_data[8].ty, LogColumn::Custom("req.path"));

    retype("name", "json");
    ASSERT_TRUE(editor().apply_enabled());
    click("apply");
    EXPECT_TRUE(FakeKubeSvc::wait_until([&] { return stored_field(0, "req.id") == "7"; }));
    EXPECT_EQ(view().columns[8].name, "Request path!");
    EXPECT_EQ(view().columns[8].kind, LogColumn::Custom("req.path"));

    // A sample line edited into plain text keeps the JSON set; only the standard columns remain.
    editor().log_line = "not json";
    run(editor(), line_changed());
    EXPECT_EQ(editor().config.extraction_type, ExtractionType::Json);
    EXPECT_EQ(editor().config.column_data.size(), 7u);
    EXPECT_EQ(editor().config.json_fields->size(), 4u);
}

TEST_F(ColumnSets, RenamingRewritesTheGroupAndKeepsTheColumnsChoices) {
    open_pods({kSample});
    open_editor(kSample);
    click("generate");
    click(row("Date", "facet"));
    ASSERT_EQ(find(editor().config, "Date")->facet, true);

    retype(row("Date", "name"), "Day");
    EXPECT_NE(editor().config.regex.find("(?<Day>"), std::string::npos);
    EXPECT_EQ(editor().config.regex.find("?<Date>"), std::string::npos);
    const CustomColumnData* day = find(editor().config, "Day");
    ASSERT_TRUE(day);
    EXPECT_EQ(day->ty, LogColumn::Custom("Day"));
    EXPECT_EQ(day->facet, true);
    ASSERT_TRUE(editor().regex);
    EXPECT_EQ(editor().regex->as_str(), editor().config.regex);

    // Refusals leave the name as it was and say why.
    retype(row("Day", "name"), "Da-y");
    EXPECT_TRUE(toast_shown("Only alphanummeric values are valid."));
    EXPECT_TRUE(find(editor().config, "Day"));
    retype(row("Day", "name"), "string");
    EXPECT_TRUE(toast_shown("Column with name string already exists"));
    EXPECT_TRUE(find(editor().config, "Day"));
    frames(1);
    EXPECT_FALSE(find(editor().config, "string"));

    // Its own name in another case is no clash; a standard column keeps its name in a regex set.
    retype(row("Day", "name"), "DAY");
    EXPECT_TRUE(find(editor().config, "DAY"));
    retype(row("Timestamp", "name"), "When");
    EXPECT_TRUE(find(editor().config, "Timestamp"));
}

TEST_F(ColumnSets, RenameRulesOnTheSet) {
    // Without the window: the rules themselves, the P form of a group, only the first occurrence.
    ExtractCustomColumnsView e;
    e.config.regex = R"((?P<Level>\w+) (?<Level2>\w+) x(?P<Level>y))";
    e.config.column_data.push_back(custom("Level", true, true));
    e.config.column_data.push_back(custom("Level2", false, false));
    bool renamed = false;
    ASSERT_TRUE(e.rename_column(7, "Severity", *ctx, renamed));
    EXPECT_TRUE(renamed);
    EXPECT_EQ(e.config.regex, R"((?<Severity>\w+) (?<Level2>\w+) x(?P<Level>y))");

    // An empty name makes the pattern unusable: no compiled pattern, the list stays, Apply is off.
    ExtractCustomColumnsView f;
    f.config.name = "n";
    f.log_line = "a b";
    f.config.regex = R"(^(?<A>\w+) (?<Message>.*))";
    run(f, pattern_changed());
    ASSERT_EQ(f.config.column_data.size(), 9u);
    f.config.column_data[8].is_default = true;
    ASSERT_TRUE(f.apply_enabled());
    renamed = false;
    ASSERT_TRUE(f.rename_column(7, "", *ctx, renamed));
    EXPECT_EQ(f.config.regex, R"(^(?<>\w+) (?<Message>.*))");
    run(f, renamed ? renamed_group() : EditorOutcome{});
    EXPECT_FALSE(f.regex);
    EXPECT_EQ(f.config.column_data.size(), 9u);
    EXPECT_FALSE(f.apply_enabled());

    // A rename in a stored set whose pattern does not match the sample line keeps every column.
    ExtractCustomColumnsView s;
    CustomColumnConfig stored;
    stored.name = "stored";
    stored.regex = R"((?<Level>\w+) (?<Message>.*))";
    stored.version = 1;
    stored.column_data = extract_custom_columns::init_column_data(false);
    stored.column_data.push_back(custom("Level", true, true));
    stored.column_data.push_back(custom("Message", true, false, true));
    s.open_on_set("k", stored);
    s.log_line = "";
    renamed = false;
    ASSERT_TRUE(s.rename_column(7, "Severity", *ctx, renamed));
    run(s, renamed ? renamed_group() : EditorOutcome{});
    EXPECT_EQ(column_names(s.config.column_data).back(), "Message");
    EXPECT_EQ(s.config.column_data.size(), 9u);
    EXPECT_TRUE(s.apply_enabled());
}

TEST_F(ColumnSets, PodAndContainerAreRenamedOnlyAsGroupsOfThePattern) {
    ExtractCustomColumnsView e;
    e.config.name = "n";
    e.log_line = "web-1 hello";
    e.config.regex = R"(^(?<Level>\S+) (?<Message>.*))";
    run(e, pattern_changed());
    ASSERT_EQ(e.config.column_data[4].ty, LogColumn::Custom("Pod"));
    e.config.column_data.back().is_default = true;

    // The pipeline fills the standard Pod column; a new kind would leave it empty.
    bool renamed = false;
    EXPECT_TRUE(e.rename_column(4, "Host", *ctx, renamed));
    EXPECT_FALSE(renamed);
    EXPECT_EQ(e.config.column_data[4].ty, LogColumn::Custom("Pod"));
    EXPECT_EQ(e.config.column_data[4].name, "Pod");
    EXPECT_EQ(e.config.regex, R"(^(?<Level>\S+) (?<Message>.*))");

    // A group named Container is the user's own: renaming it is the way out of the reserved name.
    e.config.regex = R"(^(?<Container>\S+) (?<Message>.*))";
    run(e, pattern_changed());
    ASSERT_TRUE(e.reserved_names_used);
    ASSERT_EQ(e.config.column_data[7].ty, LogColumn::Custom("Container"));
    e.config.column_data.back().is_default = true;
    EXPECT_FALSE(e.apply_enabled());
    renamed = false;
    ASSERT_TRUE(e.rename_column(7, "Host", *ctx, renamed));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(e.config.regex, R"(^(?<Host>\S+) (?<Message>.*))");
    run(e, renamed_group());
    EXPECT_FALSE(e.reserved_names_used);
    EXPECT_TRUE(e.apply_enabled());
}

TEST_F(ColumnSets, ChangingTheSampleLineExtractsAgain) {
    ExtractCustomColumnsView e;
    e.log_line = "INFO hello";
    e.config.regex = R"((?<Level>\w+) (?<Word>\w+)(?<Opt>!)?)";
    run(e, pattern_changed());
    ASSERT_EQ(column_names(e.config.column_data).size(), 9u);
    EXPECT_EQ(find(e.config, "Word")->sample_value, "hello");
    EXPECT_FALSE(find(e.config, "Opt")) << "a group that took no part gives no column";

    // No group takes the rest of the line: Content, which shows the text, stands after the set's columns.
    EXPECT_EQ(column_names(e.config.column_data),
              (std::vector<std::string>{"Actions", "Line", "Matches", "Timestamp", "Pod", "Container", "Level", "Word",
                                        "Content"}));

    // The user's choices: a standard column shown, a column reordered and hidden.
    e.config.column_data[3].visible = true;  // Timestamp
    e.config.column_data[6].visible = false;  // Level
    std::swap(e.config.column_data[6], e.config.column_data[7]);

    e.log_line = "WARN there!";
    run(e, line_changed());
    EXPECT_EQ(column_names(e.config.column_data),
              (std::vector<std::string>{"Actions", "Line", "Matches", "Timestamp", "Pod", "Container", "Level", "Word",
                                        "Opt", "Content"}));
    EXPECT_FALSE(e.config.column_data[3].visible) << "standard columns start over";
    EXPECT_FALSE(find(e.config, "Level")->visible) << "a column found again keeps its choices";
    EXPECT_EQ(find(e.config, "Word")->sample_value, "there") << "... but shows what this line gives";
    EXPECT_TRUE(find(e.config, "Opt")->visible);
    EXPECT_EQ(find(e.config, "Opt")->sample_value, "!");

    // A line the pattern does not match leaves the standard columns alone.
    e.log_line = "";
    run(e, line_changed());
    EXPECT_EQ(e.config.column_data.size(), 7u);

    // A pattern that does not compile keeps the list, but shows no value of the pattern before.
    e.log_line = "INFO hello";
    run(e, line_changed());
    ASSERT_EQ(find(e.config, "Word")->sample_value, "hello");
    const auto before = column_names(e.config.column_data);
    e.config.regex = "(?<Broken";
    run(e, pattern_changed());
    EXPECT_FALSE(e.regex);
    EXPECT_EQ(column_names(e.config.column_data), before);
    for (const CustomColumnData& c : e.config.column_data) EXPECT_EQ(c.sample_value, "") << c.name;
}

TEST_F(ColumnSets, ReservedNamesAreListedButBlockApply) {
    open_pods({"web hello"});
    open_editor("web hello");
    retype("name", "reserved");
    click("pattern");
    ui.type(R"((?<Pod>\w+) (?<pod>.*))");
    frames(2);
    EXPECT_TRUE(editor().reserved_names_used);
    EXPECT_TRUE(find(editor().config, "Pod"));
    EXPECT_TRUE(find(editor().config, "pod")) << "names are compared by case";
    // With a default column it would be applicable, but for the reserved name.
    editor().config.column_data.back().is_default = true;
    EXPECT_FALSE(editor().apply_enabled());

    // A JSON sample line leaves the pattern behind, and its reserved names with it: nothing else
    // would ever clear them, and "Apply" would stay off with no label saying why.
    editor().log_line = R"({"level":"info"})";
    run(editor(), line_changed());
    ASSERT_EQ(editor().config.extraction_type, ExtractionType::Json);
    EXPECT_FALSE(editor().reserved_names_used);
    EXPECT_TRUE(editor().apply_enabled());
    // A new set opened from a line starts without them too.
    editor().log_line = "web hello";
    editor().config.extraction_type = ExtractionType::Regex;
    editor().config.regex = R"((?<Container>\w+) (?<Message>.*))";
    run(editor(), pattern_changed());
    ASSERT_TRUE(editor().reserved_names_used);
    editor().open_on_line("web hello");
    EXPECT_FALSE(editor().reserved_names_used);

    EXPECT_EQ(std::string(extract_custom_columns::RESERVED_COLUMN_NAMES[0]) + ", " +
                  std::string(extract_custom_columns::RESERVED_COLUMN_NAMES[1]),
              "Pod, Container");
}

TEST_F(ColumnSets, AGroupNamedLikeAStandardColumnHasANameFieldOfItsOwn) {
    open_pods({"web hello"});
    open_editor("web hello");
    click("pattern");
    ui.type(R"(^(?<Pod>\w+) (?<Message>.*))");
    frames(2);
    const auto& cols = editor().config.column_data;
    ASSERT_EQ(cols.size(), 9u);
    ASSERT_EQ(cols[7].ty, LogColumn::Custom("Pod"));

    click("row7/name");
    ui.press(Key::End);
    frames(1);
    ui.type("X");
    frames(2);
    EXPECT_EQ(cols[4].ty, LogColumn::Custom("Pod")) << "the standard column was renamed too";
    EXPECT_EQ(cols[7].ty, LogColumn::Custom("PodX"));
    EXPECT_FALSE(toast_shown("Column with name PodX already exists"));
    EXPECT_NE(editor().config.regex.find("(?<PodX>"), std::string::npos);
}

TEST_F(ColumnSets, CopyPutsThePatternOnTheClipboard) {
    open_pods({kSample});
    open_editor(kSample);
    click("generate");
    ImGui::SetCurrentContext(ui.context());
    ImGui::SetClipboardText("");
    click("copy");
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), editor().config.regex);
    EXPECT_TRUE(toast_shown("Regex copied to clipboard"));
}

TEST_F(ColumnSets, TheFocusedColumnsGroupStandsOut) {
    open_pods({kSample});
    open_editor(kSample);
    click("generate");
    const ImU32 focus = IM_COL32(70, 141, 198, 255);
    const auto pattern = *editor().rect("pattern");
    EXPECT_FALSE(ui.colors_in(pattern.min, pattern.max).contains(focus));

    click(row("Level", "name"));
    EXPECT_EQ(editor().focused_column, "Level");
    frames(1);
    EXPECT_TRUE(ui.colors_in(pattern.min, pattern.max).contains(focus));

    // A standard column's name field clears it.
    click(row("Timestamp", "name"));
    EXPECT_EQ(editor().focused_column, "");
    frames(1);
    EXPECT_FALSE(ui.colors_in(pattern.min, pattern.max).contains(focus));
}

namespace {

// Sixteen key=value pairs: a pattern several times as wide as the field.
constexpr const char* kLongSample =
    R"(timestamp=2024-05-01T11:44:49.123Z level=info caller=main.go:42 message_text="request handled" )"
    R"(http_method=GET request_path=/api/users response_status=200 duration_millis=35 request_identifier=8a1f2c )"
    R"(user_name=carol tenant_name=acme cloud_region=eu-west-1 availability_zone=b kubernetes_node=node-1 )"
    R"(container_image=app:1.2.3 message=ok)";

// The glyphs of the pattern drawn inside the field, in the colours of its runs: the vertices of
// those colours inside the rectangle, four a glyph.
struct Glyphs {
    size_t count = 0;
    size_t plain = 0;  // of them in the colour of the text between groups
};

Glyphs pattern_glyphs(const UiHarness& ui, const util::Area& field) {
    const ImU32 plain = IM_COL32(96, 96, 96, 255);
    const ImU32 group = im_color(style::current().visuals.widgets.active.fg_stroke.color);
    const ImU32 focus = IM_COL32(70, 141, 198, 255);
    Glyphs out;
    size_t vertices = 0, plain_vertices = 0;
    const ImDrawData* dd = ui.draw_data();
    for (int l = 0; l < dd->CmdListsCount; ++l) {
        const ImDrawList* list = dd->CmdLists[l];
        for (const ImDrawVert& v : list->VtxBuffer) {
            if (v.col != plain && v.col != group && v.col != focus) continue;
            if (v.pos.x < field.min.x || v.pos.x > field.max.x || v.pos.y < field.min.y || v.pos.y > field.max.y)
                continue;
            ++vertices;
            if (v.col == plain) ++plain_vertices;
        }
    }
    out.count = vertices / 4;
    out.plain = plain_vertices / 4;
    return out;
}

size_t visible_chars(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        const char32_t c = utf8::decode(text, i);
        if (c != ' ' && c != '\t') ++n;
    }
    return n;
}

}  // namespace

// A long pattern is wrapped at the field's width and drawn whole and coloured: while it is shown,
// while it is edited, and for a stored set, whose pattern is read-only but readable.
TEST_F(ColumnSets, ThePatternFieldWrapsAndStaysColouredInEveryState) {
    open_pods({kLongSample});
    open_editor(kLongSample);
    const auto empty_field = *editor().rect("pattern");
    const float four_rows = empty_field.max.y - empty_field.min.y;
    retype("name", "long");
    click("generate");
    const std::string pattern = editor().config.regex;
    ASSERT_GT(pattern.size(), 700u) << pattern;
    const size_t want = visible_chars(pattern);

    auto check = [&](const char* state, bool editing) {
        SCOPED_TRACE(state);
        const auto field = *editor().rect("pattern");
        const Glyphs g = pattern_glyphs(ui, field);
        // Editing draws the cursor too, in the text colour, which groups may share.
        // Glyphs beyond the field's edge are not drawn at all: a cut pattern draws fewer.
        EXPECT_TRUE(g.count == want || (editing && g.count == want + 1)) << g.count << " of " << want;
        // The groups share the text colour; the text between them has its own.
        EXPECT_GT(g.plain, 50u) << "coloured";
        EXPECT_GT(field.max.y - field.min.y, four_rows) << "grows with the wrapped lines";
    };
    frames(1);
    check("shown", false);

    click("pattern");
    ImGui::SetCurrentContext(ui.context());
    ASSERT_NE(ImGui::GetActiveID(), 0u);
    frames(1);
    check("edited", true);
    EXPECT_EQ(editor().config.regex, pattern) << "wrapping is no edit";

    // Stored and opened again: read-only, still whole and coloured.
    click("apply");
    ASSERT_FALSE(editor().open);
    const auto& [key, stored] = *ctx->config->custom_column_config->begin();
    view().carry_out_column_set_action(CustomColumnAction{CustomColumnAction::Edit{key, stored}}, *ctx);
    frames(1);
    place_editor = true;
    frames(2);
    check("stored", false);
    click("pattern");
    ui.type("x");
    frames(2);
    EXPECT_EQ(editor().config.regex, pattern);
    check("stored, clicked", false);
}

// Typing into the wrapped field edits the pattern only: the wrapping's line feeds never reach it,
// and the cursor stays where the user types while the lines are wrapped again.
TEST_F(ColumnSets, TypingIntoTheWrappedPatternKeepsTheCursorAndNoLineFeeds) {
    open_pods({"x"});
    open_editor("x");
    click("pattern");
    std::string typed;
    for (int i = 0; i < 12; ++i) {
        const std::string chunk = "(?<Group" + std::to_string(i) + R"(>\S+)\s+)";
        ui.type(chunk);
        frames(1);
        typed += chunk;
    }
    EXPECT_EQ(editor().config.regex, typed);
    // In the middle of a wrapped line: Home goes to the start of the line the cursor is on.
    ui.press(Key::Home);
    frames(1);
    ui.type("!");
    frames(1);
    const std::string now = editor().config.regex;
    EXPECT_EQ(now.size(), typed.size() + 1);
    EXPECT_EQ(now.find('\n'), std::string::npos);
    EXPECT_NE(now.find('!'), 0u) << "the cursor was on a later line than the first";
    std::string without = now;
    without.erase(without.find('!'), 1);
    EXPECT_EQ(without, typed);
    // A pasted or typed line feed does not become part of the pattern.
    ui.press(Key::Enter);
    frames(1);
    EXPECT_EQ(editor().config.regex, now);
}

// The pattern is drawn coloured over the field: what the field selects reads on the selection,
// in both themes.
TEST_F(ColumnSets, SelectedPatternTextStaysReadable) {
    open_pods({"x"});
    open_editor("x");
    for (const style::Theme theme : {style::Theme::Light, style::Theme::Dark}) {
        SCOPED_TRACE(theme == style::Theme::Light ? "light" : "dark");
        style::set_theme(theme);
        frames(2);
        click("pattern");
        ui.type(R"((?<level>\w+)\s+(?<rest>.*))");
        frames(1);
        ui.press(Key::A, keys::Mods::ctrl_only());
        frames(2);
        const Color32 fill = style::current().visuals.selection.bg_fill;
        size_t selected = 0;
        for (const auto& g : ui.seen_glyphs(editor().rect("pattern")->min, editor().rect("pattern")->max)) {
            if (g.under != im_color(fill)) continue;
            ++selected;
            EXPECT_GE(color_util::contrast(util::color_of(g.colour), fill), 4.5f) << g.centre.x;
        }
        EXPECT_GE(selected, 20u);
        ui.press(Key::Delete);
        frames(1);
    }
    style::set_theme(style::Theme::Dark);
}

// Generation that gives nothing tells why beside the pattern, until the next one succeeds.
TEST_F(ColumnSets, AGenerationThatGivesNothingSaysWhy) {
    open_pods({"x"});
    open_editor("{}");
    EditorOutcome o;
    o.generate_requested = true;
    run(editor(), o);
    ASSERT_TRUE(editor().generate_error);
    EXPECT_EQ(*editor().generate_error, "No columns were proposed: the JSON line has no fields.");
    frames(2);
    EXPECT_TRUE(editor().rect("generate_error"));

    // The logfmt key message collides with the tail no more: it is Message2.
    editor().log_line = "level=info message=ok";
    editor().config.extraction_type = ExtractionType::Regex;
    run(editor(), line_changed());
    EXPECT_FALSE(editor().generate_error);
    run(editor(), o);
    EXPECT_FALSE(editor().generate_error);
    EXPECT_TRUE(find(editor().config, "Message2"));
    EXPECT_TRUE(find(editor().config, "Message")->is_default);
    frames(2);
    EXPECT_FALSE(editor().rect("generate_error"));
}

TEST_F(ColumnSets, StoredSetOpensUpgradedAndIsReplacedUnderItsKey) {
    open_pods({"INFO hello"});
    CustomColumnConfig old;
    old.name = "old";
    old.regex = R"((?<Level>\w+) (?<Message>.*))";
    old.version = 0;
    old.column_data = {CustomColumnData::from(ColumnDef::actions(true)), CustomColumnData::from(ColumnDef::line(true)),
                       CustomColumnData::from(ColumnDef::matches(true)), CustomColumnData::from(ColumnDef::content(false)),
                       custom("Level", true, std::nullopt), custom("Message", true, std::nullopt, true)};
    ctx->config->custom_column_config.emplace();
    ctx->config->custom_column_config->emplace("key-1", old);
    editor().log_line = "sample kept";

    view().carry_out_column_set_action(CustomColumnAction{CustomColumnAction::Edit{"key-1", old}}, *ctx);
    EXPECT_TRUE(editor().open);
    EXPECT_EQ(editor().edit_id, "key-1");
    EXPECT_EQ(editor().config.version, 1);
    EXPECT_EQ(column_names(editor().config.column_data),
              (std::vector<std::string>{"Actions", "Line", "Matches", "Timestamp", "Pod", "Container", "Content", "Level",
                                        "Message"}));
    EXPECT_EQ(editor().log_line, "sample kept");
    EXPECT_EQ(ctx->config->custom_column_config->at("key-1").version, 0) << "stored only on Apply";

    frames(1);
    place_editor = true;
    frames(2);
    EXPECT_FALSE(editor().rect("log_line"));
    const std::string pattern = editor().config.regex;
    click("generate");  // disabled
    click("pattern");
    ui.type("x");
    frames(1);
    EXPECT_EQ(editor().config.regex, pattern);

    click(row("Level", "facet"));
    ASSERT_TRUE(editor().apply_enabled());
    click("apply");
    ASSERT_EQ(ctx->config->custom_column_config->size(), 1u);
    const CustomColumnConfig& saved = ctx->config->custom_column_config->at("key-1");
    EXPECT_EQ(saved.version, 1);
    EXPECT_EQ(find(saved, "Level")->facet, true);
    EXPECT_EQ(find(saved, "Message")->facet, false) << "shown rows store their facet flag";
}

// Whatever the set, every line keeps its text in a shown column: lines of other shapes than the
// sample (the demo cluster's families side by side), lines that are no JSON object, JSON lines
// with fields the set does not list, and sets stored with their text column hidden.
TEST_F(ColumnSets, AnAppliedSetHidesNoLinesText) {
    const std::string sample =
        "ERROR RequestDispatcher thread=8 client=10.1.2.3 method=DELETE path=/api/v1/users status=500 duration=324ms";
    const std::string json = R"({"level":"info","msg":"user login","user":{"id":7}})";
    std::vector<std::string> lines = {sample, json, "panic: runtime error: index out of range [3] with length 3",
                                      "plain words only"};
    DemoRng rng(32);
    for (const char* container : {"api", "postgres", "redis", "worker", "scheduler", "json-logger"}) {
        for (int i = 0; i < 3; ++i) {
            const std::string l = DemoLogGenerator::generate_log_at_time(container, from_nanos(0), rng);
            lines.push_back(l.substr(l.find(' ') + 1));  // the content, without the time stamp
        }
    }
    open_pods(lines);
    EXPECT_EQ(hidden_words(), std::vector<std::string>{}) << "the default columns";

    // Generated from one line of one family.
    open_editor(sample);
    ui.type("api");
    frames(1);
    click("generate");
    ASSERT_TRUE(editor().apply_enabled());
    click("apply");
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return stored_field(0, "Duration") == "324ms"; }));
    EXPECT_EQ(hidden_words(), std::vector<std::string>{}) << "generated set";
    const CustomColumnConfig generated = ctx->config->custom_column_config->begin()->second;

    // Proposed from a JSON line.
    open_editor(json);
    ui.type("json");
    frames(1);
    ASSERT_TRUE(editor().apply_enabled());
    click("apply");
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return stored_field(1, "msg") == "user login"; }));
    EXPECT_EQ(hidden_words(), std::vector<std::string>{}) << "JSON set";
    CustomColumnConfig proposed = editor().config;

    // Stored with the column that holds the rest of the text hidden.
    CustomColumnConfig hidden_message = generated;
    for (CustomColumnData& c : hidden_message.column_data)
        if (c.is_default) c.visible = false;
    view().carry_out_column_set_action(CustomColumnAction{CustomColumnAction::Apply{hidden_message}}, *ctx);
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return stored_field(0, "Duration") == "324ms"; }));
    EXPECT_EQ(hidden_words(), std::vector<std::string>{}) << "stored regex set, its Message hidden";

    for (CustomColumnData& c : proposed.column_data)
        if (c.ty.kind == LogColumn::Kind::Content) c.visible = false;
    view().carry_out_column_set_action(CustomColumnAction{CustomColumnAction::Apply{proposed}}, *ctx);
    ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return stored_field(1, "msg") == "user login"; }));
    EXPECT_EQ(hidden_words(), std::vector<std::string>{}) << "stored JSON set, its Content hidden";
}

// The editor shows the text column as always shown, and stores the set so.
TEST_F(ColumnSets, TheTextColumnCannotBeHiddenInTheEditor) {
    open_pods({"INFO hello"});
    CustomColumnConfig stored;
    stored.name = "hidden message";
    stored.regex = R"((?<Level>\w+) (?<Message>.*))";
    stored.version = 1;
    stored.column_data = extract_custom_columns::init_column_data(false);
    stored.column_data.push_back(custom("Level", true, true));
    stored.column_data.push_back(custom("Message", false, false, true));
    ctx->config->custom_column_config.emplace();
    ctx->config->custom_column_config->emplace("key-1", stored);
    view().carry_out_column_set_action(CustomColumnAction{CustomColumnAction::Edit{"key-1", stored}}, *ctx);
    frames(1);
    place_editor = true;
    frames(2);

    click(row("Message", "visible"));  // disabled
    EXPECT_FALSE(find(editor().config, "Message")->visible);
    click(row("Level", "visible"));
    EXPECT_FALSE(find(editor().config, "Level")->visible) << "the other columns' flags are the user's";
    click("apply");
    const CustomColumnConfig& saved = ctx->config->custom_column_config->at("key-1");
    EXPECT_TRUE(find(saved, "Message")->visible);
    EXPECT_FALSE(find(saved, "Level")->visible);
    EXPECT_TRUE(view().columns.back().visible) << "Message";
}

// ---------------------------------------------------------------------------------- set list

class SetList : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = std::make_unique<AppCtx>(std::make_shared<AppConfig>(AppConfig::default_()),
                                       std::make_unique<FakeKubeSvc>());
    }
    std::optional<CustomColumnAction> frame_with_click(std::optional<ImVec2> at) {
        if (at) ui.click(*at);
        std::optional<CustomColumnAction> got;
        for (int i = 0; i < 2; ++i) {
            ui.frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(400, 300));
                ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                origin = ImGui::GetCursorScreenPos();
                if (auto a = CustomColumnSetsView::show(util::free_area(), *ctx)) got = a;
                ImGui::End();
            });
        }
        return got;
    }
    // Row r: its name link, its edit and its delete button.
    ImVec2 cell(size_t r, float x) const {
        const float pitch = std::max(util::get_row_height(), ImGui::GetFrameHeight()) +
                            ImGui::GetStyle().CellPadding.y * 2.0f;
        return {origin.x + x, origin.y + pitch * (float(r) + 0.5f)};
    }

    UiHarness ui;
    std::unique_ptr<AppCtx> ctx;
    ImVec2 origin;
};

TEST_F(SetList, RowsActByTheirOwnKey) {
    CustomColumnConfig a;
    a.name = "same";
    a.regex = "(?<A>a)";
    CustomColumnConfig b = a;
    b.regex = "(?<B>b)";
    ctx->config->custom_column_config.emplace();
    ctx->config->custom_column_config->emplace("b-key", b);
    ctx->config->custom_column_config->emplace("a-key", a);
    EXPECT_FALSE(frame_with_click(std::nullopt));

    // Rows follow the keys: a-key first.
    auto got = frame_with_click(cell(1, 10));
    ASSERT_TRUE(got);
    ASSERT_TRUE(std::holds_alternative<CustomColumnAction::Apply>(got->value));
    EXPECT_EQ(std::get<CustomColumnAction::Apply>(got->value).config.regex, "(?<B>b)");

    // The buttons are at the right end of the 300-point list.
    const float icon = util::kIconSize + ImGui::GetStyle().FramePadding.x * 2.0f;
    const float right = 300.0f - ImGui::GetStyle().CellPadding.x;
    got = frame_with_click(cell(0, right - icon * 1.5f - ImGui::GetStyle().ItemSpacing.x));
    ASSERT_TRUE(got);
    ASSERT_TRUE(std::holds_alternative<CustomColumnAction::Edit>(got->value));
    EXPECT_EQ(std::get<CustomColumnAction::Edit>(got->value).id, "a-key");
    EXPECT_EQ(std::get<CustomColumnAction::Edit>(got->value).config, a);

    got = frame_with_click(cell(1, right - icon * 0.5f));
    ASSERT_TRUE(got);
    ASSERT_TRUE(std::holds_alternative<CustomColumnAction::Delete>(got->value));
    EXPECT_EQ(std::get<CustomColumnAction::Delete>(got->value).id, "b-key");
}

TEST_F(SetList, NoMapNoRows) {
    EXPECT_FALSE(frame_with_click(ImVec2(20, 15)));
    ctx->config->custom_column_config.emplace();
    EXPECT_FALSE(frame_with_click(ImVec2(20, 15)));
}

TEST_F(ColumnSets, DeletingASet) {
    ctx->config->custom_column_config.emplace();
    ctx->config->custom_column_config->emplace("k", CustomColumnConfig{});
    view().carry_out_column_set_action(CustomColumnAction{CustomColumnAction::Delete{"k"}}, *ctx);
    EXPECT_TRUE(ctx->config->custom_column_config->empty());
    EXPECT_TRUE(toast_shown("Column set deleted"));

    ctx->toasts.clear();
    view().carry_out_column_set_action(CustomColumnAction{CustomColumnAction::Delete{"gone"}}, *ctx);
    EXPECT_TRUE(toast_shown("Column set deleted")) << "also for a key no longer there";

    ctx->toasts.clear();
    ctx->config->custom_column_config.reset();
    view().carry_out_column_set_action(CustomColumnAction{CustomColumnAction::Delete{"k"}}, *ctx);
    EXPECT_TRUE(ctx->toasts.empty());
}

// ---------------------------------------------------------------------------------- applying

TEST_F(ColumnSets, ApplyingWithoutAPipelineChangesNothing) {
    CustomColumnConfig set;
    set.regex = "(?<A>a)";
    set.column_data = {custom("A", true, true)};
    const auto before = column_names(view().columns);
    view().apply_column_config(set);
    EXPECT_EQ(column_names(view().columns), before);
    frames(2);
    EXPECT_TRUE(tab->facet_view().facet_columns.empty());
}

TEST_F(ColumnSets, ApplyingAListedSetBuildsTheColumnsInItsOrder) {
    open_pods({"INFO GET rest"});
    CustomColumnConfig set;
    set.name = "listed";
    set.regex = R"((?<Level>\w+) (?<Method>\w+) (?<Message>.*))";
    set.column_data = {CustomColumnData::from(ColumnDef::actions(true)),
                       {LogColumn::Line(), false, false, false, "My line", ""},
                       CustomColumnData::from(ColumnDef::matches(true)),
                       CustomColumnData::from(ColumnDef::timestamp(false)),
                       CustomColumnData::from(ColumnDef::pod()),
                       CustomColumnData::from(ColumnDef::container()),
                       custom("Level", true, true),
                       custom("Method", false, std::nullopt),
                       custom("Message", true, false, true)};
    view().carry_out_column_set_action(CustomColumnAction{CustomColumnAction::Apply{set}}, *ctx);
    const auto& cols = view().columns;
    EXPECT_EQ(column_names(cols), (std::vector<std::string>{"Actions", "Line", "Matches", "Timestamp", "Pod",
                                                            "Container", "Level", "Method", "Message"}));
    EXPECT_FALSE(cols[1].visible) << "a standard column takes the set's flag, not its name";
    EXPECT_EQ(cols[4].kind, LogColumn::Custom("Pod"));
    EXPECT_TRUE(cols[4].facet);
    EXPECT_FALSE(cols[7].facet) << "an absent facet flag is off";
    EXPECT_TRUE(cols[8].is_default);
    EXPECT_TRUE(view().table.reset_column_widths);

    // Pod, Container and Level are facets: the processing task counts them.
    EXPECT_TRUE(FakeKubeSvc::wait_until([&] { return stored_field(0, "Method") == "GET"; }));
    EXPECT_TRUE(FakeKubeSvc::wait_until([&] {
        auto facets = view().log_stream->search_svc->read()->facet_data.read();
        return facets->facets.contains("Level");
    }));
}

TEST_F(ColumnSets, AStoredPatternThatNoLongerCompilesIsReportedNotApplied) {
    open_pods({"x"});
    view().log_stream->search_svc->write()->facet_view_shown = true;
    CustomColumnConfig set;
    set.name = "broken";
    set.regex = "(?<A>";
    set.column_data = {custom("A", true, true)};
    LogCapture log;
    view().apply_column_config(set);
    EXPECT_NE(log.text().find("invalid pattern"), std::string::npos);
    // Without a default column or Content, a shown Content column is added for the lines' text.
    EXPECT_EQ(column_names(view().columns), (std::vector<std::string>{"A", "Content"}));
    frames(2);
    EXPECT_TRUE(tab->facet_view().facet_columns.contains("A"));
}

// Generating a pattern, and reading the sample line with the pattern written, happen on the
// editor's reader, never in a frame: held there, the reading leaves the frames running, "Apply"
// off with the reason beside it, and the set as it was; let go, it fills the columns.
TEST_F(ColumnSets, TheSampleIsReadAwayFromTheWindowsThread) {
    open_pods({kSample});
    open_editor(kSample);
    retype("name", "held");
    settle_each_frame = false;

    const std::thread::id window_thread = std::this_thread::get_id();
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    std::vector<std::thread::id> readers;
    SampleReader::before_read_for_tests = [&] {
        std::unique_lock l(mu);
        readers.push_back(std::this_thread::get_id());
        // On the window's thread this would hang the test instead of failing it.
        if (std::this_thread::get_id() != window_thread) cv.wait(l, [&] { return released; });
    };
    struct Reset {
        ~Reset() { SampleReader::before_read_for_tests = nullptr; }
    } reset;
    const auto release = [&] {
        std::lock_guard l(mu);
        released = true;
        cv.notify_all();
    };

    click("generate");
    frames(2);
    EXPECT_TRUE(editor().busy());
    EXPECT_EQ(editor().config.regex, "") << "nothing generated while the reader is held";
    EXPECT_EQ(editor().apply_blocked_reason(), "Reading the sample line\u2026");
    EXPECT_TRUE(editor().rect("apply_reason"));
    release();
    ASSERT_TRUE(editor().settle(std::chrono::seconds(20)));
    {
        std::lock_guard l(mu);
        ASSERT_EQ(readers.size(), 1u);
        EXPECT_NE(readers[0], window_thread);
    }
    EXPECT_EQ(find(editor().config, "Level")->sample_value, "INFO");
    EXPECT_TRUE(editor().apply_enabled());

    // A changed line is read there too; an answer to a request that a later one replaced is not
    // taken.
    {
        std::lock_guard l(mu);
        released = false;
    }
    editor().log_line = "2024-01-16 11:00:00 WARN first";
    editor().process(line_changed());
    editor().log_line = "2024-01-16 11:00:01 ERROR second";
    editor().process(line_changed());
    frames(1);
    EXPECT_TRUE(editor().busy());
    EXPECT_EQ(find(editor().config, "Level")->sample_value, "INFO");
    release();
    ASSERT_TRUE(editor().settle(std::chrono::seconds(20)));
    EXPECT_EQ(find(editor().config, "Level")->sample_value, "ERROR");
    std::lock_guard l(mu);
    for (const std::thread::id id : readers) EXPECT_NE(id, window_thread);
}

// A pattern the user writes is applied once it compiles and names groups, whether or not it has a
// Message group and whether or not it was typed over a generated one. Its last group, when it takes
// the rest of a line read from the start, holds the line's text as a generated set's Message does;
// otherwise Content shows it. While "Apply" is off, the reason stands beside it, the engine's own
// for a pattern that does not compile.
TEST_F(ColumnSets, AWrittenPatternCanBeAppliedAndADisabledApplySaysWhy) {
    const std::string line = "2024-01-15\tINFO\tserver ready";
    open_pods({line});
    struct Step {
        std::string pattern;  // typed over whatever the field holds; "generate": pressed instead
        std::optional<std::string> reason;
        bool over_generated = false;
    };
    const std::vector<Step> steps = {
        {"", "Write a pattern with named groups, or generate one."},
        {R"(^\S+)", "The pattern names no groups: write (?<Name>...) for each column."},
        {R"(^(?<date>\S+)\t(?<level)", "The pattern does not compile: invalid named capture group: (?P<level"},
        {R"(^(?<date>.*)\t(?<level>.*)\t(?<msg>.*)$)", std::nullopt},
        {R"(^(?<date>\S+)\s(?<Message>.*)$)", std::nullopt},
        {"generate", std::nullopt},
        {R"(^(?<day>\S+)\t(?<severity>\S+))", std::nullopt, true},
    };
    size_t applied = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pattern);
        open_editor(line);
        if (&step == &steps.front()) {
            EXPECT_EQ(editor().apply_blocked_reason(), "Give the set a name.");
            EXPECT_TRUE(editor().rect("apply_reason"));
        }
        retype("name", "typed");
        if (step.over_generated) {
            click("generate");
            ASSERT_TRUE(find(editor().config, "Message"));
        }
        if (step.pattern == "generate") {
            click("generate");
        } else if (!step.pattern.empty()) {
            type_pattern(step.pattern);
            ASSERT_EQ(editor().config.regex, step.pattern);
        }
        EXPECT_EQ(editor().apply_blocked_reason(), step.reason);
        EXPECT_EQ(editor().rect("apply_reason").has_value(), step.reason.has_value());
        if (step.reason) continue;
        click("apply");
        ++applied;
        ASSERT_EQ(ctx->config->custom_column_config->size(), applied);
        // No column takes the rest of the line: Content shows the text.
        const bool rest_column = step.pattern == "generate" || step.pattern.ends_with(".*)$");
        const auto content = std::find_if(view().columns.begin(), view().columns.end(),
                                          [](const ColumnDef& c) { return c.kind == LogColumn::Content(); });
        ASSERT_NE(content, view().columns.end());
        EXPECT_EQ(content->visible, !rest_column);
    }
    EXPECT_EQ(applied, 4u);
    // The last set, typed over the generated one, reads the tab's line.
    EXPECT_TRUE(FakeKubeSvc::wait_until([&] { return stored_field(0, "severity") == "INFO"; }));
}

// While the set has no name, what is wrong with its pattern is said beside "Apply" too; once named,
// only that. A pattern not yet written is no fault.
TEST_F(ColumnSets, AnUnnamedSetStillTellsWhyItsPatternIsRefused) {
    const std::string line = "2024-01-15\tINFO\tserver ready";
    open_pods({line});
    struct Case {
        std::string pattern;
        std::string unnamed;
        std::optional<std::string> named;
    };
    const Case cases[] = {
        {"", "Give the set a name.", "Write a pattern with named groups, or generate one."},
        {R"(^(?<date>\S+)\t(?<level)",
         "Give the set a name. The pattern does not compile: invalid named capture group: (?P<level",
         "The pattern does not compile: invalid named capture group: (?P<level"},
        {R"(^\S+)", "Give the set a name. The pattern names no groups: write (?<Name>...) for each column.",
         "The pattern names no groups: write (?<Name>...) for each column."},
        {R"(^(?<Pod>\S+))", "Give the set a name. A group takes a reserved name.", "A group takes a reserved name."},
        {R"(^(?<date>\S+))", "Give the set a name.", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        open_editor(line);
        if (!c.pattern.empty()) type_pattern(c.pattern);
        EXPECT_EQ(editor().apply_blocked_reason(), c.unnamed);
        EXPECT_TRUE(editor().rect("apply_reason"));
        retype("name", "named");
        EXPECT_EQ(editor().apply_blocked_reason(), c.named);
        ui.press(Key::Enter);  // the name field lets go of its text
        frames(2);
    }
}

// A set the user writes shows its columns where a generated set's stand, in view also on a tab with
// lines much wider than the window: Content, as wide as the widest line, comes after them, or is
// hidden when the pattern's last group takes the rest of the line.
TEST_F(ColumnSets, AWrittenSetShowsItsColumnsInViewAfterApply) {
    const std::string line = "2024-01-15\tINFO\tserver ready";
    const std::string wide = "2024-01-15\tWARN\t" + std::string(4000, 'w');
    open_pods({line, wide});
    struct Case {
        std::string pattern;
        std::vector<std::string> in_view;
        bool content_shown;
    };
    const Case cases[] = {
        {R"(^(?<date>\S+)\t(?<level>\S+)\t(?<msg>.*)$)", {"date", "level", "msg"}, false},
        {R"(^(?<date>\S+)\t(?<level>\S+))", {"date", "level"}, true},
        {R"((?<level>[A-Z]+)\t(?<text>.*))", {"level", "text"}, true},  // not read from the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        open_editor(line);
        retype("name", "typed");
        type_pattern(c.pattern);
        ASSERT_EQ(editor().config.regex, c.pattern);
        ASSERT_TRUE(editor().apply_enabled()) << editor().apply_blocked_reason().value_or("");
        click("apply");
        frames(4);

        std::vector<const ColumnDef*> shown;
        for (const ColumnDef& col : view().columns)
            if (col.visible && !view().hidden_columns.contains(col.kind)) shown.push_back(&col);
        const auto content = std::find_if(shown.begin(), shown.end(),
                                          [](const ColumnDef* col) { return col->kind == LogColumn::Content(); });
        EXPECT_EQ(content != shown.end(), c.content_shown);
        if (content != shown.end()) {
            EXPECT_EQ(content + 1, shown.end()) << "Content stands last";
        }
        ASSERT_TRUE(view().table.first_visible_row);
        for (const std::string& name : c.in_view) {
            const auto at = std::find_if(shown.begin(), shown.end(),
                                         [&](const ColumnDef* col) { return col->kind == LogColumn::Custom(name); });
            ASSERT_NE(at, shown.end()) << name;
            const auto cell = view().table.cell_rect(*view().table.first_visible_row, size_t(at - shown.begin()));
            EXPECT_TRUE(cell) << name << " is out of view";
        }
    }
}

// While a pattern is typed, and when the reading of it is answered but not yet taken, "Apply" waits
// for the answer; it calls the pattern broken only when the engine says so, with its reason. A
// pattern that compiles but does not read the sample line can be applied, and says so.
TEST_F(ColumnSets, ApplySaysWhatTheEngineFoundOfTheTypedPattern) {
    const std::string line = "2024-01-15\tINFO\tserver ready";
    open_pods({line});
    open_editor(line);
    retype("name", "typed");
    settle_each_frame = false;
    click("pattern");
    const std::string pattern = R"(^(?<date>\S+)\t(?<level>\S+))";
    for (size_t n = 1; n <= pattern.size(); ++n) {
        const std::string typed = pattern.substr(0, n);
        SCOPED_TRACE(typed);
        ui.type(pattern.substr(n - 1, 1));
        frames(1);
        ASSERT_EQ(editor().config.regex, typed);
        const Result<Regex> engine = Regex::compile(typed);
        const auto check = [&](const char* when) {
            const std::optional<std::string> reason = editor().apply_blocked_reason();
            if (engine) {
                EXPECT_FALSE(reason && reason->starts_with("The pattern does not compile")) << when;
            }
        };
        check("typed");
        // The answer is in, not yet taken.
        ASSERT_TRUE(FakeKubeSvc::wait_until([&] { return !editor().busy(); }));
        check("answered");
        frames(1);
        check("taken");
        if (!engine) {
            const std::string why = engine.error().message.substr(std::string_view("regex parse error: ").size());
            EXPECT_EQ(editor().apply_blocked_reason(), "The pattern does not compile: " + why.substr(0, 160));
        }
    }
    EXPECT_EQ(editor().apply_blocked_reason(), std::nullopt);
    EXPECT_EQ(editor().apply_note(), std::nullopt);
    EXPECT_FALSE(editor().rect("apply_note"));

    // A pattern that compiles but does not read the sample line.
    editor().config.regex = R"(^(?<date>\d+)x)";
    run(editor(), pattern_changed());
    frames(2);
    EXPECT_TRUE(editor().apply_enabled());
    EXPECT_EQ(editor().apply_note(), "The pattern does not read the sample line: it gives no columns for it.");
    EXPECT_TRUE(editor().rect("apply_note"));
    EXPECT_FALSE(editor().rect("apply_reason"));
}
