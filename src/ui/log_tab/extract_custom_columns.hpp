#pragma once
// The custom-column editor of a log tab: the window "Configure custom columns", in which the user
// makes a column set from a sample line (named groups of a regular expression, generated or
// written, or the fields of a JSON line) or changes a stored one: its name, which columns are
// shown and offered as facets, their names and their order. The column that holds the text no
// other column does (the default column of a regex set, Content otherwise) is always shown. "Apply"
// stores the set in the configuration and hands a copy back to the log view, which applies it to
// the tab.
//
// Each frame the log view draws the window (`show`) and then carries out what the frame reported
// (`process`), whether or not the window is open. UI thread only. Generating a pattern and
// reading the sample line with a pattern run on the editor's SampleReader, never in a frame:
// `process` hands the request over, the answer wakes the frame loop (`wake`) and the frame it
// brings takes it before drawing (`show`), so that this very frame shows it. The values shown are
// read from the sample's first regex_helper::kMaxSampleBytes. An editor that goes never waits for
// a read under way: the read is abandoned.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/model/column_set.hpp"
#include "core/pipeline/sample_reader.hpp"
#include "core/text/regex.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

struct AppCtx;

namespace extract_custom_columns {

// Names of the extra fields the pipeline adds to every pod line; a group may not take them.
inline constexpr std::string_view RESERVED_COLUMN_NAMES[] = {"Pod", "Container"};
bool is_reserved_name(std::string_view name);
// The group that takes the rest of the line in a pattern that reads a line from its start: the
// last group, written "(?<name>.*)" (or ".+") at the pattern's end ("$" may follow); none when
// there is none such.
std::optional<std::string> rest_of_line_column(std::string_view pattern);
// Letters, digits and "_" (ASCII): what a group name of a regex set may hold.
bool is_allowed_column_char(char c);

// A piece of the pattern text for its colouring: plain text, a named group, or the group of the
// column whose name field has keyboard focus.
struct PatternRun {
    enum class Kind : uint8_t { Plain, Group, Focus };
    size_t start = 0;
    size_t end = 0;
    Kind kind = Kind::Plain;
    bool operator==(const PatternRun&) const = default;
};
// Runs covering the whole text, in order.
std::vector<PatternRun> pattern_runs(std::string_view pattern, std::string_view focused_column);

// The lines the pattern field shows the pattern in, no wider than `width`: each line as a byte
// range of `text`. A line ends at a line feed of the text (not part of either line), else after
// the last blank, ")" or "|" that fits, else after the last character that fits; every line holds
// at least one character. `advance` gives a character's width.
struct WrappedLine {
    size_t start = 0;
    size_t end = 0;
    bool operator==(const WrappedLine&) const = default;
};
std::vector<WrappedLine> wrap_lines(std::string_view text, float width, const std::function<float(char32_t)>& advance);
// The text as the field holds it: its lines joined by line feeds.
std::string wrapped_text(std::string_view text, const std::vector<WrappedLine>& lines);

// The pattern with the opening of the group `from` (written "?<from>" or "?P<from>") rewritten to
// "?<to>", first occurrence only; unchanged when there is none. None when `from` does not make a
// usable search pattern.
std::optional<std::string> rename_group(std::string_view pattern, std::string_view from, std::string_view to);

}  // namespace extract_custom_columns

// What one frame of the editor reports to the log view.
struct EditorOutcome {
    bool line_changed = false;     // the user changed the sample line
    bool pattern_changed = false;  // the user changed the pattern text
    bool renamed = false;          // a column rename rewrote the pattern
    bool generate_requested = false;
    std::optional<CustomColumnConfig> set_to_apply;  // "Apply" stored this set
    bool close_requested = false;
};

class ExtractCustomColumnsView {
public:
    ExtractCustomColumnsView();

    // The sample line.
    std::string log_line;
    // The working copy of the set being edited.
    CustomColumnConfig config;
    // Group name of the custom column whose name field has keyboard focus; empty when none.
    std::string focused_column;
    // The key of the stored set being edited; none for a new set.
    std::optional<std::string> edit_id;
    // Column kinds the editor never lists.
    std::unordered_set<LogColumn> hidden_columns;
    // `config.regex` compiled, when it compiles.
    std::optional<Regex> regex;
    bool open = false;
    // The last extraction found a reserved name among the groups.
    bool reserved_names_used = false;
    // Keyboard focus goes to the name field in the next frame the window is drawn.
    bool focus_name_field = true;
    // Why the last "Generate regex" left the set as it was; shown under the pattern.
    std::optional<std::string> generate_error;
    // The window's title and id; each tab's editor has its own.
    std::string window_id = "Configure custom columns";
    // Asks the frame loop for a frame: called from the reader's thread when it has an answer, so
    // that a sleeping window shows it.
    std::function<void()> wake;

