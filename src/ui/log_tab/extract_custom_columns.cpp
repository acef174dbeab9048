#include "ui/log_tab/extract_custom_columns.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>

#include "ui/shell/app_view.hpp"
#include "ui/components/dnd_list.hpp"
#include "core/model/constants.hpp"
#include "core/base/logging.hpp"
#include "core/text/regex_helper.hpp"
#include "ui/shell/style.hpp"
#include "ui/shell/style_paint.hpp"
#include "core/text/utf8.hpp"
#include "ui/shell/util_ui.hpp"
#include "core/text/uuid.hpp"

namespace corvane {

namespace extract_custom_columns {

namespace {

const Regex& capture_group_regex() {
    static const Regex re = *Regex::compile(R"(\(\?P?<(\w+)>(.*?(\([^)]*\))?[^)]*?)\))");
    return re;
}

const Regex& capture_group_name() {
    static const Regex re = *Regex::compile(R"(<([^<>]+)>)");
    return re;
}

// A pattern read from the line's start whose last group takes the rest of the line.
const Regex& rest_of_line_group() {
    static const Regex re = *Regex::compile(R"(^\^[\s\S]*\(\?P?<(\w+)>\.[*+]\)\$?$)");
    return re;
}

}  // namespace

bool is_reserved_name(std::string_view name) {
    return std::find(std::begin(RESERVED_COLUMN_NAMES), std::end(RESERVED_COLUMN_NAMES), name) !=
           std::end(RESERVED_COLUMN_NAMES);
}

std::optional<std::string> rest_of_line_column(std::string_view pattern) {
    const auto caps = rest_of_line_group().captures(pattern);
    if (caps.size() < 2 || !caps[1]) return std::nullopt;
    return std::string(*caps[1]);
}

bool is_allowed_column_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::vector<PatternRun> pattern_runs(std::string_view pattern, std::string_view focused_column) {
    std::vector<PatternRun> runs;
    size_t pos = 0;
    capture_group_regex().for_each_match(pattern, [&](MatchRange m) {
        if (m.end == m.start) return;
        if (m.start > pos) runs.push_back({pos, m.start, PatternRun::Kind::Plain});
        const std::string_view group = pattern.substr(m.start, m.end - m.start);
        PatternRun::Kind kind = PatternRun::Kind::Group;
        if (auto caps = capture_group_name().captures(group); caps.size() > 1 && caps[1] && *caps[1] == focused_column)
            kind = PatternRun::Kind::Focus;
        runs.push_back({m.start, m.end, kind});
        pos = m.end;
    });
    if (pos < pattern.size()) runs.push_back({pos, pattern.size(), PatternRun::Kind::Plain});
    return runs;
}

std::vector<WrappedLine> wrap_lines(std::string_view text, float width, const std::function<float(char32_t)>& advance) {
    std::vector<WrappedLine> lines;
    size_t start = 0;
    while (true) {
        float x = 0.0f;
        size_t pos = start;
        size_t fits_after = 0;  // end of the last blank, ")" or "|" that fits; 0: none yet
        bool broke = false;
        while (pos < text.size()) {
            if (text[pos] == '\n') {
                lines.push_back({start, pos});
                start = pos + 1;
                broke = true;
                break;
            }
            size_t next = pos;
            const char32_t c = utf8::decode(text, next);
            x += advance(c);
            if (x > width && pos > start) {
                const size_t end = fits_after > start ? fits_after : pos;
                lines.push_back({start, end});
                start = end;
                broke = true;
                break;
            }
            if (c == ' ' || c == ')' || c == '|') fits_after = next;
            pos = next;
        }
        if (!broke) {
            lines.push_back({start, text.size()});
            return lines;
        }
    }
}

std::string wrapped_text(std::string_view text, const std::vector<WrappedLine>& lines) {
    std::string out;
    out.reserve(text.size() + lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out.append(text.substr(lines[i].start, lines[i].end - lines[i].start));
    }
    return out;
}

std::optional<std::string> rename_group(std::string_view pattern, std::string_view from, std::string_view to) {
    const std::string search = fmt::format(R"(\?P?<{}>)", from);
    Result<Regex> re = Regex::compile(search);
    if (!re) {
        LOG_WARN("Invalid regex: {}", search);
        return std::nullopt;
    }
    std::string out(pattern);
    if (std::optional<MatchRange> m = re->find(pattern)) out.replace(m->start, m->end - m->start, fmt::format("?<{}>", to));
    return out;
}

}  // namespace extract_custom_columns

namespace {

constexpr const char* kHandleGlyph = "\uEAE2";
constexpr const char* kCopyGlyph = "\uE1CA";
constexpr const char* kGenerateGlyph = "\uE6B6";
constexpr const char* kPatternHint =
    "Use named capture groups like to following to create columns: ^(?<date>.*)\\t(?<level>.*)\\t(?<msg>.*)$";
constexpr float kGap = 7.0f;
constexpr float kMaxListHeight = 300.0f;
constexpr float kNameFieldWidth = 200.0f;
constexpr size_t kMaxSampleShown = 256;  // bytes of a sample value drawn beside its column
constexpr size_t kMaxLayoutCache = 64;
// The pattern field grows with the wrapped pattern up to this many lines, then scrolls.
constexpr size_t kMaxPatternRows = 8;
constexpr size_t kMaxRowIds = 1024;
// The word beside "Apply" about a pattern that does not read the sample (light, dark theme), in
// the colours of the generation's failure.
constexpr ImU32 kWarningText[] = {IM_COL32(176, 78, 0, 255), IM_COL32(235, 140, 52, 255)};
// The engine's reason beside "Apply", without its own prefix, at most this long.
constexpr std::string_view kParseError = "regex parse error: ";
// Why "Apply" waits.
constexpr std::string_view kReading = "Reading the sample line\u2026";
constexpr std::string_view kGiveName = "Give the set a name.";
constexpr std::string_view kWritePattern = "Write a pattern with named groups, or generate one.";
constexpr size_t kMaxReasonBytes = 160;

void gap() { ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, kGap - ImGui::GetStyle().ItemSpacing.y))); }

