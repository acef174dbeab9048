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
// A key before "=" may hold dots and hyphens (audit-ID=..., http.status=...) and its value may be
// empty ("uname="); before ":" it is a word and a value follows, so that a host and port, a file
// and line, or a word before a colon ("kernel:") is no key and value.
inline constexpr std::string_view kKeyValue = R"(^(?:(\w[\w.\-]*)=(.*)|(\w+):(.+))$)";
// Where the next pair of a comma-joined list starts: "user=app,db=orders".
inline constexpr std::string_view kListKey = R"(^\w[\w.\-]*=)";
// A backslash escapes a quotation mark inside (msg="he said \"hi\"").
inline constexpr std::string_view kDoubleQuoted = R"("(?:[^"\\]|\\.)*")";
inline constexpr std::string_view kSingleQuoted = R"('[^']*')";

// Every level word of the common logging libraries, so that the pattern made from an INFO line
// also reads the other lines of its log: syslog's names, Python's, Java's (log4j and logback,
// java.util.logging), Go's (zap's DPANIC, logrus's four-letter cuts such as ERRO and DEBU), and
// .NET's (its full names, its console's trce/dbug/fail and the three-letter VRB, WRN, FTL). Whole
// words only: INFORMATION is no INFO followed by more. java.util.logging's FINE and CONFIG and
// .NET's fail are levels only as those libraries write them; in other cases they are words of a
// message ("fine", "Config").
// zerolog's console writes TRC, PNC and "???" (no level), PHP writes "Fatal error", "Parse error"
// and Deprecated; PostgreSQL LOG, DEBUG1 to DEBUG5 and, for the lines that follow a message,
// DETAIL, HINT, STATEMENT, CONTEXT, QUERY and LOCATION (in upper case only, as NestJS's LOG).
// These are recognised as a level wherever the line has none yet.
inline constexpr std::string_view kLevelWordList =
    "Fatal error|Parse error|(?i:TRACE|TRAC|TRCE|TRC|VERBOSE|VRB|DEBUG|DEBU|DBUG|DBG|INFORMATIONAL|INFORMATION|"
    "INFO|INF|NOTICE|WARNING|WARN|WRN|ERROR|ERRO|ERR|CRITICAL|CRIT|FATAL|FATA|FTL|SEVERE|ALERT|EMERGENCY|EMERG|"
    "DPANIC|PANIC|PANI|PNC)|FINEST|FINER|FINE|CONFIG|FAIL|fail|Deprecated|DEPRECATED|LOG|DEBUG[1-5]|DETAIL|HINT|"
    "STATEMENT|CONTEXT|QUERY|LOCATION";
// Level words that are also ordinary words: winston's npm levels http and silly (lower case only),
// MySQL's Note and System, the Normal of Kubernetes events. A sample's such word is its level only
// where the logger puts levels: alone in brackets ("[Note]"), or standing alone right after the
// line's time stamp ("2m  Normal  Scheduled"); never as a line's first word before a colon ("http:
// TLS handshake error", Go's) or as a field of its own ("http 2024-03-12T..." of a load balancer).
inline constexpr std::string_view kOrdinaryLevelWords = "http|silly|Note|System|Normal";
// The words that make a sample's token its level, whole words.
std::string level_words();
// What a Level group reads in the other lines: any level word, ordinary ones included.
std::string level_body();
// The marks a key-value store writes as its level after the time stamp ("* Ready", "# Lost").
inline constexpr std::string_view kLevelMarks = R"([.\-*#])";
// The severity letters written alone after the time stamp (klog's kin, capnslog's C and N) or
// first in a bracket (Tornado's "[I 240312 14:22:01 web:2348]"), or alone in one (Gitea's "[I]").
inline constexpr std::string_view kSeverityLetters = "DIWEFNCT";

// The age of a Kubernetes event at the start of a line ("2m", "3h5m", "<unknown>"), which stands
// where other logs write their time stamp.
inline constexpr std::string_view kAgeBody = R"(\d+[smhdy](?:\d+[smhd])?|<unknown>|<invalid>)";

// A time stamp in seconds since the epoch (with a fraction, or written as a float by a JSON-less
// encoder) or in milliseconds.
inline constexpr std::string_view kEpochBody = R"(\d{13}|\d{10}(?:\.\d+)?|\d\.\d+e\+\d{2})";
// A unit written apart from its number ("12.345 ms").
inline constexpr std::string_view kUnits = "ns|us|µs|ms|msecs?|s|secs?|seconds|min|minutes";
// An address and its port, the address of either version ("10.0.0.7:51514", "::1:8000",
// "::ffff:10.0.0.7:51514", "[::1]:8000"): the last number after a colon is the port.
inline constexpr std::string_view kAddressBody =
    R"((?:\d{1,3}\.){3}\d{1,3}|\[[a-fA-F0-9:.]+\]|(?:[a-fA-F0-9]{0,4}:)+(?:(?:\d{1,3}\.){3}\d{1,3}|[a-fA-F0-9]{0,4}))";
// A zone written after the time of day ("14:22:01 UTC", "14:22:01 +0100"): the common abbreviations
// only, so that a level word ("WARN") or a plain word after a time is never read as one.
inline constexpr std::string_view kZoneBody =
    R"((?:UTC|GMT|Z|[ECW]ES?T|[ECMP][SD]T|BST|IST|MSK|JST|KST|HKT|SGT|AE[SD]T|NZ[SD]T|[+-]\d{2}:?\d{2})\b)";
// What a logger writes between its name and the dash before the message: its context's pairs or
// names ("traceId=abc spanId=def", "job-42"), however many, read together.
inline constexpr std::string_view kContext = R"([^\s\-]\S*(?:\s+[^\s\-]\S*)*)";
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
    Regex key_value, list_key, level, ordinary_level, channel_level, epoch, epoch_serial, tag, zone, priority,
        request_target, klog, age, unit, address_port, spans;

    const LogPattern& row(std::string_view name) const;
};

}  // namespace corvane::regex_helper::pattern
