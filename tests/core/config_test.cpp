/*
 * Tests the settings layer: AppConfig turns its text notation into fields and back, migrates old
 * saved searches, and loads from and saves to a FileStorage, which keeps the text under the key
 * "config" in a one-line JSON file. Beneath that, write_file_atomically replaces the file through
 * a hidden temporary, following symbolic links to their target. The helpers in the anonymous
 * namespace build config texts, parse them and write them. A FileStorage is opened, changed with
 * set_string and written only by flush. The later tests look at the files, links, modes and owners
 * on disk after each of these steps.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <random>

#include "core/app/config.hpp"
#include "core/base/atomic_file.hpp"
#include "core/app/file_storage.hpp"
#include "log_capture.hpp"
#include "core/text/notation.hpp"
#include "test_support.hpp"

using namespace corvane;
using corvane::testing::read_file;
using LogCapture = corvane::testing::LogCapture;
using corvane::testing::TempDir;
using corvane::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Fixed ids replace the fresh random ones the built-in searches get on each call, so the written
// text can equal kGoldenDefault byte for byte.
const Uuid kId1 = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid kId2 = *Uuid::parse("22222222-2222-4222-8222-222222222222");
// Fixed for the same reason; a default config has no device id until one is set.
const Uuid kDevice = *Uuid::parse("0f0e0d0c-0b0a-4908-8706-050403020100");

// The exact one-line text to_text writes for the defaults once the ids, device id and zoom factor
// are set as in the first test. Inside the notation each doubled backslash stands for one, so the
// first query reads .*(\s|^)... as a pattern. The fuzz test also mutates this text.
const char* const kGoldenDefault =
    R"((version:Some(4),saved_searches:[(id:"11111111-1111-4111-8111-111111111111",name:"Errors",)"
    R"(query:".*(\\s|^)((?i)error|fatal|failed(?-i))(\\s|$).*",color:((233,64,64,255)),icon:'⏺',default:true),)"
    R"((id:"22222222-2222-4222-8222-222222222222",name:"Warnings",query:".*(\\s|^)((?i)warn(?-i))(\\s|$).*",)"
    R"(color:((255,136,68,255)),icon:'⏺',default:false)],context:None,suppress_version_check:None,theme:Light,)"
    R"(custom_column_config:None,proxy_config:None,device_id:Some("0f0e0d0c-0b0a-4908-8706-050403020100"),)"
    R"(column_separator:Some((separator_type:Space,count:4)),zoom_factor:Some(1.0)))";

// A stored search record; `version` and the search list are filled into a minimal configuration.
std::string search(const char* name, const char* query, const char* color, bool def = false) {
    // Each call makes a fresh v4 id, so several records in one list never share an id. Name and
    // query go through quote_string, so quotes and backslashes in them are escaped. The colour
    // parts are spliced in raw, which lets callers pass three parts or a part above 255. The icon
    // is always 'x', which the migration test checks is left alone.
    return fmt::format(R"((id:"{}",name:{},query:{},color:(({})),icon:'x',default:{}))", Uuid::new_v4().to_string(),
                       notation::quote_string(name), notation::quote_string(query), color, def);
}

// The version is spliced in raw, so callers pass "None", "Some(4)" or a bare number as it should
// appear. Any extra text lands after theme:Dark and must start with a comma.
std::string config_with(const std::string& version, const std::string& searches, const std::string& extra = "") {
    return fmt::format("(version:{},saved_searches:[{}],theme:Dark{})", version, searches, extra);
}

// A failed parse becomes a test failure that shows the text and the reader's message. The defaults
// are returned instead, so the calling test continues rather than dereferencing an empty result.
AppConfig read(const std::string& text) {
    auto c = AppConfig::from_text(text);
    EXPECT_TRUE(c) << text << "\n" << (c ? "" : c.error().message);
    return c ? std::move(*c) : AppConfig::default_();
}

// An empty string on failure makes the caller's comparison fail visibly as well.
std::string text_of(const AppConfig& c) {
    auto t = c.to_text();
    EXPECT_TRUE(t);
    return t ? *t : "";
}

// The text goes under the same "config" key AppConfig::load reads. Being a gtest ASSERT inside a
// void helper, a failed flush ends only this helper, not the calling test.
void store(const fs::path& file, const std::string& config_text) {
    auto s = FileStorage::open(file);
    s.set_string("config", config_text);
    ASSERT_TRUE(s.flush());
}

// Sorted, so comparisons with expected lists do not depend on the order the directory is listed
// in.
std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(Config, DefaultsAndTheirGoldenText) {
    AppConfig c = AppConfig::default_();
    EXPECT_EQ(c.version, 4);
    EXPECT_EQ(c.theme, CorvaneTheme::Light);
    EXPECT_EQ(c.column_separator, (ColumnSeparatorConfig{SeparatorType::Space, 4}));
    EXPECT_FALSE(c.device_id);
    EXPECT_FALSE(c.zoom_factor);
    ASSERT_EQ(c.saved_searches.size(), 2u);
    // Lengths of the unescaped patterns pin the built-in queries without repeating them. For the
    // first: .* is 2, (\s|^) is 6, ((?i) is 5, error|fatal|failed is 18, (?-i)) is 6, (\s|$) is 6
    // and .* is 2, which makes 45. The warn query makes 31 the same way.
    EXPECT_EQ(c.saved_searches[0].query.as_str().size(), 45u);
    EXPECT_EQ(c.saved_searches[1].query.as_str().size(), 31u);
    // (?i) lets ERROR and Failed match. "no_errors_here" fails because the word must be bounded by
    // whitespace or a line end, and an underscore is neither.
    EXPECT_TRUE(c.saved_searches[0].query.is_match("2024 ERROR disk full"));
    EXPECT_TRUE(c.saved_searches[0].query.is_match("job Failed now"));
    EXPECT_FALSE(c.saved_searches[0].query.is_match("no_errors_here"));
    EXPECT_TRUE(c.saved_searches[1].query.is_match("WARN low memory"));

    // As the application creator and the first frame leave it.
    c.saved_searches[0].id = kId1;
    // Only the ids, device id and zoom are fixed; every other field is as default_ left it.
    c.saved_searches[1].id = kId2;
    c.device_id = kDevice;
    c.zoom_factor = 1.0f;
    EXPECT_EQ(text_of(c), kGoldenDefault);
    // Reading the golden text and writing it again gives the same text, so the reader and writer
    // agree on every default field.
    EXPECT_EQ(text_of(read(kGoldenDefault)), kGoldenDefault);
}

// Two calls must not share ids, nor two searches within one call.
TEST(Config, BuiltInSearchesGetFreshIdsOnEveryCall) {
    auto a = config::default_saved_searches();
    auto b = config::default_saved_searches();
    EXPECT_NE(a[0].id, b[0].id);
    EXPECT_NE(a[0].id, a[1].id);
    EXPECT_EQ(a[0].name, "Errors");
    EXPECT_EQ(a[1].color, Color32::rgba(255, 136, 68, 255));
    EXPECT_TRUE(a[0].default_);
    EXPECT_FALSE(a[1].default_);
}

TEST(Config, EveryFieldRoundTrips) {
    AppConfig c = AppConfig::default_();
    // A quote, a backslash, a newline, single quotes and a non-ASCII letter all have to survive
    // escaping and reading back.
    c.saved_searches[0].name = "quote \" backslash \\ break\n and 'single' é";
    c.context = "kind-\"ctx\"";
    c.suppress_version_check = std::set<std::string>{"1.7.0", "1.8.0-beta"};
    c.theme = CorvaneTheme::Dark;
    CustomColumnConfig set;
    set.name = "Set";
    set.regex = R"((?P<level>\w+) (?P<msg>.*))";
    set.version = 1;
    // The first entry carries a sample value that the writer leaves out, as checked below. The
    // second has no facet flag and a name with a dot, a blank, a slash and a non-ASCII letter.
    set.column_data = {
        {LogColumn::Actions(), true, false, false, "Actions", "sample is not stored"},
        {LogColumn::Custom("a.b c/é"), false, std::nullopt, true, "A.b c/é", {}},
    };
    CustomColumnConfig json;
    json.name = "Json";
    json.json_fields = std::vector<std::string>{"level", "ctx.user"};
    json.extraction_type = ExtractionType::Json;
    // 65535 is the largest accepted set version; 65536 is among the refused texts below.
    json.version = 65535;
    // Inserted with b-key first; the written text must still put a-key first.
    c.custom_column_config = std::map<std::string, CustomColumnConfig>{{"b-key", set}, {"a-key", json}};
    c.proxy_config = ProxyConfig{true, "http://proxy:3128"};
    c.device_id = kDevice;
    c.column_separator = ColumnSeparatorConfig{SeparatorType::Tab, 2};
    c.zoom_factor = 1.5f;

    std::string text = text_of(c);
    // The newline in the search name is written as an escape, so the whole config stays on one
    // line.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find("sample is not stored"), std::string::npos);
    EXPECT_LT(text.find("\"a-key\""), text.find("\"b-key\""));  // keys in ascending order
    AppConfig back = read(text);
    // Writing what was read reproduces the text exactly, so no field is lost or reshaped in a
    // round.
    EXPECT_EQ(text_of(back), text);
    EXPECT_EQ(back.saved_searches[0].name, c.saved_searches[0].name);
    EXPECT_EQ(back.context, c.context);
    EXPECT_EQ(back.suppress_version_check, c.suppress_version_check);
    EXPECT_EQ(back.theme, CorvaneTheme::Dark);
    // The sample value is not stored, so the read-back set equals the original only once its
    // sample is cleared.
    set.column_data[0].sample_value.clear();
    EXPECT_EQ(back.custom_column_config->at("b-key"), set);
    EXPECT_EQ(back.custom_column_config->at("a-key"), json);
    EXPECT_EQ(back.proxy_config, c.proxy_config);
    EXPECT_EQ(back.device_id, kDevice);
    EXPECT_EQ(back.column_separator, c.column_separator);
    EXPECT_EQ(back.zoom_factor, 1.5f);
}

TEST(Config, ReaderAcceptsTheLenientForms) {
    // Shows what the reader tolerates: comments, optional record names, any field order, unknown
    // fields at any depth, trailing commas, an integer where a float is expected, duplicate set
    // members and a repeated map key.
    const std::string text = R"cfg(
        // hand-edited
        AppConfig (
            theme: Dark, /* fields in any order */
            zoom_factor: Some(2),
            unknown: [1, -2.5, (nested: Thing(1), deeper: {"k": [None]})],
            saved_searches: [
                SavedSearch(default: false, icon: '*', color: Color32((1, 2, 3, 4)), query: "a+",
                            name: "mine", id: "33333333-3333-4333-8333-333333333333", extra: Whatever,),
            ],
            suppress_version_check: Some(["1.7.0", "1.7.0", "1.8.0"]),
            proxy_config: Some(ProxyConfig(proxy_url: "", use_proxy: false)),
            column_separator: Some(ColumnSeparatorConfig(count: 1, separator_type: Pipe)),
            custom_column_config: Some({
                "k": CustomColumnConfig(name: "first", regex: "", column_data: []),
                "k": (regex: "(?P<x>.)", name: "second", column_data: [
                    CustomColumnData(name: "X", is_default: true, visible: true, ty: Custom("x")),
                    (ty: Line, visible: false, is_default: false, name: "Line", facet: None),
                ]),
            }),
        )
    )cfg";
    AppConfig c = read(text);
    // An absent version reads as none, not as zero.
    EXPECT_EQ(c.version, std::nullopt);
    EXPECT_EQ(c.theme, CorvaneTheme::Dark);
    EXPECT_EQ(c.zoom_factor, 2.0f);
    ASSERT_EQ(c.saved_searches.size(), 1u);
    EXPECT_EQ(c.saved_searches[0].color, Color32::rgba(1, 2, 3, 4));
    EXPECT_EQ(c.saved_searches[0].icon, U'*');
    EXPECT_EQ(c.suppress_version_check, (std::set<std::string>{"1.7.0", "1.8.0"}));
    // An empty URL with use_proxy false equals a default-constructed ProxyConfig.
    EXPECT_EQ(c.proxy_config, ProxyConfig{});
    EXPECT_EQ(c.column_separator, (ColumnSeparatorConfig{SeparatorType::Pipe, 1}));
    ASSERT_EQ(c.custom_column_config->size(), 1u);
    const CustomColumnConfig& set = c.custom_column_config->at("k");
    EXPECT_EQ(set.name, "second");  // a repeated key: the later entry wins
    // Fields left out of a column set take their defaults: version 0, regex extraction, no JSON
    // fields.
    EXPECT_EQ(set.version, 0);
    EXPECT_EQ(set.extraction_type, ExtractionType::Regex);
    EXPECT_FALSE(set.json_fields);
    ASSERT_EQ(set.column_data.size(), 2u);
    EXPECT_EQ(set.column_data[0].ty, LogColumn::Custom("x"));
    // facet is absent in the first column and None in the second; both read as empty.
    EXPECT_FALSE(set.column_data[0].facet);
    EXPECT_EQ(set.column_data[1].ty, LogColumn::Line());

    // The writer gives the canonical form: the integer zoom as 2.0, no record names, and unknown
    // fields dropped.
    std::string written = text_of(c);
    EXPECT_NE(written.find("zoom_factor:Some(2.0)"), std::string::npos);
    EXPECT_NE(written.find("proxy_config:Some((use_proxy:false,proxy_url:\"\"))"), std::string::npos);
    EXPECT_EQ(written.find("unknown"), std::string::npos);
}