void heading(const char* text) {
    ImGui::PushFont(style::font(style::TextStyle::Heading));
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
}

ImU32 to_u32(Color32 c) { return IM_COL32(c.r, c.g, c.b, c.a); }

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The state a name field's edit callback works on.
struct RenameCall {
    ExtractCustomColumnsView* view;
    size_t index;
    AppCtx* ctx;
    bool renamed = false;
};

int on_name_edit(ImGuiInputTextCallbackData* data) {
    auto* call = static_cast<RenameCall*>(data->UserData);
    const std::string wanted(data->Buf, size_t(data->BufTextLen));
    const std::string old = call->view->config.column_data[call->index].name;
    if (!call->view->rename_column(call->index, wanted, *call->ctx, call->renamed)) {
        // The field shows the old name again.
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, old.data(), old.data() + old.size());
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------- state

ExtractCustomColumnsView::ExtractCustomColumnsView()
    : config(empty_config()), hidden_columns(constants::hidden_columns()) {}

CustomColumnConfig ExtractCustomColumnsView::empty_config() {
    CustomColumnConfig c;
    c.column_data = extract_custom_columns::init_column_data(true);
    c.extraction_type = ExtractionType::Regex;
    c.version = 1;
    return c;
}

void ExtractCustomColumnsView::open_on_line(std::string content) {
    open = true;
    config = empty_config();
    regex.reset();
    edit_id.reset();
    if (reader_) reader_->cancel();
    // The reserved names found in an earlier set would block "Apply" of this one.
    reserved_names_used = false;
    generate_error.reset();
    note_compiled({}, std::nullopt);
    sample_unread_ = false;
    focus_name_field = true;
    log_line = std::move(content);
    if (regex_helper::is_json(log_line)) suggest_json_fields();
}

void ExtractCustomColumnsView::open_on_set(std::string id, CustomColumnConfig set) {
    extract_custom_columns::upgrade_version_0(set);
    config = std::move(set);
    edit_id = std::move(id);
    open = true;
    if (reader_) reader_->cancel();
    // The stored pattern, compiled: "Apply" and later renames work from it, not from whatever
    // pattern was edited before.
    regex.reset();
    reserved_names_used = false;
    generate_error.reset();
    sample_unread_ = false;
    note_compiled(config.regex, std::nullopt);
    if (config.extraction_type == ExtractionType::Regex) {
        if (Result<Regex> re = Regex::compile(config.regex)) {
            regex = std::move(*re);
            for (const std::string& n : regex->group_names())
                if (extract_custom_columns::is_reserved_name(n)) reserved_names_used = true;
        } else {
            note_compiled(config.regex, re.error().message);
        }
    }
}

void ExtractCustomColumnsView::note_compiled(const std::string& pattern, const std::optional<std::string>& error) {
    compiled_for_ = pattern;
    compile_error_ = error;
}

void ExtractCustomColumnsView::request_read(bool generate) {
    if (!reader_) reader_ = std::make_unique<SampleReader>(wake);
    // The reader answers only its latest request: the answer taken is for this pattern.
    requested_pattern_ = generate ? std::string() : config.regex;
    reader_->request({generate, log_line, requested_pattern_});
}

bool ExtractCustomColumnsView::busy() const { return reader_ && reader_->busy(); }

bool ExtractCustomColumnsView::settle(std::chrono::milliseconds timeout) {
    if (reader_) reader_->wait(timeout);
    process(EditorOutcome{});
    return !busy();
}

void ExtractCustomColumnsView::take_ready_answer() {
    if (reader_)
        if (std::optional<SampleReader::Answer> a = reader_->take()) take_answer(std::move(*a));
}

std::optional<CustomColumnConfig> ExtractCustomColumnsView::process(EditorOutcome o) {
    focus_name_field = false;
    // What a reading handed over since this frame was drawn found (the wake it sent brings the
    // frame that shows it); a request made below replaces it.
    take_ready_answer();
    if (o.line_changed) generate_error.reset();
    bool generating = false;
    if (o.generate_requested) {
        if (regex_helper::is_json(log_line)) {
            suggest_json_fields();
            generate_error.reset();
            if (!config.json_fields || config.json_fields->empty())
                generate_error = "No columns were proposed: the JSON line has no fields.";
        } else {
            request_read(true);
            generating = true;
        }
    }
    if (o.line_changed && regex_helper::is_json(log_line)) {
        if (reader_) reader_->cancel();
        suggest_json_fields();
    } else if ((o.line_changed || o.pattern_changed) && !generating) {
        // The generation under way reads the new line itself.
        request_read(false);
    } else if (o.renamed && !generating) {
        // A rename has already moved its column to the new name; extracting again would reset the
        // other columns, and with a sample line the set does not match, drop them all. Only the
        // reserved-name mark follows the renamed groups (renaming a group Pod clears it). The
        // pattern was compiled before; its names changed only.
        Result<Regex> re = Regex::compile(config.regex);
        note_compiled(config.regex, re ? std::nullopt : std::optional<std::string>(re.error().message));
        regex = re ? std::optional<Regex>(std::move(*re)) : std::nullopt;
        if (regex) {
            const std::vector<std::string>& names = regex->group_names();
            reserved_names_used = std::any_of(names.begin(), names.end(), extract_custom_columns::is_reserved_name);
        }
    }
    if (o.close_requested) open = false;
    return std::move(o.set_to_apply);
}

void ExtractCustomColumnsView::take_answer(SampleReader::Answer a) {
    if (a.generate) {
        if (!a.generated || !*a.generated) {
            generate_error = fmt::format("No pattern was generated: {}",
                                         a.generated ? a.generated->error().message : std::string("no answer"));
            return;
        }
        generate_error.reset();
        const regex_helper::GeneratedRegex& g = **a.generated;
        config.extraction_type = ExtractionType::Regex;
        config.json_fields.reset();
        config.regex = g.regex.as_str();
        regex = g.regex;
        note_compiled(config.regex, std::nullopt);
        sample_unread_ = !a.matched;
        take_columns(a.matched ? &a.groups : nullptr);
        for (CustomColumnData& c : config.column_data) {
            if (c.ty.kind == LogColumn::Kind::Content) c.visible = false;
            // Any line can put text into the tail: a line of another shape from some token on, and
            // one the pattern does not read at all, whole.
            if (c.ty.is_custom() && c.ty.name == "Message") {
                c.is_default = true;
                c.visible = true;
            }
        }
        for (const regex_helper::RegexInfo& info : g.infos) {
            for (CustomColumnData& c : config.column_data) {
                if (!c.ty.is_custom() || c.ty.name != info.name) continue;
                c.visible = true;
                if (info.facet) c.facet = true;
            }
        }
        return;
    }
    regex = std::move(a.regex);
    note_compiled(requested_pattern_, regex ? std::nullopt : std::optional<std::string>(a.error));
    sample_unread_ = regex && !a.matched;
    if (regex) {
        take_columns(a.matched ? &a.groups : nullptr);
        place_written_columns();
    } else {
        // The list stays as it was, but no value of an earlier pattern is shown as if this one
        // had read it.
        for (CustomColumnData& c : config.column_data) c.sample_value.clear();
    }
}

// A written set's columns stand where a generated set's do, right after the standard columns and
// so in view, whatever the width of the tab's lines. When the pattern reads a line from its start
// and its last group takes the rest of it, that group is the set's default column (it also takes,
// whole, a line the pattern does not read) and Content is hidden, as in a generated set; otherwise
// Content shows the text, after the set's columns, as the widest.
void ExtractCustomColumnsView::place_written_columns() {
    std::vector<CustomColumnData>& cols = config.column_data;
    const std::optional<std::string> rest = extract_custom_columns::rest_of_line_column(config.regex);
    bool has_default = false;
    for (CustomColumnData& c : cols) {
        if (!c.ty.is_custom()) continue;
        c.is_default = rest && c.ty.name == *rest;
        if (c.is_default) c.visible = true;
        has_default = has_default || c.is_default;
    }
    const auto content = std::find_if(cols.begin(), cols.end(),
                                      [](const CustomColumnData& c) { return c.ty.kind == LogColumn::Kind::Content; });
    if (content == cols.end()) return;
    if (has_default) {
        content->visible = false;
    } else {
        std::rotate(content, content + 1, cols.end());
    }
}

void ExtractCustomColumnsView::extract_columns() {
    if (!regex) return;
    const std::vector<std::optional<std::string_view>> caps = regex->captures(SampleReader::piece(log_line));
    std::vector<std::optional<std::string>> groups;
    for (size_t i = 1; i < caps.size(); ++i)
        groups.push_back(caps[i] ? std::optional<std::string>(std::string(*caps[i])) : std::nullopt);
    take_columns(caps.empty() ? nullptr : &groups);
}

void ExtractCustomColumnsView::take_columns(const std::vector<std::optional<std::string>>* groups) {
    std::map<std::string, CustomColumnData> remembered;
    for (CustomColumnData& c : config.column_data)
        if (c.ty.is_custom()) remembered.insert_or_assign(c.ty.name, std::move(c));
    config.column_data = extract_custom_columns::init_column_data(false);

    const std::vector<std::string>& names = regex->group_names();
    reserved_names_used = std::any_of(names.begin(), names.end(), extract_custom_columns::is_reserved_name);

    if (groups == nullptr) return;
    for (size_t i = 0; i < names.size() && i < groups->size(); ++i) {
        const std::string& name = names[i];
        const std::optional<std::string>& value = (*groups)[i];
        if (name.empty() || !value) continue;
        if (auto it = remembered.find(name); it != remembered.end()) {
            // Its choices stay; its value is what this pattern read.
            it->second.sample_value = *value;
            config.column_data.push_back(std::move(it->second));
            remembered.erase(it);
            continue;
        }
        CustomColumnData c;
        c.ty = LogColumn::Custom(name);
        c.visible = true;
        c.is_default = false;
        c.name = name;
        c.sample_value = *value;
        config.column_data.push_back(std::move(c));
    }
}

void ExtractCustomColumnsView::suggest_json_fields() {
    regex_helper::KeyValues pairs = regex_helper::json_columns(log_line);
    config.extraction_type = ExtractionType::Json;
    config.regex.clear();
    regex.reset();
    // Nothing of an earlier pattern is left, so neither are its reserved names: left set, they
    // would keep "Apply" disabled with no label to say why (the label belongs to the pattern).
    reserved_names_used = false;
    std::vector<std::string> fields;
    fields.reserve(pairs.size());
    // Content shows the lines that are no JSON object, and the fields not listed: it stays shown,
    // after the fields, as the widest column.
    config.column_data = extract_custom_columns::init_column_data(true);
    for (auto& [path, value] : pairs) {
        fields.push_back(path);
        CustomColumnData c;
        c.name = regex_helper::capitalize_first(path);
        c.ty = LogColumn::Custom(path);
        c.sample_value = std::move(value);
        c.visible = true;
        c.is_default = false;
        c.facet = false;
        config.column_data.push_back(std::move(c));
    }
    std::stable_partition(config.column_data.begin(), config.column_data.end(),
                          [](const CustomColumnData& c) { return c.ty.kind != LogColumn::Kind::Content; });
    config.json_fields = std::move(fields);
}

bool ExtractCustomColumnsView::rename_column(size_t index, const std::string& new_name, AppCtx& ctx, bool& renamed) {
    if (index >= config.column_data.size()) return false;
    CustomColumnData& column = config.column_data[index];
    for (size_t i = 0; i < config.column_data.size(); ++i) {
        if (i != index && same_name_ignoring_case(config.column_data[i].name, new_name)) {
            ctx.toasts.info(fmt::format("Column with name {} already exists", new_name));
            return false;
        }
    }
    if (config.extraction_type == ExtractionType::Json) {
        column.name = new_name;
        return true;
    }
    if (!std::all_of(new_name.begin(), new_name.end(), extract_custom_columns::is_allowed_column_char)) {
        ctx.toasts.info("Only alphanummeric values are valid.");
        return false;
    }
    if (!column.ty.is_custom()) return true;  // a standard column keeps its name in a regex set
    std::optional<std::string> rewritten = extract_custom_columns::rename_group(config.regex, column.ty.name, new_name);
    if (!rewritten) return false;
    // Pod and Container are filled by the pipeline, not by a group: unless the pattern names a
    // group so, their column is a standard one, and a new kind would leave it empty in the table.
    if (*rewritten == config.regex && extract_custom_columns::is_reserved_name(column.ty.name)) return true;
    config.regex = std::move(*rewritten);
    LogColumn renamed_ty = LogColumn::Custom(new_name);
    if (auto it = row_ids_.find(column.ty); it != row_ids_.end()) row_ids_[renamed_ty] = it->second;
    if (focused_column == column.ty.name) focused_column = new_name;
    column.ty = std::move(renamed_ty);
    column.name = new_name;
    renamed = true;
    return true;
}

std::optional<std::string> ExtractCustomColumnsView::apply_blocked_reason() const {
    if (busy()) return std::string(kReading);
    std::optional<std::string> set = set_problem();
    if (!config.name.empty()) return set;
    // A missing name does not hide what is wrong with the set itself: both are said. (A set not
    // yet written, or still being read, is not wrong.)
    if (set && *set != kReading && *set != kWritePattern) return fmt::format("{} {}", kGiveName, *set);
    return std::string(kGiveName);
}

std::optional<std::string> ExtractCustomColumnsView::set_problem() const {
    if (reserved_names_used) return "A group takes a reserved name.";
    if (config.extraction_type == ExtractionType::Json) {
        if (!config.json_fields || config.json_fields->empty()) return "The JSON line has no fields.";
        return std::nullopt;
    }
    if (config.regex.empty()) return std::string(kWritePattern);
    // The tab compiles the pattern of the set it applies: one that does not compile is not handed
    // over. The set always shows a column with the text no other column holds (Content when the
    // pattern has no default column), so a pattern the user wrote needs no mark of its own. A text
    // just typed, or whose answer is in but not yet taken, is being read, not broken.
    if (!regex || regex->as_str() != config.regex) {
        if (compile_error_ && compiled_for_ == config.regex) {
            std::string_view why = *compile_error_;
            if (why.starts_with(kParseError)) why.remove_prefix(kParseError.size());
            why = why.substr(0, utf8::boundary_at_or_before(why, kMaxReasonBytes));
            return fmt::format("The pattern does not compile: {}", why);
        }
        return std::string(kReading);
    }
    const std::vector<std::string>& names = regex->group_names();
    if (std::all_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); }))
        return "The pattern names no groups: write (?<Name>...) for each column.";
    return std::nullopt;
}

