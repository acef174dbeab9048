/*
 * Turns nlohmann parsing into Result values. A parser callback checks every event: it throws the
 * private TooDeep marker when nesting gets too deep and, for the unique-key variant, DuplicateKey
 * when an object repeats a name. parse_checked catches these and the library's own exceptions and
 * turns each into an error message.
 */
#include "core/text/json.hpp"

#include <set>
#include <vector>

namespace corvane {

namespace {
struct TooDeep {};
struct DuplicateKey {
    std::string key;
};

Result<Json> parse_checked(std::string_view text, bool unique_keys) {
    // Member names of the objects being read, innermost last.
    std::vector<std::set<std::string>> open_objects;
    try {
        Json::parser_callback_t check = [&](int depth, Json::parse_event_t event, Json& parsed) {
            using E = Json::parse_event_t;
            // Checked when an object or array opens, so the error comes before any of its content
            // is read.
            if ((event == E::object_start || event == E::array_start) && depth >= kMaxJsonDepth) throw TooDeep{};
            if (!unique_keys) return true;
            if (event == E::object_start) {
                open_objects.emplace_back();
            } else if (event == E::object_end) {
                open_objects.pop_back();
            } else if (event == E::key && !open_objects.empty()) {
                auto key = parsed.get<std::string>();
                // insert reports false when the name is already in this object's set; the same
                // name in a sibling or nested object is allowed.
                if (!open_objects.back().insert(key).second) throw DuplicateKey{std::move(key)};
            }
            return true;
        };
        return Json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/true);
    } catch (const TooDeep&) {
        return fail("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    } catch (const DuplicateKey& d) {
        // The name is written as JSON text so quotes and control characters in it show escaped.
        return fail("invalid JSON: the member " + to_json_text(Json(d.key)) + " occurs twice");
    } catch (const Json::exception& e) {
        return fail(std::string("invalid JSON: ") + e.what());
    }
}
}  // namespace

Result<Json> parse_json(std::string_view text) { return parse_checked(text, false); }

Result<Json> parse_json_unique_keys(std::string_view text) { return parse_checked(text, true); }

std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace corvane
