#include "core/text/ansi_parser.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace corvane::ansi_parser {

namespace {

constexpr char kEsc = '\x1b';

using Palette = std::array<Color32, 8>;

constexpr Palette kDarkNormal = {Color32::hex(0x000000), Color32::hex(0xcd3131), Color32::hex(0x0dbc79),
                                 Color32::hex(0xe5e510), Color32::hex(0x2472c8), Color32::hex(0xbc3fbc),
                                 Color32::hex(0x11a8cd), Color32::hex(0xe5e5e5)};
constexpr Palette kDarkBright = {Color32::hex(0x666666), Color32::hex(0xf14c4c), Color32::hex(0x23d18b),
                                 Color32::hex(0xf5f543), Color32::hex(0x3b8eea), Color32::hex(0xd670d6),
                                 Color32::hex(0x29b8db), Color32::hex(0xffffff)};
constexpr Palette kLightNormal = {Color32::hex(0x000000), Color32::hex(0xaa0000), Color32::hex(0x008755),
                                  Color32::hex(0xaa8c00), Color32::hex(0x1950a0), Color32::hex(0x8c288c),
                                  Color32::hex(0x0080a0), Color32::hex(0x808080)};
constexpr Palette kLightBright = {Color32::hex(0x555555), Color32::hex(0xc81919), Color32::hex(0x00a064),
                                  Color32::hex(0xbea000), Color32::hex(0x2364be), Color32::hex(0xaa3caa),
                                  Color32::hex(0x0096b4), Color32::hex(0x5a5a5a)};

const Palette& normal_palette(bool is_dark) { return is_dark ? kDarkNormal : kLightNormal; }
const Palette& bright_palette(bool is_dark) { return is_dark ? kDarkBright : kLightBright; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_param_char(char c) { return (c >= '0' && c <= '9') || c == ';'; }

bool starts_sequence(std::string_view text, size_t i) {
    return text[i] == kEsc && i + 1 < text.size() && text[i + 1] == '[';
}

// Bytes of the character at `i`: a whole UTF-8 character, or, for invalid bytes, the longest
// prefix of a well-formed sequence (at least one byte), the unit a decoder replaces by U+FFFD.
// Dropping by this length never leaves half a character behind.
size_t char_length_at(std::string_view text, size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    size_t n = 1;
    while (n < len && i + n < text.size()) {
        const auto b = static_cast<unsigned char>(text[i + n]);
        if (n == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
        ++n;
    }
    return n;
}

// The codes of an SGR parameter text: the parts between semicolons read as numbers 0-255; empty
// or larger parts are skipped and do not count as positions. Copyable, so a caller can look ahead
// and commit by assignment without any allocation.
class CodeReader {
public:
    explicit CodeReader(std::string_view params) : params_(params) {}

    std::optional<uint8_t> next() {
        while (pos_ <= params_.size()) {
            size_t end = params_.find(';', pos_);
            if (end == std::string_view::npos) end = params_.size();
            std::string_view part = params_.substr(pos_, end - pos_);
            pos_ = end + 1;
            if (part.empty()) continue;
            unsigned value = 0;
            for (char c : part) {
                value = value * 10 + unsigned(c - '0');
                if (value > 255) break;
            }
            if (value <= 255) return uint8_t(value);
        }
        return std::nullopt;
    }

private:
    std::string_view params_;
    size_t pos_ = 0;
};

struct Style {
    std::optional<Color32> foreground;
    std::optional<Color32> background;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// 38;5;n or 38;2;r;g;b (and 48 likewise). On success the reader moves past the consumed codes;
// otherwise it stays, so the codes that follow are read as codes of their own.
std::optional<Color32> read_extended_colour(CodeReader& reader, bool is_dark) {
    CodeReader ahead = reader;
    const auto kind = ahead.next();
    if (kind == 2) {
        const auto r = ahead.next();
        const auto g = ahead.next();
        const auto b = ahead.next();
        if (r && g && b) {
            reader = ahead;
            return adjust_rgb_for_theme(*r, *g, *b, is_dark);
        }
    } else if (kind == 5) {
        if (const auto index = ahead.next()) {
            reader = ahead;
            return color_256(*index, is_dark);
        }
    }
    return std::nullopt;
}

void apply_sgr(std::string_view params, Style& style, bool is_dark) {
    if (params.empty() || params == "0") {
        style = Style{};
        return;
    }
    CodeReader reader(params);
    while (const auto code = reader.next()) {
        const uint8_t c = *code;
        if (c == 0) {
            style = Style{};
        } else if (c == 1) {
            style.bold = true;
        } else if (c == 3) {
            style.italic = true;
        } else if (c == 4) {
            style.underline = true;
        } else if (c == 22) {
            style.bold = false;
        } else if (c == 23) {
            style.italic = false;
        } else if (c == 24) {
            style.underline = false;
        } else if (c >= 30 && c <= 37) {
            style.foreground = normal_palette(is_dark)[c - 30];
        } else if (c == 38) {
            if (auto colour = read_extended_colour(reader, is_dark)) style.foreground = colour;
        } else if (c == 39) {
            style.foreground.reset();
        } else if (c >= 40 && c <= 47) {
            style.background = normal_palette(is_dark)[c - 40];
        } else if (c == 48) {
            if (auto colour = read_extended_colour(reader, is_dark)) style.background = colour;
        } else if (c == 49) {
            style.background.reset();
        } else if (c >= 90 && c <= 97) {
            style.foreground = bright_palette(is_dark)[c - 90];
        } else if (c >= 100 && c <= 107) {
            style.background = bright_palette(is_dark)[c - 100];
        }
    }
}

void push_segment(std::vector<AnsiSegment>& out, std::string_view text, const Style& style) {
    out.push_back(AnsiSegment{std::string(text), style.foreground, style.background, style.bold, style.italic,
                              style.underline});
}

}  // namespace

std::string strip_ansi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const void* hit = std::memchr(text.data() + i, kEsc, n - i);
        const size_t esc = hit ? size_t(static_cast<const char*>(hit) - text.data()) : n;
        if (!hit || esc + 1 >= n || text[esc + 1] != '[') {
            // Plain text, possibly with a lone ESC that stays.
            const size_t upto = hit ? esc + 1 : n;
            out.append(text.substr(i, upto - i));
            i = upto;
            continue;
        }
        out.append(text.substr(i, esc - i));
        // Everything between '[' and the letter is dropped; multi-byte characters consist of bytes
        // >= 0x80 only, so they go whole and the letter test cannot hit inside one.
        size_t p = esc + 2;
        while (p < n && !is_ascii_letter(text[p])) ++p;
        i = p < n ? p + 1 : n;
    }
    return out;
}

std::vector<AnsiSegment> parse_ansi_themed(std::string_view text, bool is_dark) {
    const size_t n = text.size();
    // Every run ends at an ESC '[', so their count bounds the segments: one allocation for the list.
    size_t max_segments = 1;
    for (size_t i = 0; i < n;) {
        const void* hit = std::memchr(text.data() + i, kEsc, n - i);
        if (!hit) break;
        const size_t esc = size_t(static_cast<const char*>(hit) - text.data());
        if (starts_sequence(text, esc)) ++max_segments;
        i = esc + 1;
    }
    std::vector<AnsiSegment> out;
    out.reserve(max_segments);

    Style style;
    // The current run is always a contiguous range of the input: text between sequences,
    // including any ESC that does not start one.
    size_t run_start = 0;
    size_t i = 0;
    while (i < n) {
        const void* hit = std::memchr(text.data() + i, kEsc, n - i);
        if (!hit) break;
        const size_t esc = size_t(static_cast<const char*>(hit) - text.data());
        if (!starts_sequence(text, esc)) {
            i = esc + 1;
            continue;
        }
        if (esc > run_start) push_segment(out, text.substr(run_start, esc - run_start), style);
        size_t p = esc + 2;
        while (p < n && is_param_char(text[p])) ++p;
        if (p == n) {
            // Unterminated: the sequence runs to the end of the text and goes with it.
            run_start = i = n;
            break;
        }
        const std::string_view params = text.substr(esc + 2, p - (esc + 2));
        const char terminator = text[p];
        i = p + char_length_at(text, p);
        run_start = i;
        if (terminator == 'm') apply_sgr(params, style, is_dark);
    }
    if (n > run_start) push_segment(out, text.substr(run_start), style);
    if (out.empty()) out.push_back(AnsiSegment{});
    return out;
}

Color32 color_256(uint8_t index, bool is_dark) {
    if (index < 8) return normal_palette(is_dark)[index];
    if (index < 16) return bright_palette(is_dark)[index - 8];
    if (index < 232) {
        const int k = index - 16;
        auto level = [](int c) { return uint8_t(c == 0 ? 0 : 55 + 40 * c); };
        return adjust_rgb_for_theme(level(k / 36), level((k / 6) % 6), level(k % 6), is_dark);
    }
    const auto v = uint8_t(8 + 10 * (index - 232));
    return adjust_rgb_for_theme(v, v, v, is_dark);
}

Color32 adjust_rgb_for_theme(uint8_t red, uint8_t green, uint8_t blue, bool is_dark) {
    if (is_dark) return Color32::rgb(red, green, blue);
    const float r = red;
    const float g = green;
    const float b = blue;
    const float brightness = (0.299f * r + 0.587f * g + 0.114f * b) / 255.0f;
    if (!(brightness > 0.6f)) return Color32::rgb(red, green, blue);
    const float factor = 0.6f / brightness;
    auto scale = [factor](float c) { return uint8_t(std::clamp(c * factor, 0.0f, 255.0f)); };
    return Color32::rgb(scale(r), scale(g), scale(b));
}

}  // namespace corvane::ansi_parser