bool ExtractCustomColumnsView::apply_enabled() const { return !apply_blocked_reason(); }

std::optional<std::string> ExtractCustomColumnsView::apply_note() const {
    if (config.extraction_type != ExtractionType::Regex || !sample_unread_ || apply_blocked_reason())
        return std::nullopt;
    return "The pattern does not read the sample line: it gives no columns for it.";
}

CustomColumnConfig ExtractCustomColumnsView::apply(AppCtx& ctx) {
    // Stored as the tab shows it.
    extract_custom_columns::keep_text_shown(config);
    if (ctx.config) {
        if (!ctx.config->custom_column_config) ctx.config->custom_column_config.emplace();
        const std::string key = edit_id ? *edit_id : Uuid::new_v4().to_string();
        ctx.config->custom_column_config->insert_or_assign(key, config);
    }
    return config;
}

uint64_t ExtractCustomColumnsView::row_id(const LogColumn& ty) {
    if (row_ids_.size() > kMaxRowIds) {
        std::unordered_map<LogColumn, uint64_t> kept;
        for (const CustomColumnData& c : config.column_data)
            if (auto it = row_ids_.find(c.ty); it != row_ids_.end()) kept.insert(*it);
        row_ids_ = std::move(kept);
    }
    auto [it, added] = row_ids_.try_emplace(ty, next_row_id_);
    if (added) ++next_row_id_;
    return it->second;
}

