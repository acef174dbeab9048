#pragma once
// The list of saved column sets, the content of the toolbar's "Custom column sets" menu: one row
// per set (by key), whose name applies it and whose buttons open it in the editor or delete it.
// It changes nothing itself; what was chosen goes back to the log view, which carries it out.
#include <optional>
#include <string>
#include <variant>

#include "core/model/column_set.hpp"
#include "ui/shell/util_ui.hpp"

namespace corvane {

struct AppCtx;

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

class CustomColumnSetsView {
public:
    // Draws the list into the open menu; returns what was clicked this frame, if anything. Reads
    // the configuration's column sets and keeps nothing between frames.
    static std::optional<CustomColumnAction> show(const util::Area& area, AppCtx& ctx);
};

}  // namespace corvane
