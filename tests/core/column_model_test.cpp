/*
 * Tests of the column model: how LogColumn kinds compare and hash, the default column list and its
 * flags, and ColumnDef conversions into saved metadata and CustomColumnData. They also cover the
 * migration of version-0 column sets, the rule that keeps a set's text column shown, and separator
 * strings. Last comes the conversion between a SavedSearch and a live Search, including while
 * another thread edits it. Most checks run over small case tables, each traced through one call.
 */
#include "core/model/column_model.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <unordered_set>

#include "core/model/column_set.hpp"
#include "core/model/constants.hpp"
#include "core/model/search.hpp"
#include "core/model/separator.hpp"

using namespace corvane;

namespace {

// Builds a saved search with a fresh random id and a star icon; the pattern must compile, since
// the compile result is dereferenced.
SavedSearch saved(std::string name, std::string pattern, Color32 color, bool def = true) {
    return {Uuid::new_v4(), std::move(name), *Regex::compile(pattern), color, U'★', def};
}

}  // namespace

TEST(LogColumn, EqualityAndHashTellCustomNamesApartByCase) {
    // Custom names compare by exact case, and a Custom named Pod equals the kind of the built-in
    // Pod column. A Custom named Content is not the Content kind.
    EXPECT_NE(LogColumn::Custom("pod"), LogColumn::Custom("Pod"));
    EXPECT_EQ(LogColumn::Custom("Pod"), ColumnDef::pod().kind);
    EXPECT_NE(LogColumn::Custom("Content"), LogColumn::Content());
    // A stale name on a plain kind must not make two equal kinds differ or hash apart.
    LogColumn a{LogColumn::Kind::Line, "left over"};
    EXPECT_EQ(a, LogColumn::Line());
    EXPECT_EQ(std::hash<LogColumn>{}(a), std::hash<LogColumn>{}(LogColumn::Line()));

    // Four entries, two of them equal Custom("Pod"), leave three distinct kinds.
    std::unordered_set<LogColumn> set{LogColumn::Custom("Pod"), LogColumn::Custom("pod"), LogColumn::Line(),
                                      LogColumn::Custom("Pod")};
    EXPECT_EQ(set.size(), 3u);
}

TEST(Constants, DefaultColumnsInOrderWithTheirFlags) {
    struct Want {
        const char* name;
        LogColumn kind;
        bool visible;
        bool facet;
    };
    // For both arguments the list is the same seven columns in the same order, and only Content's
    // visibility follows content_visible. Only Pod and Container are facets, none is a default,
    // and all start with automatic width, no upper bound and no resizable setting.
    for (bool content_visible : {true, false}) {
        const std::vector<Want> want = {
            {"Actions", LogColumn::Actions(), true, false},
            {"Line", LogColumn::Line(), true, false},
            {"Matches", LogColumn::Matches(), true, false},
            {"Timestamp", LogColumn::Timestamp(), false, false},
            {"Pod", LogColumn::Custom("Pod"), false, true},
            {"Container", LogColumn::Custom("Container"), false, true},
            {"Content", LogColumn::Content(), content_visible, false},
        };
        auto cols = constants::default_columns(content_visible);
        ASSERT_EQ(cols.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(want[i].name);
            EXPECT_EQ(cols[i].name, want[i].name);
            EXPECT_EQ(cols[i].kind, want[i].kind);
            EXPECT_EQ(cols[i].visible, want[i].visible);
            EXPECT_EQ(cols[i].facet, want[i].facet);
            EXPECT_FALSE(cols[i].is_default);
            EXPECT_EQ(cols[i].width.initial, ColumnWidth::Initial::Auto);
            EXPECT_EQ(cols[i].width.max, std::numeric_limits<float>::infinity());
            EXPECT_FALSE(cols[i].width.resizable.has_value());
        }
    }
    // Content and Line have their own fixed size figures, and only Content clips.
    auto content = ColumnDef::content(true);
    EXPECT_EQ(content.width.size, 100.0f);
    EXPECT_EQ(content.width.min, 200.0f);
    EXPECT_TRUE(content.width.clip);
    EXPECT_EQ(ColumnDef::line(true).width.size, 20.0f);
    EXPECT_FALSE(ColumnDef::line(true).width.clip);

    auto hidden = constants::hidden_columns();
    EXPECT_EQ(hidden, std::unordered_set<LogColumn>{LogColumn::Actions()});
}