TEST(Config, ReaderRefusesWhatItMust) {
    // The base text is confirmed readable first, so each case below fails for the reason it names
    // and not because of a broken base.
    const std::string ok_search = search("s", "a", "1,2,3,4", true);
    const std::string base = config_with("Some(4)", ok_search);
    ASSERT_TRUE(AppConfig::from_text(base));
    // Each text is refused as a whole. Unknown fields are ignored, yet one given twice is still an
    // error. 2147483648 is 2^31, one above the largest 32-bit signed value. 128 nested lists
    // inside the record make 129 levels, one past the limit.
    const std::pair<const char*, std::string> cases[] = {
        {"empty text", ""},
        {"not a record", "[1]"},
        {"text after the record", base + " 1"},
        {"another record name", "Config" + base},
        {"saved_searches missing", "(theme:Light)"},
        {"theme missing", "(saved_searches:[])"},
        {"unknown theme", "(saved_searches:[],theme:Blue)"},
        {"theme quoted", "(saved_searches:[],theme:\"Light\")"},
        {"field twice", "(saved_searches:[],theme:Light,theme:Dark)"},
        {"unknown field twice", "(saved_searches:[],theme:Light,x:1,x:1)"},
        {"quoted field name", "(saved_searches:[],\"theme\":Light)"},
        {"version not an option", "(version:4,saved_searches:[],theme:Light)"},
        {"version too large", "(version:Some(2147483648),saved_searches:[],theme:Light)"},
        {"proxy without proxy_url", "(saved_searches:[],theme:Light,proxy_config:Some((use_proxy:true)))"},
        {"invalid regex", config_with("None", search("s", "(", "1,2,3,4"))},
        {"three colour parts", config_with("None", search("s", "a", "233,64,64"))},
        {"colour part above 255", config_with("None", search("s", "a", "1,2,3,256"))},
        {"search without default",
         "(saved_searches:[(id:\"11111111-1111-4111-8111-111111111111\",name:\"a\","
         "query:\"a\",color:((1,2,3,4)),icon:'x')],theme:Light)"},
        {"bad id",
         "(saved_searches:[(id:\"nope\",name:\"a\",query:\"a\",color:((1,2,3,4)),icon:'x',"
         "default:true)],theme:Light)"},
        {"icon as text",
         "(saved_searches:[(id:\"11111111-1111-4111-8111-111111111111\",name:\"a\",query:\"a\","
         "color:((1,2,3,4)),icon:\"x\",default:true)],theme:Light)"},
        {"device id not a uuid", "(saved_searches:[],theme:Light,device_id:Some(\"x\"))"},
        {"separator count 256",
         "(saved_searches:[],theme:Light,column_separator:Some((separator_type:Tab,count:256)))"},
        {"separator type quoted",
         "(saved_searches:[],theme:Light,column_separator:Some((separator_type:\"Tab\",count:1)))"},
        {"separator without count", "(saved_searches:[],theme:Light,column_separator:Some((separator_type:Tab)))"},
        {"zoom not a number", "(saved_searches:[],theme:Light,zoom_factor:Some(\"1\"))"},
        {"column set without column_data",
         "(saved_searches:[],theme:Light,custom_column_config:Some({\"k\":(name:\"n\",regex:\"\")}))"},
        {"column set named wrongly",
         "(saved_searches:[],theme:Light,custom_column_config:Some({\"k\":"
         "ColumnSet(name:\"n\",regex:\"\",column_data:[])}))"},
        {"column set key not a text",
         "(saved_searches:[],theme:Light,custom_column_config:Some({1:"
         "(name:\"n\",regex:\"\",column_data:[])}))"},
        {"column set version above 16 bits",
         "(saved_searches:[],theme:Light,custom_column_config:Some({\"k\":"
         "(name:\"n\",regex:\"\",version:65536,column_data:[])}))"},
        {"unknown extraction type",
         "(saved_searches:[],theme:Light,custom_column_config:Some({\"k\":"
         "(name:\"n\",regex:\"\",extraction_type:Xml,column_data:[])}))"},
        {"unknown column kind",
         "(saved_searches:[],theme:Light,custom_column_config:Some({\"k\":(name:\"n\","
         "regex:\"\",column_data:[(ty:Level,visible:true,is_default:false,name:\"L\")])}))"},
        {"bare Custom column",
         "(saved_searches:[],theme:Light,custom_column_config:Some({\"k\":(name:\"n\","
         "regex:\"\",column_data:[(ty:Custom,visible:true,is_default:false,name:\"L\")])}))"},
        {"column without visible",
         "(saved_searches:[],theme:Light,custom_column_config:Some({\"k\":(name:\"n\","
         "regex:\"\",column_data:[(ty:Line,is_default:false,name:\"L\")])}))"},
        {"nesting deeper than 128 levels",
         "(saved_searches:[],theme:Light,x:" + std::string(128, '[') + std::string(128, ']') + ")"},
    };
    // Only refusal is checked here; the wording of a message is checked in the next test.
    for (const auto& [what, text] : cases) {
        auto r = AppConfig::from_text(text);
        EXPECT_FALSE(r) << what;
    }
    // 127 nested lists inside the record make 128 levels: still read.
    EXPECT_TRUE(AppConfig::from_text("(saved_searches:[],theme:Light,x:" + std::string(127, '[') +
                                     std::string(127, ']') + ")"));
}