// ---------------------------------------------------------------------------------- drawing

std::optional<util::Area> ExtractCustomColumnsView::rect(std::string_view control) const {
    if (auto it = rects_.find(control); it != rects_.end()) return it->second;
    return std::nullopt;
}

void ExtractCustomColumnsView::mark(std::string name) {
    rects_.insert_or_assign(std::move(name), util::Area{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

EditorOutcome ExtractCustomColumnsView::show(AppCtx& ctx) {
    EditorOutcome out;
    rects_.clear();
    if (!open) return out;
    // The answer that woke this frame is drawn in it: taken only after drawing, it would wait for
    // the next input, since a frame that looks like the last one brings no other.
    take_ready_answer();
    const util::WindowPlacement place = util::get_wnd_center_pos(ImVec2(800.0f, 400.0f));
    ImGui::SetNextWindowPos(place.pos, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(place.size, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(800.0f, 400.0f), ImVec2(FLT_MAX, FLT_MAX));
    const bool visible = util::begin_window(window_id.c_str(), &open, ImGuiWindowFlags_NoSavedSettings);
    if (!visible) {
        ImGui::End();
        return out;
    }

    heading("Name:");
    if (focus_name_field) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputTextWithHint("##custom_colset_name", "The name of the column set", &config.name);
    style_paint::text_cursor();
    mark("name");
    gap();

    const float four_rows = ImGui::GetTextLineHeight() * 4.0f + ImGui::GetStyle().FramePadding.y * 2.0f;
    if (!edit_id) {
        heading("Log line:");
        if (ImGui::InputTextMultiline("##log_line", &log_line, ImVec2(-FLT_MIN, four_rows))) out.line_changed = true;
        style_paint::text_cursor();
        mark("log_line");
        gap();
    }

    if (config.extraction_type == ExtractionType::Regex) {
        heading("Regex:");
        const float width = std::max(ImGui::GetContentRegionAvail().x - 48.0f, 20.0f);
        // A stored set's pattern cannot be changed, but stays readable: read-only, not disabled.
        if (pattern_field(width, four_rows)) out.pattern_changed = true;
        mark("pattern");
        ImGui::SameLine();
        ImGui::BeginGroup();
        if (util::icon_button(kCopyGlyph, "copy_regex", "Copy to clipboard")) {
            ImGui::SetClipboardText(config.regex.c_str());
            ctx.toasts.info("Regex copied to clipboard");
        }
        mark("copy");
        ImGui::BeginDisabled(edit_id.has_value());
        if (util::icon_button(kGenerateGlyph, "generate_regex", "Generate regex")) out.generate_requested = true;
        mark("generate");
        ImGui::EndDisabled();
        ImGui::EndGroup();
        if (reserved_names_used) {
            std::string names;
            for (std::string_view n : extract_custom_columns::RESERVED_COLUMN_NAMES) {
                if (!names.empty()) names += ", ";
                names += n;
            }
            ImGui::TextUnformatted(fmt::format("The columns {} are reserved and cannot be used.", names).c_str());
        }

        gap();
    }

    if (generate_error) {
        ImGui::PushStyleColor(ImGuiCol_Text, style::is_dark() ? IM_COL32(235, 140, 52, 255) : IM_COL32(176, 78, 0, 255));
        ImGui::TextWrapped("%s", generate_error->c_str());
        ImGui::PopStyleColor();
        mark("generate_error");
        gap();
    }

    heading("Columns:");
    ImGui::TextWrapped("%s",
                       "Facets are attributes of your data that consist of a limited number of unique values, e.g. "
                       "the log-level.");
    const float apply_row = ImGui::GetFrameHeightWithSpacing() + kGap;
    const float list_height =
        std::max(std::min(kMaxListHeight, ImGui::GetContentRegionAvail().y - apply_row), ImGui::GetFrameHeight());
    draw_columns(ctx, out, list_height);
    gap();

    const std::optional<std::string> blocked = apply_blocked_reason();
    ImGui::BeginDisabled(blocked.has_value());
    if (ImGui::Button("Apply")) {
        out.set_to_apply = apply(ctx);
        out.close_requested = true;
    }
    mark("apply");
    ImGui::EndDisabled();
    if (blocked) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", blocked->c_str());
        mark("apply_reason");
    } else if (const std::optional<std::string> note = apply_note()) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, kWarningText[style::is_dark() ? 1 : 0]);
        ImGui::TextUnformatted(note->c_str());
        ImGui::PopStyleColor();
        mark("apply_note");
    }
    ImGui::End();
    return out;
}

void ExtractCustomColumnsView::draw_columns(AppCtx& ctx, EditorOutcome& out, float height) {
    if (!ImGui::BeginChild("custom_col_scroll", ImVec2(0.0f, height))) {
        ImGui::EndChild();
        return;
    }
    std::vector<dnd::Entry> entries;
    entries.reserve(config.column_data.size());
    std::unordered_map<uint64_t, uint64_t> repeats;
    for (const CustomColumnData& c : config.column_data) {
        uint64_t id = row_id(c.ty);
        // A group named Pod or Container stands beside the standard column of that kind; rows
        // sharing an id would share their name field, and a keystroke would rename both.
        if (const uint64_t n = repeats[id]++; n > 0) id |= n << 48;
        entries.push_back({id, !hidden_columns.contains(c.ty)});
    }

    // The column that holds what no other column does is shown whatever its flag (the tab applies
    // the set so): its checkbox says so and cannot be cleared.
    const std::optional<size_t> text_column = extract_custom_columns::text_column(config);
    const std::optional<dnd::Move> move = dnd::list("custom_col_dnd", entries, [&](size_t i, dnd::Row& row) {
        CustomColumnData& c = config.column_data[i];
        const std::string row_key = fmt::format("row{}/", i);
        row.handle(kHandleGlyph);
        if (!row.preview()) mark(row_key + "handle");
        ImGui::SameLine();
        if (row.preview()) {
            bool facet = c.facet.value_or(false);
            bool visible = c.visible || text_column == i;
            ImGui::Checkbox("Facet", &facet);
            ImGui::SameLine();
            ImGui::Checkbox("Visible", &visible);
            ImGui::SameLine();
            ImGui::TextUnformatted(c.name.c_str());
            return;
        }
        if (!c.facet) c.facet = false;
        ImGui::Checkbox("Facet", &*c.facet);
        mark(row_key + "facet");
        ImGui::SameLine();
        if (text_column == i) {
            bool shown = true;
            ImGui::BeginDisabled();
            ImGui::Checkbox("Visible", &shown);
            ImGui::EndDisabled();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("Always shown: it holds the text that no other column holds");
        } else {
            ImGui::Checkbox("Visible", &c.visible);
        }
        mark(row_key + "visible");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(kNameFieldWidth);
        std::string name = c.name;
        RenameCall call{this, i, &ctx};
        ImGui::InputText("##column_name", &name, ImGuiInputTextFlags_CallbackEdit, on_name_edit, &call);
        style_paint::text_cursor();
        mark(row_key + "name");
        if (call.renamed) out.renamed = true;
        if (ImGui::IsItemActive()) {
            const CustomColumnData& now = config.column_data[i];
            focused_column = now.ty.is_custom() ? now.ty.name : std::string();
        }
        if (ImGui::IsItemDeactivated()) focused_column.clear();
        ImGui::SameLine();
        const std::string_view sample = config.column_data[i].sample_value;
        const std::string_view shown = sample.substr(0, utf8::boundary_at_or_before(sample, kMaxSampleShown));
        ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    });
    if (move) dnd::apply_move(config.column_data, *move);
    ImGui::EndChild();
}

const std::vector<ExtractCustomColumnsView::ColouredRun>& ExtractCustomColumnsView::coloured_runs(
    const std::string& text) {
    const bool dark = style::is_dark();
    const std::string key = fmt::format("{}-{}-{}", text, focused_column, dark);
    if (auto it = layout_cache_.find(key); it != layout_cache_.end()) return it->second;
    // Every edit and every focus change makes a new key; the cache only saves the scans of a
    // pattern that stays as it is.
    if (layout_cache_.size() >= kMaxLayoutCache) layout_cache_.clear();

    const ImU32 plain = dark ? IM_COL32(96, 96, 96, 255) : IM_COL32(160, 160, 160, 255);
    const ImU32 group = to_u32(style::current().visuals.widgets.active.fg_stroke.color);
    const ImU32 focus = dark ? IM_COL32(70, 141, 198, 255) : IM_COL32(0, 71, 128, 255);
    std::vector<ColouredRun> runs;
    for (const auto& r : extract_custom_columns::pattern_runs(text, focused_column)) {
        const ImU32 color = r.kind == extract_custom_columns::PatternRun::Kind::Plain   ? plain
                            : r.kind == extract_custom_columns::PatternRun::Kind::Group ? group
                                                                                        : focus;
        runs.push_back({r.start, r.end, color});
    }
    return layout_cache_.emplace(key, std::move(runs)).first->second;
}

namespace {

// What the pattern field's edit callback needs to wrap the text again.
struct PatternWrap {
    float width;
    ImFont* font;
    float size;
};

std::vector<extract_custom_columns::WrappedLine> wrap_for_field(std::string_view text, const PatternWrap& w) {
    return extract_custom_columns::wrap_lines(text, w.width, [&](char32_t c) {
        return w.font->GetCharAdvance(ImWchar(c <= 0xFFFF ? c : 0xFFFD)) * (w.size / w.font->FontSize);
    });
}

std::string without_line_feeds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '\n') out += c;
    return out;
}

