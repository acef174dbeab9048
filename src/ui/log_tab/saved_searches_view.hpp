#pragma once
// The saved-searches panel: the content of the toolbar's "Saved searches" pop-up. It lists the
// saved searches of the configuration whose names contain a filter text (ignoring case), and lets
// the user pick one to run in the tab, rename and recolour it, mark it to run in every new tab, or
// delete it. Edits go straight into the shared configuration, which the shell saves on its own
// schedule; only a picked search is handed back. UI thread only.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ui/shell/app_view.hpp"
#include "core/model/search.hpp"

namespace corvane {

// What a frame of the panel produced. Only `Select` leaves the panel.
struct SavedSearchAction {
    struct Select {
        SavedSearch search;
    };
    // A row changed its rename mode or its default mark, or asked for a deletion.
    struct Changed {};
    std::variant<Select, Changed> value;
};

class SavedSearchesView {
public:
    // Draws the panel inside the open pop-up; `filter`: the tab's filter text. A picked search
    // closes the pop-up and is returned as `Select`; nothing else is returned.
    static std::optional<SavedSearchAction> show(AppCtx& ctx, std::string& filter);
    // The filter's test: the name contains the filter, both in lower case; an empty filter keeps
    // every name.
    static bool name_matches(std::string_view name, std::string_view filter);
};

}  // namespace corvane