TEST(Config, ErrorsSayWhereTheyHappened) {
    // The first search's colour has three parts and the second's query "(" is not a valid pattern.
    // Only the first error is reported.
    auto r = AppConfig::from_text(config_with("None", search("s", "a", "1,2,3") + "," + search("t", "(", "1,2,3,4")));
    ASSERT_FALSE(r);
    // The message gives its path as field name, list index and field name, each followed by a
    // colon.
    EXPECT_EQ(r.error().message, "saved_searches: [0]: color: expected a colour as ((red,green,blue,alpha))");
}

// Per version: below 1 (None, 0 or negative) resets both colours and queries, 1 to 3 resets only
// the queries, and 4 or above (including the later 7) changes nothing.
TEST(Config, MigrationSteps) {
    struct Case {
        const char* version;
        bool colours_reset;
        bool queries_reset;
    };
    const Case cases[] = {
        {"None", true, true},     {"Some(0)", true, true},  {"Some(-3)", true, true},  {"Some(1)", false, true},
        {"Some(2)", false, true}, {"Some(3)", false, true}, {"Some(4)", false, false}, {"Some(7)", false, false},
    };
    const auto builtin = config::default_saved_searches();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Five searches. "Errors" and both "Warnings" match built-in names exactly. "errors"
        // differs only in case and "Mine" is not a built-in, so those two are expected untouched.
        // The second Warnings shows that every search of a built-in's name is updated, not just
        // the first.
        std::string searches = search("Errors", "old", "1,1,1,1", false) + "," + search("errors", "old", "1,1,1,1") +
                               "," + search("Warnings", "w1", "2,2,2,2", true) + "," +
                               search("Warnings", "w2", "3,3,3,3") + "," + search("Mine", "m", "4,4,4,4");
        // read is used instead of load, so migrate runs only once, on the line below.
        AppConfig cfg = read(config_with(c.version, searches));
        auto before = cfg.saved_searches;
        // The log is captured to check which update messages migrate writes for this version.
        LogCapture log(LogCapture::Format::FullLine);
        cfg.migrate();
        EXPECT_EQ(cfg.version, 4);
        ASSERT_EQ(cfg.saved_searches.size(), 5u);
        const auto& s = cfg.saved_searches;
        // For example, with Some(1) the colour stays (1,1,1,1) while the query becomes the
        // built-in Errors pattern.
        EXPECT_EQ(s[0].color, c.colours_reset ? builtin[0].color : Color32::rgba(1, 1, 1, 1));
        EXPECT_EQ(s[0].query.as_str(), c.queries_reset ? builtin[0].query.as_str() : "old");
        EXPECT_EQ(s[2].color, c.colours_reset ? builtin[1].color : Color32::rgba(2, 2, 2, 2));
        EXPECT_EQ(s[3].color, c.colours_reset ? builtin[1].color : Color32::rgba(3, 3, 3, 3));
        EXPECT_EQ(s[3].query.as_str(), c.queries_reset ? builtin[1].query.as_str() : "w2");
        // Names compare exactly; nothing else of a search changes.
        EXPECT_EQ(s[1].color, Color32::rgba(1, 1, 1, 1));
        EXPECT_EQ(s[1].query.as_str(), "old");
        EXPECT_EQ(s[4].query.as_str(), "m");
        // Id, name, default flag and icon never change in migration, whichever version it starts
        // from.
        for (size_t i = 0; i < s.size(); ++i) {
            EXPECT_EQ(s[i].id, before[i].id);
            EXPECT_EQ(s[i].name, before[i].name);
            EXPECT_EQ(s[i].default_, before[i].default_);
            EXPECT_EQ(s[i].icon, U'x');
        }
        std::string logged = log.text();
        // Any reset writes one INFO line from the config source file; with nothing to reset,
        // nothing is logged.
        EXPECT_EQ(logged.find("INFO [corvane::config] src/core/app/config.cpp:") != std::string::npos,
                  c.colours_reset || c.queries_reset);
        EXPECT_EQ(logged.find("Updating default searches") != std::string::npos, c.colours_reset);
        EXPECT_EQ(logged.find("Updating default regex") != std::string::npos, c.queries_reset);
    }
}