TEST(ColumnDef, NewTakesFlagsInVisibleDefaultFacetOrder) {
    // new_ takes its three flags as visible, default, facet: each call sets one and checks that
    // the others stay off.
    auto c = ColumnDef::new_("x", LogColumn::Custom("x"), ColumnWidth::auto_(7), true, false, false);
    EXPECT_TRUE(c.visible);
    EXPECT_FALSE(c.is_default);
    EXPECT_FALSE(c.facet);
    c = ColumnDef::new_("x", LogColumn::Custom("x"), ColumnWidth::auto_(7), false, true, false);
    EXPECT_TRUE(c.is_default);
    EXPECT_FALSE(c.facet);
    c = ColumnDef::new_("x", LogColumn::Custom("x"), ColumnWidth::auto_(7), false, false, true);
    EXPECT_TRUE(c.facet);
    EXPECT_FALSE(c.is_default);

    // With visible and facet set and the default off, the only false in the saved form is the
    // default flag, so its brace order differs from new_'s arguments.
    auto s = SavedColumnMetadata::from(ColumnDef::new_("n", LogColumn::Timestamp(), {}, true, false, true));
    EXPECT_EQ(s, (SavedColumnMetadata{"n", LogColumn::Timestamp(), false, true, true}));
}

TEST(ColumnSet, ContainerBecomesAFacetEntry) {
    // The container column becomes an entry whose facet flag is an explicit true, not left unset,
    // and whose sample value starts empty.
    auto d = CustomColumnData::from(ColumnDef::container());
    EXPECT_EQ(d.ty, LogColumn::Custom("Container"));
    EXPECT_EQ(d.name, "Container");
    EXPECT_FALSE(d.visible);
    EXPECT_EQ(d.facet, std::optional<bool>(true));
    EXPECT_FALSE(d.is_default);
    EXPECT_TRUE(d.sample_value.empty());
}

TEST(ColumnSet, InitColumnDataMirrorsDefaultColumns) {
    for (bool content_visible : {true, false}) {
        // init_column_data mirrors default_columns entry for entry, wrapping each facet flag in an
        // optional; Content is last, so the last entry's visibility follows the argument.
        auto data = extract_custom_columns::init_column_data(content_visible);
        auto cols = constants::default_columns(content_visible);
        ASSERT_EQ(data.size(), cols.size());
        for (size_t i = 0; i < cols.size(); ++i) {
            EXPECT_EQ(data[i].ty, cols[i].kind);
            EXPECT_EQ(data[i].name, cols[i].name);
            EXPECT_EQ(data[i].visible, cols[i].visible);
            EXPECT_EQ(data[i].facet, std::optional<bool>(cols[i].facet));
            EXPECT_FALSE(data[i].is_default);
        }
        EXPECT_EQ(data.back().visible, content_visible);
    }
}

