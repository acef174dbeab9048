/*
 * Parses JSON text with a nesting limit, and writes compact JSON text; parse failures come back as
 * errors instead of exceptions.
 */
#include "json.hpp"

namespace corvane {

namespace {
struct TooDeep {};
}  // namespace

Result<Json> parse_json(std::string_view text) {
    try {
        // Aborts the parse at the first object or array opened at depth kMaxJsonDepth, with the
        // outermost at depth 0; with a limit of 2, "[[[1]]]" fails at its third bracket.
        Json::parser_callback_t limit = [](int depth, Json::parse_event_t event, Json&) {
            if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
                depth >= kMaxJsonDepth) {
                throw TooDeep{};
            }
            return true;
        };
        return Json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/true);
    } catch (const TooDeep&) {
        return fail("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    } catch (const Json::exception& e) {
        return fail(std::string("invalid JSON: ") + e.what());
    }
}

std::string to_json_text(const Json& value) {
    // Invalid UTF-8 is replaced instead of throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace corvane