TEST(Config, MigrationNeverAddsSearches) {
    // Version 0 resets built-in searches, but an empty list stays empty: missing built-ins are not
    // added.
    AppConfig cfg = read(config_with("Some(0)", ""));
    cfg.migrate();
    EXPECT_TRUE(cfg.saved_searches.empty());
    EXPECT_EQ(cfg.version, 4);
}

TEST(Config, LoadWithoutStorageOrTextGivesDefaults) {
    // With no storage at all the defaults are returned, already at version 4.
    AppConfig none = AppConfig::load(nullptr);
    EXPECT_EQ(none.saved_searches.size(), 2u);
    EXPECT_EQ(none.version, 4);

    TempDir dir;
    auto storage = FileStorage::open(dir / "storage.conf");
    // A storage without a "config" entry also gives the defaults, and loading alone creates no
    // file.
    AppConfig empty = AppConfig::load(&storage);
    EXPECT_EQ(empty.saved_searches.size(), 2u);
    EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST(Config, LoadMigratesAndSaveWritesVersion4) {
    TempDir dir;
    fs::path file = dir / "storage.conf";
    // Version 7 is above the current one, and future_field is unknown to the reader.
    store(file, "(version:Some(7),saved_searches:[" + search("Errors", "old", "1,1,1,1") +
                    "],theme:Dark,future_field:[1,2])");
    auto storage = FileStorage::open(file);
    AppConfig cfg = AppConfig::load(&storage);
    EXPECT_EQ(cfg.version, 4);
    // The query survives: no migration step applies at version 4 or above, though the version is
    // lowered to 4.
    EXPECT_EQ(cfg.saved_searches[0].query.as_str(), "old");
    ASSERT_TRUE(cfg.save(storage));
    auto again = FileStorage::open(file);
    std::string text = *again.get_string("config");
    EXPECT_TRUE(text.starts_with("(version:Some(4),")) << text;
    // The unknown field is not carried over into the saved text.
    EXPECT_EQ(text.find("future_field"), std::string::npos);
    // The write goes through a temporary that is renamed into place, so only the storage file
    // remains.
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{file});  // no temporary file left behind
}

