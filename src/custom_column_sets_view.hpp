#pragma once
// What the toolbar's list of saved column sets hands back to the log view. The list itself is a
// piece of its own; the log view carries the action out.
#include <string>
#include <variant>

#include "column_set.hpp"

namespace corvane {

struct CustomColumnAction {
    struct Apply {
        CustomColumnConfig config;
    };
    struct Edit {
        std::string id;  // the set's key in the configuration
        CustomColumnConfig config;
    };
    struct Delete {
        std::string id;
    };
    std::variant<Apply, Edit, Delete> value;
};

}  // namespace corvane