// On every edit: the pattern is one line, so the line feeds go (those of the wrapping, and any
// typed or pasted) and the text is wrapped again, the cursor kept beside the character it was at.
int on_pattern_edit(ImGuiInputTextCallbackData* data) {
    const auto* wrap = static_cast<const PatternWrap*>(data->UserData);
    const std::string_view held(data->Buf, size_t(data->BufTextLen));
    const std::string pattern = without_line_feeds(held);
    size_t cursor = 0;  // bytes of the pattern before the cursor
    for (size_t i = 0; i < size_t(data->CursorPos) && i < held.size(); ++i)
        if (held[i] != '\n') ++cursor;
    const std::string shown = extract_custom_columns::wrapped_text(pattern, wrap_for_field(pattern, *wrap));
    if (shown == held) return 0;
    // The cursor goes after the same character; at a line's end, to the start of the next line.
    size_t at = 0;
    for (size_t seen = 0; at < shown.size(); ++at) {
        if (shown[at] == '\n') continue;
        if (seen == cursor) break;
        ++seen;
    }
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown.data(), shown.data() + shown.size());
    data->CursorPos = data->SelectionStart = data->SelectionEnd = int(at);
    // The undo records name places in the text as it was before the wrapping moved them.
    ImStb::StbUndoState& undo = GImGui->InputTextState.Stb.undostate;
    undo.undo_point = 0;
    undo.undo_char_point = 0;
    undo.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
    undo.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
    return 0;
}

}  // namespace

