#pragma once
// The token table of the generator, as data: what each kind of value looks like in a sample line
// (to recognise it) and what its group reads in the other lines of the log (the whole family, not
// the sample's spelling of it). The rows of `log_patterns`, the dates and times written as several
// words, the level words of the common logging libraries, zones, epoch stamps, and the fixed
// patterns the readers test tokens with. Built once per generation; no state beyond that.
#include <string>
#include <string_view>
#include <vector>

#include "core/text/regex.hpp"
#include "core/text/regex_helper.hpp"

namespace corvane::regex_helper::pattern {

inline constexpr std::string_view kTailName = "Message";
inline constexpr std::string_view kBracketsName = "Brackets";
inline constexpr std::string_view kSeparator = R"(\s+)";
// A key before "=" may hold dots and hyphens (audit-ID=..., http.status=...); before ":" it is a
// word, so that a host and port or a file and line is no key and value.
inline constexpr std::string_view kKeyValue = R"(^(?:(\w[\w.\-]*)=|(\w+):)(.+)$)";
// Where the next pair of a comma-joined list starts: "user=app,db=orders".
inline constexpr std::string_view kListKey = R"(^\w[\w.\-]*=)";
inline constexpr std::string_view kDoubleQuoted = R"("[^"]*")";
inline constexpr std::string_view kSingleQuoted = R"('[^']*')";

// Every level word of the common logging libraries, so that the pattern made from an INFO line
// also reads the other lines of its log: syslog's names, Python's, Java's (log4j and logback,
// java.util.logging), Go's (zap's DPANIC, logrus's four-letter cuts such as ERRO and DEBU), and
// .NET's (its full names, its console's trce/dbug/fail and the three-letter VRB, WRN, FTL). Whole
// words only: INFORMATION is no INFO followed by more. java.util.logging's FINE and CONFIG and
// .NET's fail are levels only as those libraries write them; in other cases they are words of a
// message ("fine", "Config").
// zerolog's console writes TRC, PNC and "???" (no level), winston's npm levels add http and silly
// (lower case only: "HTTP" is a word of messages), PHP writes "Fatal error", "Parse error" and
// Deprecated.
inline constexpr std::string_view kLevelBody =
    "(?:(?:Fatal error|Parse error|(?i:TRACE|TRAC|TRCE|TRC|VERBOSE|VRB|DEBUG|DEBU|DBUG|DBG|INFORMATIONAL|INFORMATION|"
    "INFO|INF|NOTICE|WARNING|WARN|WRN|ERROR|ERRO|ERR|CRITICAL|CRIT|FATAL|FATA|FTL|SEVERE|ALERT|EMERGENCY|EMERG|"
    "DPANIC|PANIC|PANI|PNC)|FINEST|FINER|FINE|CONFIG|FAIL|fail|Deprecated|DEPRECATED|http|silly)\\b|\\?\\?\\?)";

// A time stamp in seconds since the epoch (with a fraction, or written as a float by a JSON-less
// encoder) or in milliseconds.
inline constexpr std::string_view kEpochBody = R"(\d{13}|\d{10}(?:\.\d+)?|\d\.\d+e\+\d{2})";
// A zone written after the time of day ("14:22:01 UTC", "14:22:01 +0100"): the common abbreviations
// only, so that a level word ("WARN") or a plain word after a time is never read as one.
inline constexpr std::string_view kZoneBody =
    R"((?:UTC|GMT|Z|[ECW]ES?T|[ECMP][SD]T|BST|IST|MSK|JST|KST|HKT|SGT|AE[SD]T|NZ[SD]T|[+-]\d{2}:?\d{2})\b)";
// Key=value pairs of a header, however many, read together.
inline constexpr std::string_view kHeaderPairs = R"([\w.\-]+=\S*(?:\s+[\w.\-]+=\S*)*)";
// A Rust target, "crate::module::item".
inline constexpr std::string_view kTargetBody = R"(\w+(?:::\w+)*)";
// The spans before a Rust target: "request{id=7 path=/a}:db{}:".
inline constexpr std::string_view kSpans =
    R"((?:(?<{}>[^\s{{}}:]*\{{[^}}]*\}}(?::[^\s{{}}:]*\{{[^}}]*\}})*):\s+)?)";

// The time of day after a date, with its fraction and zone.
inline constexpr std::string_view kClockTail =
    R"((?:T\d{1,2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?(?:Z|[+-]\d{2}(?::?\d{2})?)?)?)";
inline constexpr std::string_view kClock = R"(\d{1,2}:\d{2}:\d{2}(?:[.,]\d+)?)";
inline constexpr std::string_view kMonth = "(?i:(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*)";
inline constexpr std::string_view kWeekday = "(?i:(?:mon|tue|wed|thu|fri|sat|sun)[a-z]*)";

// Group names that the tail and the pipeline's own fields of pod lines take.
inline constexpr std::string_view kTakenNames[] = {kTailName, "Pod", "Container"};

// A fixed pattern of the generator; one that does not compile is a programming error and aborts.
Regex fixed(std::string_view pattern);

// A date or time written as several words ("Mar 12 14:22:01", "Tue Mar 12 14:22:01.123 2024",
// "12/Mar/2024:14:22:01 +0000"), or one of the table's, found at the start of a text.
struct Temporal {
    std::string_view name;
    Regex start;       // anchored at the start of the text
    std::string body;  // what the pattern reads: the family, not the sample's spelling
    bool in_line;      // tried on the tokens of the line (otherwise only inside brackets and quotes)
};

// Everything a generation looks tokens up in.
struct Table {
    Table();

    std::vector<LogPattern> rows;  // log_patterns()
    std::vector<Temporal> temporals;
    Regex key_value, list_key, level, channel_level, epoch, tag, zone, priority, request_target, klog;

    const LogPattern& row(std::string_view name) const;
};

}  // namespace corvane::regex_helper::pattern