TEST(ColumnSet, UpgradeOfVersionZero) {
    // Builds a shown entry with its other fields empty or off.
    auto entry = [](LogColumn k, std::string name) {
        return CustomColumnData{std::move(k), true, {}, false, name, {}};
    };
    auto names = [](const CustomColumnConfig& c) {
        std::vector<std::string> out;
        for (auto& d : c.column_data) out.push_back(d.name);
        return out;
    };
    struct Case {
        const char* what;
        uint16_t version;
        std::vector<CustomColumnData> cols;
        bool changes;
        std::vector<std::string> want;
    };
    // upgrade_version_0 changes only a version-0 set without a Timestamp column: it adds
    // Timestamp, Pod and Container and sets the version to 1. In the old list they land between
    // Matches and Content; in a list without Matches they go to the end. A set that already has
    // Timestamp, or is version 1, stays as it was.
    const std::vector<Case> cases = {
        {"old list",
         0,
         {entry(LogColumn::Actions(), "Actions"), entry(LogColumn::Line(), "Line"),
          entry(LogColumn::Matches(), "Matches"), entry(LogColumn::Content(), "Content"),
          entry(LogColumn::Custom("Level"), "Level")},
         true,
         {"Actions", "Line", "Matches", "Timestamp", "Pod", "Container", "Content", "Level"}},
        {"has timestamp",
         0,
         {entry(LogColumn::Content(), "Content"), entry(LogColumn::Timestamp(), "When")},
         false,
         {"Content", "When"}},
        {"version 1", 1, {entry(LogColumn::Content(), "Content")}, false, {"Content"}},
        {"empty", 0, {}, true, {"Timestamp", "Pod", "Container"}},
        {"two columns",
         0,
         {entry(LogColumn::Line(), "Line"), entry(LogColumn::Content(), "Content")},
         true,
         {"Line", "Content", "Timestamp", "Pod", "Container"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CustomColumnConfig cfg{"set", "", {}, ExtractionType::Regex, c.version, c.cols};
        // The copy shows that a false return leaves every field untouched, version included.
        const auto before = cfg;
        EXPECT_EQ(extract_custom_columns::upgrade_version_0(cfg), c.changes);
        EXPECT_EQ(names(cfg), c.want);
        if (!c.changes) {
            EXPECT_EQ(cfg, before);
            continue;
        }
        EXPECT_EQ(cfg.version, 1);
        // Timestamp arrives hidden and not a facet; Pod and Container arrive hidden as facets.
        for (auto& d : cfg.column_data) {
            if (d.ty == LogColumn::Timestamp()) {
                EXPECT_FALSE(d.visible);
                EXPECT_EQ(d.facet, std::optional<bool>(false));
            }
            if (d.ty == LogColumn::Custom("Pod") || d.ty == LogColumn::Custom("Container")) {
                EXPECT_FALSE(d.visible);
                EXPECT_EQ(d.facet, std::optional<bool>(true));
            }
        }
    }
}

// The column that holds what no other column does is shown: a regex set's default column, else
// Content (always in a JSON set, which meets lines that are no JSON object), else a Content
// column added at the end.
TEST(ColumnSet, TheTextColumnStaysShown) {
    // Names the plain kinds Content or Line, the only non-custom kinds these cases use.
    auto col = [](LogColumn k, bool visible, bool is_default = false) {
        std::string name = k.is_custom() ? k.name : std::string(k.kind == LogColumn::Kind::Content ? "Content" : "Line");
        return CustomColumnData{std::move(k), visible, {}, is_default, std::move(name), {}};
    };
    struct Case {
        const char* what;
        ExtractionType type;
        std::vector<CustomColumnData> cols;
        std::optional<size_t> column;  // the text column before the change
        std::vector<bool> visible;     // after it
    };
    // A regex set's default column wins even over Content, so Msg at index 2 is shown. A regex set
    // without a default falls back to Content at index 1, and a JSON set always uses Content,
    // ignoring the default flag on msg. With neither, no index is found and a shown Content column
    // is appended, growing the list from one entry to two.
    const std::vector<Case> cases = {
        {"regex set, its default column hidden",
         ExtractionType::Regex,
         {col(LogColumn::Content(), false), col(LogColumn::Custom("Level"), false), col(LogColumn::Custom("Msg"), false, true)},
         2,
         {false, false, true}},
        {"regex set, its default column shown", ExtractionType::Regex,
         {col(LogColumn::Content(), false), col(LogColumn::Custom("Msg"), true, true)}, 1, {false, true}},
        {"regex set without a default column", ExtractionType::Regex,
         {col(LogColumn::Line(), true), col(LogColumn::Content(), false), col(LogColumn::Custom("A"), true)}, 1,
         {true, true, true}},
        {"JSON set, whatever its flags", ExtractionType::Json,
         {col(LogColumn::Custom("msg"), true, true), col(LogColumn::Content(), false)}, 1, {true, true}},
        {"neither a default column nor Content", ExtractionType::Regex, {col(LogColumn::Custom("A"), false)},
         std::nullopt, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CustomColumnConfig cfg{"set", "", {}, c.type, 1, c.cols};
        EXPECT_EQ(extract_custom_columns::text_column(cfg), c.column);
        const CustomColumnConfig before = cfg;
        const bool changed = extract_custom_columns::keep_text_shown(cfg);
        // keep_text_shown reports true exactly when it changed something.
        EXPECT_EQ(changed, cfg != before);
        std::vector<bool> visible;
        for (const auto& d : cfg.column_data) visible.push_back(d.visible);
        EXPECT_EQ(visible, c.visible);
        if (!c.column) {
            EXPECT_EQ(cfg.column_data.back().ty, LogColumn::Content());
        }
        EXPECT_FALSE(extract_custom_columns::keep_text_shown(cfg)) << "a second time changes nothing";
    }
}

TEST(Separator, NamesCharactersAndText) {
    const std::pair<SeparatorType, const char*> names[] = {{SeparatorType::Tab, "Tab"},
                                                           {SeparatorType::Space, "Space"},
                                                           {SeparatorType::Comma, "Comma"},
                                                           {SeparatorType::Pipe, "Pipe"},
                                                           {SeparatorType::Semicolon, "Semicolon"}};
    size_t i = 0;
    // kAllSeparatorTypes lists the five kinds in this order, each with its display name.
    for (auto [t, name] : names) {
        EXPECT_EQ(kAllSeparatorTypes[i++], t);
        EXPECT_EQ(display_name(t), name);
    }
    // as_string repeats the separator character count times, so a count of zero gives an empty
    // string; the default config, equal to a value-initialised one, gives four spaces.
    EXPECT_EQ((ColumnSeparatorConfig{SeparatorType::Tab, 2}).as_string(), "\t\t");
    EXPECT_EQ((ColumnSeparatorConfig{SeparatorType::Pipe, 1}).as_string(), "|");
    EXPECT_EQ((ColumnSeparatorConfig{SeparatorType::Semicolon, 3}).as_string(), ";;;");
    EXPECT_EQ((ColumnSeparatorConfig{SeparatorType::Comma, 0}).as_string(), "");
    EXPECT_EQ(ColumnSeparatorConfig::default_().as_string(), "    ");
    EXPECT_EQ(ColumnSeparatorConfig{}, ColumnSeparatorConfig::default_());
}

TEST(Search, SavedToLiveAndBackKeepsAllButIdAndDefault) {
    const SavedSearch s = saved("errors", "(?i)error", Color32::rgba(233, 64, 64, 255), true);
    auto live = Search::from(s);
    auto live2 = Search::from(s);
    // Each live search gets a fresh id, unlike the saved one and unlike another live copy; the
    // high nibble of byte 6 is the UUID version field, here 4.
    EXPECT_NE(live->id(), s.id);
    EXPECT_NE(live->id(), live2->id());
    EXPECT_EQ(live->id().bytes[6] >> 4, 4);
    EXPECT_EQ(live->name(), "errors");
    EXPECT_EQ(live->regex().as_str(), "(?i)error");
    EXPECT_TRUE(live->regex().is_match("an ERROR here"));
    EXPECT_EQ(live->icon(), U'★');
    EXPECT_EQ(live->color(), s.color);

    live->set_name("renamed");
    // Converting back yields yet another fresh id and clears the default flag, but keeps the
    // rename, pattern text, colour and icon; a null live search gives no result.
    auto back = SavedSearch::try_from(live);
    ASSERT_TRUE(back);
    EXPECT_NE(back->id, s.id);
    EXPECT_NE(back->id, live->id());
    EXPECT_FALSE(back->default_);
    EXPECT_EQ(back->name, "renamed");
    EXPECT_EQ(back->query.as_str(), s.query.as_str());
    EXPECT_EQ(back->color, s.color);
    EXPECT_EQ(back->icon, s.icon);

    EXPECT_FALSE(SavedSearch::try_from(nullptr));
}

TEST(Search, SavingWhileRenamedFromAnotherThread) {
    auto live = Search::from(saved("a", "x", Color32::rgb(1, 2, 3)));
    // One thread renames and recolours while the other keeps saving, and each saved name must be
    // one of the names ever written, never a mix. So try_from must read the name as a whole.
    std::thread t([&] {
        for (int i = 0; i < 2000; ++i) {
            live->set_name(i % 2 ? "odd" : "even");
            live->set_color(i % 2 ? Color32::rgb(1, 1, 1) : Color32::rgb(2, 2, 2));
        }
    });
    for (int i = 0; i < 2000; ++i) {
        auto s = SavedSearch::try_from(live);
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->name == "a" || s->name == "odd" || s->name == "even");
    }
    t.join();
}