// The multi-line pattern field in the monospace font. The pattern is wrapped at the field's width
// (the field holds it with line feeds at the wrap points, which never reach the pattern) and
// drawn coloured over the field in every state: groups, and the group of the focused column,
// stand out; the field's own text is hidden under the colours, its cursor drawn over them. A
// stored set's pattern is read-only: it can be read, scrolled and selected.
bool ExtractCustomColumnsView::pattern_field(float width, float min_height) {
    ImGui::PushFont(style::font(style::TextStyle::Monospace));
    const ImGuiStyle& st = ImGui::GetStyle();
    const ImGuiID id = ImGui::GetID("##pattern");
    const bool editing = ImGui::GetActiveID() == id;
    const bool read_only = edit_id.has_value();
    // Room for the scroll bar, so that a line does not change its wrapping when one appears.
    PatternWrap wrap{std::max(width - st.FramePadding.x * 2.0f - st.ScrollbarSize, 8.0f), ImGui::GetFont(),
                     ImGui::GetFontSize()};
    // Wrapped again only when the pattern or the width changed, not every frame.
    if (!editing && (config.regex != wrapped_pattern_ || wrap.width != wrapped_width_)) {
        pattern_shown_ = extract_custom_columns::wrapped_text(config.regex, wrap_for_field(config.regex, wrap));
        wrapped_pattern_ = config.regex;
        wrapped_width_ = wrap.width;
    }
    const size_t rows = size_t(std::count(pattern_shown_.begin(), pattern_shown_.end(), '\n')) + 1;
    const float height = std::max(min_height, float(std::min<size_t>(rows, kMaxPatternRows)) * ImGui::GetFontSize() +
                                                  st.FramePadding.y * 2.0f);

    // The field's selection fill, on which the selected part of the coloured text must read.
    const Color32 selection_fill = util::color_of(ImGui::GetStyleColorVec4(ImGuiCol_TextSelectedBg));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_NoHorizontalScroll;
    flags |= read_only ? ImGuiInputTextFlags_ReadOnly : ImGuiInputTextFlags_CallbackEdit;
    const bool edited = ImGui::InputTextMultiline("##pattern", &pattern_shown_, ImVec2(width, height), flags,
                                                  read_only ? nullptr : on_pattern_edit, &wrap);
    // Bytes of the field's text, line feeds of the wrapping included.
    const std::optional<std::pair<size_t, size_t>> selection = style_paint::field_selection(ImGui::GetItemID());
    style_paint::text_cursor();
    ImGui::PopStyleColor();
    bool changed = false;
    if (edited && !read_only) {
        std::string pattern = without_line_feeds(pattern_shown_);
        if (pattern != config.regex) {
            config.regex = std::move(pattern);
            changed = true;
        }
    }

    // The field's text lives in a child window of its own (absent when the field was clipped).
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    ImGuiWindow* child = parent->DC.ChildWindows.empty() ? nullptr : parent->DC.ChildWindows.back();
    if (child != nullptr && std::string_view(child->Name).find("/##pattern_") == std::string_view::npos) child = nullptr;
    if (child != nullptr) {
        ImFont* font = ImGui::GetFont();
        const float size = ImGui::GetFontSize();
        // Where the field starts its text, with the scroll it took this frame to follow the cursor.
        const ImVec2 origin(child->Pos.x + child->WindowPadding.x - child->Scroll.x + st.FramePadding.x,
                            child->Pos.y + child->WindowPadding.y - child->Scroll.y + st.FramePadding.y);
        ImDrawList* dl = child->DrawList;
        dl->PushClipRect(child->InnerClipRect.Min, child->InnerClipRect.Max, true);
        auto width_of = [&](std::string_view t) {
            return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
        };
        const std::string_view shown = pattern_shown_;
        if (shown.empty()) {
            dl->AddText(font, size, origin, ImGui::GetColorU32(ImGuiCol_TextDisabled), kPatternHint, nullptr, wrap.width);
        } else {
            // Line by line; a line's first byte in the pattern is its first byte in the field less
            // the line feeds before it.
            const std::string pattern = without_line_feeds(shown);
            const std::vector<ColouredRun>& runs = coloured_runs(pattern);
            size_t line_start = 0;
            for (size_t line = 0; line_start <= shown.size(); ++line) {
                size_t line_end = shown.find('\n', line_start);
                if (line_end == std::string_view::npos) line_end = shown.size();
                const float y = origin.y + float(line) * size;
                if (y > child->InnerClipRect.Max.y) break;
                const size_t first = line_start - line;  // in the pattern
                const size_t last = line_end - line;
                if (y + size >= child->InnerClipRect.Min.y) {
                    for (const ColouredRun& r : runs) {
                        const size_t b = std::max(r.start, first);
                        const size_t e = std::min(r.end, last);
                        if (b >= e) continue;
                        // In pieces at the selection's ends (shown bytes are pattern bytes plus
                        // the line feeds before them); selected text must read on the fill.
                        for (size_t pb = b; pb < e;) {
                            size_t pe = e;
                            bool selected = false;
                            if (selection) {
                                const size_t s0 = selection->first, s1 = selection->second;
                                for (const size_t edge : {s0, s1})
                                    if (edge > pb + line && edge < pe + line) pe = edge - line;
                                selected = pb + line >= s0 && pb + line < s1;
                            }
                            const std::string_view piece(pattern.data() + pb, pe - pb);
                            const float x = origin.x + width_of(std::string_view(pattern.data() + first, pb - first));
                            const ImU32 colour = selected ? util::im(util::readable_on(util::color_of(r.color), selection_fill))
                                                          : r.color;
                            dl->AddText(font, size, ImVec2(x, y), colour, piece.data(), piece.data() + piece.size());
                            pb = pe;
                        }
                    }
                }
                line_start = line_end + 1;
            }
        }
        dl->PopClipRect();
    }
    ImGui::PopFont();
    return changed;
}

}  // namespace corvane