TEST(Config, UnreadableConfigIsKeptBeforeTheDefaultsReplaceIt) {
    TempDir dir;
    fs::path file = dir / "storage.conf";
    // The "(" query makes the whole config unreadable, so the defaults replace all of it,
    // including the "Precious" search.
    const std::string bad = "(saved_searches:[" + search("Precious", "(", "1,2,3,4") + "],theme:Light)";
    store(file, bad);
    auto storage = FileStorage::open(file);
    LogCapture log(LogCapture::Format::FullLine);
    AppConfig cfg = AppConfig::load(&storage);
    EXPECT_EQ(cfg.saved_searches.size(), 2u);
    EXPECT_EQ(cfg.saved_searches[0].name, "Errors");
    EXPECT_NE(log.text().find("WARN [corvane::config]"), std::string::npos) << log.text();

    auto files = files_in(dir.path());
    ASSERT_EQ(files.size(), 2u);
    // storage.conf sorts before the longer storage.conf.config.unreadable-… name, so the kept copy
    // is the second entry.
    fs::path copy = files[1];
    EXPECT_TRUE(copy.filename().string().starts_with("storage.conf.config.unreadable-")) << copy;
    EXPECT_EQ(read_file(copy), bad);
    // The copy is owner-only, like the storage file itself.
    EXPECT_EQ((fs::status(copy).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);

    // The next save writes the defaults; the copy stays.
    ASSERT_TRUE(cfg.save(storage));
    EXPECT_EQ(read_file(copy), bad);
    EXPECT_NE(FileStorage::open(file).get_string("config")->find("\"Errors\""), std::string::npos);
}

TEST(Config, WhenTheCopyCannotBeKeptNothingIsOverwritten) {
    TempDir dir;
    fs::create_directories(dir / "data");
    fs::path file = dir / "data" / "storage.conf";
    // Purple is not a known theme, so this text cannot be read.
    store(file, "(saved_searches:[],theme:Purple)");
    auto storage = FileStorage::open(file);
    // The directory vanishes and a plain file takes its place: no copy can be written there.
    fs::remove_all(dir / "data");
    // With a plain file where the folder was, no copy of the unreadable text can be written beside
    // the storage file.
    write_file(dir / "data", "in the way");
    LogCapture log(LogCapture::Format::FullLine);
    std::optional<UnreadableText> unreadable;
    AppConfig cfg = AppConfig::load(&storage, &unreadable);
    EXPECT_EQ(cfg.theme, CorvaneTheme::Light);
    EXPECT_NE(log.text().find("ERROR [corvane::config]"), std::string::npos);
    // Because the copy could not be kept, the storage turns read-only for the run and save fails,
    // so the unreadable text is never overwritten.
    EXPECT_FALSE(storage.writable());
    EXPECT_FALSE(cfg.save(storage));
    EXPECT_EQ(read_file(dir / "data"), "in the way");
    // The user is told that this run saves nothing.
    ASSERT_TRUE(unreadable);
    EXPECT_FALSE(unreadable->kept_at);
    // The notice quotes the unreadable text (hence the check for Purple) and says it was neither
    // read nor kept aside.
    const std::string notice = config::unreadable_notice(*unreadable);
    EXPECT_NE(notice.find("Purple"), std::string::npos) << notice;
    EXPECT_NE(notice.find("nor kept aside"), std::string::npos) << notice;
    EXPECT_NE(notice.find("no settings are saved in this run"), std::string::npos) << notice;
}

TEST(Config, UnusableZoomFactorIsDropped) {
    // Judging by these cases, a zoom from 0.2 to 5.0 inclusive is kept. Values outside that range,
    // NaN, the infinities and 1e39 (beyond the float range) are dropped to none.
    const std::pair<const char*, std::optional<float>> cases[] = {
        {"None", std::nullopt},       {"Some(1.5)", 1.5f},          {"Some(2)", 2.0f},
        {"Some(0.2)", 0.2f},          {"Some(5.0)", 5.0f},          {"Some(0.1)", std::nullopt},
        {"Some(5.5)", std::nullopt},  {"Some(-1.0)", std::nullopt}, {"Some(0.0)", std::nullopt},
        {"Some(NaN)", std::nullopt},  {"Some(inf)", std::nullopt},  {"Some(-inf)", std::nullopt},
        {"Some(1e39)", std::nullopt},
    };
    TempDir dir;
    for (const auto& [zoom, expected] : cases) {
        SCOPED_TRACE(zoom);
        fs::path file = dir / "storage.conf";
        // The same file is rewritten on each pass; the empty search list shows the rest of the
        // record was read.
        store(file, std::string("(saved_searches:[],theme:Light,zoom_factor:") + zoom + ")");
        auto storage = FileStorage::open(file);
        AppConfig cfg = AppConfig::load(&storage);
        EXPECT_EQ(cfg.zoom_factor, expected);
        EXPECT_TRUE(cfg.saved_searches.empty());  // the rest of the record is kept
    }
}

TEST(Config, WritingASearchWithoutPatternFails) {
    AppConfig c = AppConfig::default_();
    // A default-constructed SavedSearch has no pattern, and writing any config that holds one
    // fails.
    c.saved_searches.push_back(SavedSearch{});
    EXPECT_FALSE(c.to_text());
}

TEST(FileStorage, FileIsReplacedAtomicallyAndPrivate) {
    TempDir dir;
    // The nested folder does not exist yet; flush has to create it.
    fs::path file = dir / "nested" / "storage.conf";
    auto s = FileStorage::open(file);
    s.set_string("config", "one \"quoted\"\nline");
    s.set_string("other", "x");
    ASSERT_TRUE(s.flush());
    auto back = FileStorage::open(file);
    EXPECT_EQ(back.get_string("config"), "one \"quoted\"\nline");
    EXPECT_EQ(back.get_string("other"), "x");
    EXPECT_FALSE(back.get_string("missing"));
    // The file is a JSON object on one line followed by a newline, with the inner quotes and
    // newline escaped.
    EXPECT_EQ(read_file(file), "{\"config\":\"one \\\"quoted\\\"\\nline\",\"other\":\"x\"}\n");
    EXPECT_EQ((fs::status(file).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    // Only the storage file is left; no temporary remains beside it.
    EXPECT_EQ(files_in(dir / "nested"), std::vector<fs::path>{file});
}

TEST(FileStorage, UnreadableFileIsMovedAside) {
    TempDir dir;
    fs::path file = dir / "storage.conf";
    // Three kinds of unreadable file: text that is not JSON, JSON that is not an object, and an
    // object whose "config" value is not a string.
    for (const std::string content : {"not the notation", "[\"a list\"]", "{\"config\": 1}"}) {
        SCOPED_TRACE(content);
        write_file(file, content);
        LogCapture log(LogCapture::Format::FullLine);
        auto s = FileStorage::open(file);
        EXPECT_FALSE(s.get_string("config"));
        // Unlike a link or a non-regular file, a moved-aside plain file leaves the storage
        // writable.
        EXPECT_TRUE(s.writable());
        EXPECT_NE(log.text().find("WARN [corvane::file_storage]"), std::string::npos);
        auto files = files_in(dir.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(files[0].filename().string().starts_with("storage.conf.unreadable-"));
        EXPECT_EQ(read_file(files[0]), content);
        // The moved copy is removed so that the next pass again expects exactly one file.
        fs::remove(files[0]);
    }
}

// A dotfiles set-up: the storage file is a (relative, chained) link to a file kept elsewhere. Every
// write goes to that file, beside it, and the links stay links.
TEST(FileStorage, LinkedFileIsWrittenThroughTheLink) {
    TempDir dir;
    fs::create_directories(dir / "dotfiles");
    fs::create_directories(dir / "data");
    const fs::path target = dir / "dotfiles" / "storage.conf";
    write_file(target, "{\"config\":\"old\"}\n");
    // The chain: data/storage.conf points to ../dotfiles/current.conf, which points to
    // storage.conf within dotfiles. Both links are relative to their own folders.
    fs::create_symlink("storage.conf", dir / "dotfiles" / "current.conf");
    const fs::path file = dir / "data" / "storage.conf";
    fs::create_symlink("../dotfiles/current.conf", file);

    auto s = FileStorage::open(file);
    EXPECT_EQ(s.get_string("config"), "old");
    s.set_string("config", "new");
    ASSERT_TRUE(s.flush());
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_TRUE(fs::is_symlink(dir / "dotfiles" / "current.conf"));
    // The new text lands in the final target with owner-only permissions, and neither link is
    // replaced by a plain file.
    EXPECT_EQ(read_file(target), "{\"config\":\"new\"}\n");
    EXPECT_EQ((fs::status(target).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    // No temporary or extra file is left in either folder.
    EXPECT_EQ(files_in(dir / "data"), std::vector<fs::path>{file});
    EXPECT_EQ(files_in(dir / "dotfiles"), (std::vector<fs::path>{dir / "dotfiles" / "current.conf", target}));
    EXPECT_EQ(FileStorage::open(file).get_string("config"), "new");
}

// An unreadable linked file is kept aside beside its target; the next write goes to the target again.
TEST(FileStorage, UnreadableLinkedFileIsKeptAsideAndTheLinkStays) {
    TempDir dir;
    fs::create_directories(dir / "dotfiles");
    const fs::path target = dir / "dotfiles" / "storage.conf";
    write_file(target, "not the notation");
    const fs::path file = dir / "storage.conf";
    fs::create_symlink(target, file);

    auto s = FileStorage::open(file);
    ASSERT_TRUE(s.unreadable_file());
    ASSERT_TRUE(s.unreadable_file()->kept_at);
    // The unreadable copy goes into the target's folder, not the folder of the link.
    EXPECT_EQ(fs::path(*s.unreadable_file()->kept_at).parent_path(), dir / "dotfiles");
    EXPECT_EQ(read_file(*s.unreadable_file()->kept_at), "not the notation");
    s.set_string("config", "x");
    ASSERT_TRUE(s.flush());
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(read_file(target), "{\"config\":\"x\"}\n");
}

// A link that leads nowhere (the dotfiles not checked out yet) is said, and left as it is: nothing is
// written in its place nor at its target.
TEST(FileStorage, BrokenLinkIsSaidAndNotReplaced) {
    TempDir dir;
    const fs::path file = dir / "storage.conf";
    const fs::path target = dir / "dotfiles" / "storage.conf";
    // The link points into a dotfiles folder that is never created.
    fs::create_symlink(target, file);

    LogCapture log(LogCapture::Format::FullLine);
    auto s = FileStorage::open(file);
    EXPECT_FALSE(s.get_string("config"));
    EXPECT_FALSE(s.writable());
    ASSERT_TRUE(s.unreadable_file());
    // The reason says the target does not exist and names its path.
    EXPECT_NE(s.unreadable_file()->reason.find("does not exist"), std::string::npos) << s.unreadable_file()->reason;
    EXPECT_NE(s.unreadable_file()->reason.find(target.string()), std::string::npos);
    EXPECT_NE(log.text().find("WARN [corvane::file_storage]"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(target.string()), std::string::npos) << log.text();

    s.set_string("config", "x");
    // The write is refused; the link still points where it did, and no folder is made for its
    // target.
    EXPECT_FALSE(s.flush());
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), target);
    EXPECT_FALSE(fs::exists(dir / "dotfiles"));
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{file});
}

// The drive that holds the linked file goes away while the program runs (unmounted, its mount point
// left empty): the save is refused and says why, and nothing is made beneath the mount point, where
// it would hide once the drive is back. Once it is back, the next save goes through the link again.
TEST(FileStorage, LinkWhoseTargetWentAwayAfterStartIsNotWrittenThrough) {
    struct Case {
        const char* what;
        fs::path under_mount;  // the target, below the mount point
        fs::path removed;      // what the unmounting takes away, below the mount point
    };
    // Two ways the unmount can take the target away: the folder holding it, or the target itself
    // at the mount point's top.
    const Case cases[] = {
        {"the target's folder gone", fs::path("dotfiles") / "storage.conf", "dotfiles"},
        {"the target at the drive's root gone", "storage.conf", "storage.conf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path mnt = dir / "mnt";
        const fs::path target = mnt / c.under_mount;
        fs::create_directories(target.parent_path());
        write_file(target, "{\"config\":\"old\"}\n");
        fs::create_directories(dir / "data");
        const fs::path file = dir / "data" / "storage.conf";
        // An absolute link, so the target is reached only through mnt.
        fs::create_symlink(target, file);

        auto s = FileStorage::open(file);
        ASSERT_TRUE(s.writable());
        EXPECT_EQ(s.get_string("config"), "old");
        // The removal stands in for the unmount, after open has already read the file and found
        // the storage writable.
        fs::remove_all(mnt / c.removed);
        s.set_string("config", "new");
        const Result<void> r = s.flush();
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message.find(target.string()), std::string::npos) << r.error().message;
        EXPECT_NE(r.error().message.find("does not exist"), std::string::npos) << r.error().message;
        // Nothing is created beneath the mount point, not even the missing folder.
        EXPECT_EQ(files_in(mnt), std::vector<fs::path>{});
        EXPECT_EQ(files_in(dir / "data"), std::vector<fs::path>{file});
        EXPECT_TRUE(fs::is_symlink(file));

        // With the target back, the same storage object flushes through the link again.
        fs::create_directories(target.parent_path());
        write_file(target, "{\"config\":\"old\"}\n");
        ASSERT_TRUE(s.flush());
        EXPECT_EQ(read_file(target), "{\"config\":\"new\"}\n");
        EXPECT_TRUE(fs::is_symlink(file));
    }
}

// Below the storage: a file named through a link is replaced at the link's end; a missing folder is
// made for a plain path, never for a link's target.
TEST(AtomicFile, FoldersAreMadeForAPlainPathNeverForALinksTarget) {
    TempDir dir;
    // For a plain path, both missing folders are created before the file is written.
    ASSERT_TRUE(write_file_atomically(dir / "made" / "deeper" / "file", "plain"));
    EXPECT_EQ(read_file(dir / "made" / "deeper" / "file"), "plain");

    fs::create_directories(dir / "mnt");
    // The link's target sits in a folder that does not exist under mnt.
    fs::create_symlink(dir / "mnt" / "gone" / "file", dir / "link");
    const Result<void> r = write_file_atomically(dir / "link", "through");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("does not exist"), std::string::npos) << r.error().message;
    // The missing folder is not created for a link's target.
    EXPECT_FALSE(fs::exists(dir / "mnt" / "gone"));

    // Once the folder exists, the same write goes through the link to the target.
    fs::create_directories(dir / "mnt" / "gone");
    ASSERT_TRUE(write_file_atomically(dir / "link", "through"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_file(dir / "mnt" / "gone" / "file"), "through");
}

// A rewritten settings file stays the user's: its owner is kept (a run as root must not take the
// file from the user, whose next run could not read it). It is private whatever its mode was, since
// it may hold a proxy's credentials.
TEST(FileStorage, ARewrittenFileKeepsItsOwnerAndIsPrivate) {
    struct Case {
        const char* what;
        std::optional<mode_t> mode;                      // of the file there before; none: no file
        std::optional<std::pair<uid_t, gid_t>> owner;    // given to the file before (as root only)
        mode_t want_mode;
    };
    // Only a process running as root can give a file to another user, so cases with an owner are
    // skipped otherwise.
    const bool root = ::geteuid() == 0;
    const Case cases[] = {
        {"new", std::nullopt, std::nullopt, 0600},
        {"private", 0600, std::nullopt, 0600},
        {"readable by others", 0644, std::nullopt, 0600},
        {"another user's", 0640, std::pair<uid_t, gid_t>{4242, 4343}, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner && !root) continue;  // only root can give a file away
        TempDir dir;
        const fs::path file = dir / "storage.conf";
        if (c.mode) {
            write_file(file, "{\"config\":\"before\"}\n");
            // The mode, and the owner where set, are given before the storage is opened, so flush
            // must keep the owner while tightening the mode.
            ASSERT_EQ(::chmod(file.c_str(), *c.mode), 0);
            if (c.owner) {
                ASSERT_EQ(::chown(file.c_str(), c.owner->first, c.owner->second), 0);
            }
        }
        auto s = FileStorage::open(file);
        s.set_string("config", "after");
        ASSERT_TRUE(s.flush());
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // Masking with 07777 keeps the permission bits and the setuid, setgid and sticky bits, so
        // the mode must be exactly 0600.
        EXPECT_EQ(st.st_mode & 07777, c.want_mode);
        // With no owner given, the file must belong to this process's effective user and group.
        const std::pair<uid_t, gid_t> want_owner = c.owner.value_or(std::pair{::geteuid(), ::getegid()});
        EXPECT_EQ(st.st_uid, want_owner.first);
        EXPECT_EQ(st.st_gid, want_owner.second);
        EXPECT_EQ(FileStorage::open(file).get_string("config"), "after");
    }
}

// Writes killed part way leave their hidden temporary files; the next write of the same file removes
// them, but not one that a write under way holds, nor anything else in the folder.
TEST(AtomicFile, LeftoversOfKilledWritesGoWithTheNextWrite) {
    TempDir dir;
    const fs::path file = dir / "storage.conf";
    write_file(file, "before");
    struct Entry {
        const char* name;
        bool leftover;
    };
    // Of these names, only the two with six letters or digits after ".storage.conf.tmp-" are
    // removed. A five-character suffix, an extra suffix, another file's name, a missing leading
    // dot or an underscore leaves the file in place.
    const Entry entries[] = {
        {".storage.conf.tmp-Ab12Cd", true},  {".storage.conf.tmp-zzzzzz", true},
        {".storage.conf.tmp-Ab12C", false},  {".storage.conf.tmp-Ab12Cd.bak", false},
        {".other.conf.tmp-Ab12Cd", false},   {"storage.conf.tmp-Ab12Cd", false},
        {".storage.conf.tmp-Ab_2Cd", false},
    };
    for (const Entry& e : entries) write_file(dir / e.name, "unfinished");
    // Shaped like a leftover, but a folder, and a link: not files of a write.
    fs::create_directory(dir / ".storage.conf.tmp-Dir123");
    fs::create_symlink(file, dir / ".storage.conf.tmp-Lnk123");
    // A write under way holds its file.
    const fs::path held = dir / ".storage.conf.tmp-Held12";
    // O_EXCL makes sure this creates a new file rather than opening an existing one.
    const int fd = ::open(held.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // hold_temporary marks the file as held by a write under way, so the cleanup in the next write
    // must leave it.
    ASSERT_TRUE(hold_temporary(fd, held));

    ASSERT_TRUE(write_file_atomically(file, "after"));
    EXPECT_EQ(read_file(file), "after");
    // Each listed name exists afterwards exactly when it is not a leftover.
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir / e.name), !e.leftover) << e.name;
    EXPECT_TRUE(fs::is_directory(dir / ".storage.conf.tmp-Dir123"));
    EXPECT_TRUE(fs::is_symlink(dir / ".storage.conf.tmp-Lnk123"));
    EXPECT_TRUE(fs::exists(held));

    // Its writer gone, it is a leftover too.
    ::close(fd);
    // With its descriptor closed, the held file counts as a leftover and goes with this write.
    ASSERT_TRUE(write_file_atomically(file, "again"));
    EXPECT_FALSE(fs::exists(held));
}

// A writer killed while it holds its temporary file lets go of it with its death.
TEST(AtomicFile, AKilledWritersFileIsRemovedOnceItIsDead) {
    TempDir dir;
    const fs::path file = dir / "storage.conf";
    const std::string temp = (dir / ".storage.conf.tmp-Kill12").string();
    // The pipe lets the parent wait until the child holds its lock, so the first write below runs
    // while the file is held.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The writer: its file made and held, then killed before it is done.
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // The exclusive flock is the hold; the child exits with status 1 if it cannot create or
        // lock the file.
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        (void)::write(ready[1], "x", 1);
        // The child waits here until it is killed, never releasing the lock itself.
        for (;;) ::pause();
    }
    char c = 0;
    // Blocks until the child's single byte arrives, which it sends only after taking the lock.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(write_file_atomically(file, "one"));
    EXPECT_TRUE(fs::exists(temp)) << "removed while its writer held it";
    ::kill(child, SIGKILL);
    int status = 0;
    // waitpid makes sure the child is dead, and its lock released with its descriptors, before the
    // next write looks at the file.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(write_file_atomically(file, "two"));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(read_file(file), "two");
}

// Only a regular file is read: a named pipe in its place must not hold up the start (opening it
// for reading would wait for a writer), and neither it nor a directory is replaced.
TEST(FileStorage, NonRegularFileIsNotReadNorReplaced) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* says;
    };
    // A named pipe and a directory in the storage file's place; each case also gives the words the
    // reason must contain.
    const Case cases[] = {
        {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a named pipe"},
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, "a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "storage.conf";
        c.make(file);
        // symlink_status records the entry's own type, so the check below shows it was not
        // replaced.
        const auto type = fs::symlink_status(file).type();

        LogCapture log(LogCapture::Format::FullLine);
        auto s = FileStorage::open(file);
        EXPECT_FALSE(s.writable());
        ASSERT_TRUE(s.unreadable_file());
        EXPECT_NE(s.unreadable_file()->reason.find(c.says), std::string::npos) << s.unreadable_file()->reason;
        // Neither kind is moved aside; nothing is copied.
        EXPECT_FALSE(s.unreadable_file()->kept_at);
        EXPECT_NE(log.text().find(c.says), std::string::npos) << log.text();

        s.set_string("config", "x");
        EXPECT_FALSE(s.flush());
        // After the refused flush the entry keeps its type, and no temporary is left in the
        // folder.
        EXPECT_EQ(fs::symlink_status(file).type(), type);
        EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{file});
    }
}

