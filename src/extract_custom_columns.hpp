#pragma once
// State of a log tab's custom-column editor, as far as the log view opens it and takes its
// results. The editor window is a piece of its own and adds to this state.
#include <optional>
#include <string>

#include "column_set.hpp"

namespace corvane {

class ExtractCustomColumnsView {
public:
    ExtractCustomColumnsView();

    bool open = false;
    // Keyboard focus goes to the name field in the next frame; cleared by the log view after it.
    bool focus_name_field = false;
    // The column set being edited.
    CustomColumnConfig config;
    // The key of the stored set being edited; none for a new set.
    std::optional<std::string> edit_id;
    // The sample line the columns are extracted from.
    std::string log_line;
    // A column set that "Apply" stored; the log view takes it and applies it to the tab.
    std::optional<CustomColumnConfig> applied;

    // A new, empty set: no name, no pattern, the standard columns, extraction by regex, version 1.
    static CustomColumnConfig empty_config();
    // Opens the editor for a new set taken from a table line (`content`: its text without ANSI).
    void open_on_line(std::string content);
    // Opens the editor on a stored set; its sample line stays.
    void open_on_set(std::string id, CustomColumnConfig set);
};

}  // namespace corvane