    // A new, empty set: no name, no pattern, the standard columns, extraction by regex, version 1.
    static CustomColumnConfig empty_config();
    // Opens the editor for a new set taken from a table line (`content`: its text without ANSI
    // codes and timestamp); a JSON line proposes its fields at once.
    void open_on_line(std::string content);
    // Opens the editor on a stored set (upgraded when it is of version 0); the sample line stays.
    void open_on_set(std::string id, CustomColumnConfig set);

    // Draws the window for one frame while it is open.
    EditorOutcome show(AppCtx& ctx);
    // Carries out a frame's outcome; returns the set to apply to the tab.
    std::optional<CustomColumnConfig> process(EditorOutcome outcome);

    // Rebuilds the columns from `regex` and the sample line: the standard columns, then one per
    // group that took part in the first match (a column seen before keeps its settings).
    void extract_columns();
    // Turns the set into a JSON set of the sample line's fields.
    void suggest_json_fields();
    // Renames column `index` to `new_name` by the editor's rules; false when refused (the reason
    // is told in a notification). Sets `renamed` when the pattern was rewritten.
    bool rename_column(size_t index, const std::string& new_name, AppCtx& ctx, bool& renamed);
    // Whether "Apply" is enabled: a named set whose pattern compiles and names groups (or a JSON
    // set with fields), no reserved names, and no reading of the sample under way.
    bool apply_enabled() const;
    // Why "Apply" is disabled, shown beside it; none while it is enabled. A set without a name
    // that is wrong in itself (a pattern that does not compile, say) is told both.
    std::optional<std::string> apply_blocked_reason() const;
    // What an enabled "Apply" would hand over that the user may not expect, shown beside it: a
    // written pattern that compiles but does not read the sample line.
    std::optional<std::string> apply_note() const;
    // A generation or a reading of the sample line is under way.
    bool busy() const;
    // Waits up to `timeout` for the reading under way to be answered, then takes the answer as a
    // frame would. For tests; true when nothing is left under way.
    bool settle(std::chrono::milliseconds timeout);
    // "Apply": stores a copy of the set in the configuration (under `edit_id`, else a new key) and
    // returns another.
    CustomColumnConfig apply(AppCtx& ctx);

    // Where the last frame drew a control: "name", "log_line", "pattern", "copy", "generate",
    // "generate_error", "apply", "apply_reason", "apply_note", and per column i of
    // `config.column_data` "row{i}/handle", "/facet", "/visible", "/name". For pointer-driven tests.
    std::optional<util::Area> rect(std::string_view control) const;

private:
    // Rebuilds the columns from the groups of a match of `regex` (none: no match).
    void take_columns(const std::vector<std::optional<std::string>>* groups);
    void request_read(bool generate);
    void take_answer(SampleReader::Answer a);
    // Takes the reader's answer when it is there.
    void take_ready_answer();
    // What keeps "Apply" off whatever the name: a reading under way, a pattern not written, not
    // compiling or naming no groups, reserved names, a JSON line without fields.
    std::optional<std::string> set_problem() const;

    // Made on the first request; a pointer, so that the editor can still be moved.
    std::unique_ptr<SampleReader> reader_;
    // The pattern text the compiled `regex` (or its failure) was last found for, and the engine's
    // reason when it does not compile: until the answer for the text in the field is in, "Apply"
    // waits for it rather than calling the text broken.
    std::string compiled_for_;
    std::optional<std::string> compile_error_;
    // The written pattern compiles but does not read the sample line.
    bool sample_unread_ = false;
    void note_compiled(const std::string& pattern, const std::optional<std::string>& error);
    // The pattern of the latest reading asked for (empty for a generation).
    std::string requested_pattern_;
    void place_written_columns();

    struct ColouredRun {
        size_t start = 0;
        size_t end = 0;
        uint32_t color = 0;
    };
    uint64_t row_id(const LogColumn& ty);
    bool pattern_field(float width, float height);
    const std::vector<ColouredRun>& coloured_runs(const std::string& text);
    void draw_columns(AppCtx& ctx, EditorOutcome& out, float height);

    // Stable row ids, so that a row (and its focused name field) survives renames and moves.
    std::unordered_map<LogColumn, uint64_t> row_ids_;
    uint64_t next_row_id_ = 1;
    // The pattern field's colouring by text, focused column and theme.
    std::map<std::string, std::vector<ColouredRun>, std::less<>> layout_cache_;
    // The pattern as the field holds it: wrapped at the field's width by line feeds, which are not
    // part of the pattern.
    std::string pattern_shown_;
    // The pattern and width `pattern_shown_` was last wrapped for while the field was not edited.
    std::string wrapped_pattern_;
    float wrapped_width_ = -1.0f;
    std::map<std::string, util::Area, std::less<>> rects_;
    void mark(std::string name);
};

}  // namespace corvane