TEST(FileStorage, FlushFailureIsReported) {
    TempDir dir;
    // A regular file named blocker stands where the storage's folder would have to be, so flush
    // cannot create that folder.
    write_file(dir / "blocker", "");
    auto s = FileStorage::open(dir / "blocker" / "storage.conf");
    s.set_string("config", "x");
    EXPECT_FALSE(s.flush());
}

TEST(FileStorage, DefaultPathFollowsTheDataDirectory) {
    auto p = FileStorage::default_path();
    ASSERT_TRUE(p);
    // The default path lies under the test home's .local/share/corvane folder.
    EXPECT_EQ(*p, corvane::testing::test_home() / ".local" / "share" / "corvane" / "storage.conf");
}

// Damaged stored texts: reading never crashes, and whatever is read is written so that it reads
// back to the same text.
TEST(Config, FuzzDamagedTextsNeverCrash) {
    // A config with every optional field set, so that mutations of its text reach every field's
    // reader.
    AppConfig full = AppConfig::default_();
    CustomColumnConfig set;
    set.name = "S";
    set.regex = "(?P<a>x)";
    set.json_fields = std::vector<std::string>{"k"};
    set.column_data = {{LogColumn::Custom("Pod"), false, true, false, "Pod", {}},
                       {LogColumn::Line(), true, {}, false, "L", {}}};
    full.custom_column_config = std::map<std::string, CustomColumnConfig>{{"k", set}};
    full.proxy_config = ProxyConfig{true, "http://p"};
    full.suppress_version_check = std::set<std::string>{"1.7.0"};
    full.device_id = kDevice;
    full.zoom_factor = 1.25f;
    const std::string seeds[] = {kGoldenDefault, text_of(full)};
    // Notation punctuation, digits, and letters from keywords such as Some, None, Light, Dark and
    // Custom, which keep mutated texts close to readable ones.
    const char alphabet[] = "()[]{}:,\"'\\0123456789-.eSomeNoneLightDarkCustom_ \n";
    // A fixed seed makes every run mutate the same way, so a failure can be reproduced.
    std::mt19937 rng(99);
    // Gives a uniform index from 0 to n-1.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    size_t read_ok = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string s = seeds[pick(std::size(seeds))];
        // One to four edits per text: insert a character, erase one to four, or replace one.
        for (size_t m = pick(4) + 1; m > 0; --m) {
            size_t at = pick(s.size());
            switch (pick(3)) {
                // sizeof alphabet - 1 leaves out the terminating NUL of the array.
                case 0: s.insert(at, 1, alphabet[pick(sizeof alphabet - 1)]); break;
                case 1: s.erase(at, pick(4) + 1); break;
                default: s[at] = alphabet[pick(sizeof alphabet - 1)]; break;
            }
        }
        auto c = AppConfig::from_text(s);
        if (!c) continue;
        ++read_ok;
        // Whatever is read must write, read back, and write to the same text: one round reaches a
        // fixed point.
        auto written = c->to_text();
        ASSERT_TRUE(written) << s;
        auto again = AppConfig::from_text(*written);
        ASSERT_TRUE(again) << *written;
        ASSERT_EQ(again->to_text(), written);
    }
    // At least 100 of the 20000 damaged texts must read, so the round-trip checks actually run.
    EXPECT_GT(read_ok, 100u);
}
