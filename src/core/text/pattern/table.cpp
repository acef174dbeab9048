#include "core/text/pattern/table.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "core/base/logging.hpp"

namespace corvane {

LogPattern LogPattern::new_(std::string_view name, std::string_view pattern, std::string_view body, bool facet,
                            bool visible, bool structural) {
    auto regex = Regex::compile(fmt::format("^(?:{})$", pattern));
    if (!regex) {
        LOG_ERROR("Built-in shape pattern {} does not compile: {}", name, regex.error().message);
        std::abort();
    }
    return LogPattern{std::move(*regex), std::string(body), name, facet, visible, structural};
}

namespace regex_helper {

std::vector<LogPattern> log_patterns() {
    // Bodies: "%" stands for the character that ends the value where it stands (a closing
    // bracket, a colon), so that a value never takes its delimiter; "|-" reads an empty value.
    using namespace pattern;
    std::vector<LogPattern> t;
    t.reserve(16);
    const auto date = [&](std::string_view day) {
        const std::string p = std::string(day) + std::string(kClockTail);
        t.push_back(LogPattern::new_("Date", p, p, false, false, true));
    };
    date(R"(\d{4}-\d{2}-\d{2})");
    date(R"(\d{4}/\d{2}/\d{2})");
    date(R"(\d{2}/\d{2}/\d{4})");
    date(R"(\d{2}\.\d{2}\.\d{4})");
    date(R"(\d{4}\.\d{2}\.\d{2})");
    // "24/03/12", a two-digit year first.
    date(R"(\d{2}/\d{2}/\d{2})");
    const std::string access = std::string(R"(\d{1,2}/[A-Za-z]{3}/\d{4}:)") + std::string(kClock);
    t.push_back(LogPattern::new_("Date", access, access, false, false, true));
    const std::string time = std::string(kClock) + R"((?:Z|[+-]\d{2}(?::?\d{2})?)?)";
    t.push_back(LogPattern::new_("Time", time, time, false, false, true));
    t.push_back(LogPattern::new_("Level", level_words(), level_body(), true, true, true));
    constexpr std::string_view email = R"([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})";
    t.push_back(LogPattern::new_("Email", email, std::string(email) + "|-", false, false, true));
    // An IPv4 address written the IPv6 way ("::ffff:10.0.0.7") is one address too.
    constexpr std::string_view ip = R"((?:\d{1,3}\.){3}\d{1,3}|[a-fA-F0-9]{1,4}(?::[a-fA-F0-9]{1,4}){7}|)"
                                    R"((?:[a-fA-F0-9]{1,4}(?::[a-fA-F0-9]{1,4})*)?::)"
                                    R"((?:[a-fA-F0-9]{1,4}(?::[a-fA-F0-9]{1,4})*)?|)"
                                    R"((?:[a-fA-F0-9]{0,4}:){2,6}(?:\d{1,3}\.){3}\d{1,3})";
    // Any address of either version, read more loosely than recognised: the pattern stays short.
    constexpr std::string_view any_ip = R"((?:\d{1,3}\.){3}\d{1,3}|[a-fA-F0-9]*:[a-fA-F0-9:.]+|-)";
    t.push_back(LogPattern::new_("IpAddress", ip, any_ip, false, false, true));
    constexpr std::string_view method = "GET|POST|PUT|DELETE|HEAD|OPTIONS|PATCH|CONNECT";
    t.push_back(LogPattern::new_("HttpMethod", method, method, true, true, true));
    // An address of any scheme ("https://", "akka://", "redis://").
    t.push_back(LogPattern::new_("Url", R"([A-Za-z][\w+.\-]*://\S+)", R"([A-Za-z][\w+.\-]*://[^\s%]+|-)", false, false,
                                 true));
    constexpr std::string_view hex = R"(0x[a-fA-F0-9]+|[a-fA-F0-9]{32})";
    t.push_back(LogPattern::new_("Hex", hex, std::string(hex) + "|-", false, false, true));
    t.push_back(LogPattern::new_("Target", R"(\w+(?:::\w+)+)", kTargetBody, false, false, true));
    // A source file and line ("server/server.go:88"), whatever its folder, also after a goroutine's
    // mark ("1@server/node.go:533").
    t.push_back(LogPattern::new_("Caller", R"([\w.\-/@]*\w\.[A-Za-z]\w*:\d+)", R"([^\s%]+:\d+|-)", false, false, true));
    // A path of any depth.
    t.push_back(LogPattern::new_("Path", R"(/\S*)", R"(/[^\s%]*|-)", false, false, true));
    t.push_back(LogPattern::new_("Number", R"([-+]?\d+(?:\.\d+)?)", R"([-+]?\d+(?:\.\d+)?|-)", false, false, false));
    // The two that take any token come last.
    t.push_back(LogPattern::new_("String", R"((?:\w|[^\x00-\x7f]).*)", R"([^\s%]+)", false, false, false));
    t.push_back(LogPattern::new_("Other", R"(.+)", R"([^\s%]+)", false, false, false));
    return t;
}

namespace pattern {

std::string level_words() { return fmt::format(R"((?:(?:{})\b|\?\?\?))", kLevelWordList); }

std::string level_body() {
    return fmt::format(R"((?:(?:{}|{})\b|\?\?\?))", kLevelWordList, kOrdinaryLevelWords);
}

Regex fixed(std::string_view pattern) {
    auto re = Regex::compile(pattern);
    if (!re) {
        LOG_ERROR("Built-in pattern {} does not compile: {}", pattern, re.error().message);
        std::abort();
    }
    return std::move(*re);
}

namespace {

std::vector<Temporal> temporals_of(const std::vector<LogPattern>& table) {
    std::vector<Temporal> out;
    const auto add = [&](std::string_view name, const std::string& recognise, const std::string& body, bool in_line) {
        out.push_back({name, fixed("^(?:" + recognise + ")"), body, in_line});
    };
    // Names of days and months are read as ASCII letters: these logs write them in English, and a
    // Unicode letter class would cost milliseconds to compile in every pattern that holds it.
    const std::string clock(kClock), month(kMonth), weekday(kWeekday);
    // Each form is written twice, once to recognise it (real names of days and months) and once to
    // read it in other lines (any name); a form with the time of day comes before the same form
    // without it, so that a date and the time beside it are one column.
    const auto with_time = [&](const std::string& day, const std::string& day_body, const std::string& time) {
        add("Date", day + time, day_body + time, true);
        add("Date", day, day_body, true);
    };
    // "Tue, 12 Mar 2024 14:22:01 GMT", the date of mail and HTTP headers.
    add("Date", weekday + R"(,\s+\d{1,2}\s+)" + month + R"(\s+\d{4}\s+)" + clock + R"((?:\s+(?:GMT|UTC|[+-]\d{4}))?)",
        R"([A-Za-z]+,\s+\d{1,2}\s+[A-Za-z]+\s+\d{4}\s+)" + clock + R"((?:\s+(?:GMT|UTC|[+-]\d{4}))?)", true);
    add("Date", weekday + R"(\s+)" + month + R"(\s+\d{1,2}\s+)" + clock + R"((?:\s+\d{4})?)",
        R"([A-Za-z]+\s+[A-Za-z]+\s+\d{1,2}\s+)" + clock + R"((?:\s+\d{4})?)", true);
    // "Mar 12, 2024 2:22:01 PM", the first line of java.util.logging's default format.
    const std::string am_pm_clock = R"(\d{1,2}:\d{2}(?::\d{2})?(?:\s*(?i:AM|PM))?)";
    with_time(month + R"(\s+\d{1,2},\s+\d{4})", R"([A-Za-z]+\s+\d{1,2},\s+\d{4})", R"(\s+)" + am_pm_clock);
    // "Mar 12 2024 14:22:01".
    add("Date", month + R"(\s+\d{1,2}\s+\d{4}\s+)" + clock, R"([A-Za-z]+\s+\d{1,2}\s+\d{4}\s+)" + clock, true);
    add("Date", month + R"(\s+\d{1,2}\s+)" + clock, R"([A-Za-z]+\s+\d{1,2}\s+)" + clock, true);
    add("Date", R"(\d{1,2}\s+)" + month + R"(\s+\d{4}\s+)" + clock, R"(\d{1,2}\s+[A-Za-z]+\s+\d{4}\s+)" + clock, true);
    // "12-Mar-2024 14:22:01.123" and "2024-Mar-12 14:22:01".
    with_time(R"(\d{1,2}-)" + month + R"(-\d{4})", R"(\d{1,2}-[A-Za-z]+-\d{4})", R"((?:\s+|:))" + clock);
    with_time(R"(\d{4}-)" + month + R"(-\d{1,2})", R"(\d{4}-[A-Za-z]+-\d{1,2})", R"(\s+)" + clock);
    add("Date", R"(\d{1,2}/)" + month + R"(/\d{4}:)" + clock + R"(\s+[+-]\d{4})",
        R"(\d{1,2}/[A-Za-z]+/\d{4}:)" + clock + R"(\s+[+-]\d{4})", true);
    // "12/Mar/2024 14:22:01", a Python web server's access line.
    add("Date", R"(\d{1,2}/)" + month + R"(/\d{4}\s+)" + clock, R"(\d{1,2}/[A-Za-z]+/\d{4}\s+)" + clock, true);
    // "240312 14:22:01", a two-digit year first without separators (Tornado, older MySQL).
    add("Date", R"(\d{6}\s+)" + clock, R"(\d{6}\s+)" + clock, true);
    // "Tue 2024-03-12 14:22:01", the weekday before the date (journald's full form).
    add("Date", weekday + R"(\s+\d{4}-\d{2}-\d{2}\s+)" + clock, R"([A-Za-z]+\s+\d{4}-\d{2}-\d{2}\s+)" + clock, true);
    // "2024/03/12 - 14:22:01": a dash between the date and the time is part of the stamp.
    const std::string dashed = R"(\d{4}[-/.]\d{2}[-/.]\d{2}\s+-\s+)" + clock;
    add("Date", dashed, dashed, true);
    // Inside brackets the date and time are one value, also with a comma between them and a zone
    // written as a word ("[2024-03-12, 14:22:01 UTC]").
    const std::string spaced = R"(\d{4}[-/.]\d{2}[-/.]\d{2},?\s+)" + clock +
                               R"((?:\s*(?:Z|[+-]\d{2}(?::?\d{2})?)|\s+)" + std::string(kZoneBody) + ")?";
    add("Date", spaced, spaced, false);
    const std::string am_pm = R"(\d{1,2}:\d{2}(?::\d{2})?\s*(?i:AM|PM))";
    add("Time", am_pm, am_pm, true);
    for (const LogPattern& p : table)
        if (p.name == "Date" || p.name == "Time") add(p.name, p.body, p.body, false);
    return out;
}

}  // namespace

Table::Table()
    : rows(log_patterns()),
      temporals(temporals_of(rows)),
      key_value(fixed(kKeyValue)),
      list_key(fixed(kListKey)),
      level(fixed(fmt::format("^(?:{})$", level_words()))),
      ordinary_level(fixed(fmt::format("^(?:{})$", kOrdinaryLevelWords))),
      channel_level(fixed(fmt::format(R"(^[^\s.:]+\.(?:{})$)", level_words()))),
      epoch(fixed(fmt::format("^(?:{})$", kEpochBody))),
      epoch_serial(fixed(fmt::format(R"(^(\w+)\(({}):(\d+)\)(:?)$)", kEpochBody))),
      tag(fixed(R"(^[A-Za-z_][\w.\-/]*\[[\w.\-]+\]:$)")),
      zone(fixed(fmt::format("^(?:{})$", kZoneBody))),
      priority(fixed(R"(^<\d{1,3}>)")),
      request_target(fixed(R"(^(?:https?://\S+|/\S*|[\w.\-]+:\d+)$)")),
      klog(fixed(R"(^[DIWEF]\d{4}(?:\d{2})?$)")),
      age(fixed(fmt::format("^(?:{})$", kAgeBody))),
      unit(fixed(fmt::format("^(?:{})$", kUnits))),
      address_port(fixed(R"(^(?:(?:\d{1,3}\.){3}\d{1,3}|\[[a-fA-F0-9:.]+\]|[a-fA-F0-9:]*::[a-fA-F0-9:.]*|)"
                         R"([a-fA-F0-9]{1,4}(?::[a-fA-F0-9]{1,4}){7}):\d{1,5}$)")),
      spans(fixed(R"(^[^\s{}:]*\{[^}]*\}(?::[^\s{}:]*\{[^}]*\})*:$)")) {}

const LogPattern& Table::row(std::string_view name) const {
    return *std::find_if(rows.begin(), rows.end(), [&](const LogPattern& p) { return p.name == name; });
}

}  // namespace pattern
}  // namespace regex_helper
}  // namespace corvane
