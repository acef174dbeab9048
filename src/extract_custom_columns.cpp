/*
 * Opens the custom-column editor in one of two ways: on a table line with a fresh empty set, or on
 * a stored set, which goes through upgrade_version_0 before it becomes the edited config.
 */
#include "extract_custom_columns.hpp"

namespace corvane {

ExtractCustomColumnsView::ExtractCustomColumnsView() : config(empty_config()) {}

CustomColumnConfig ExtractCustomColumnsView::empty_config() {
    CustomColumnConfig c;
    c.column_data = extract_custom_columns::init_column_data(true);
    c.extraction_type = ExtractionType::Regex;
    c.version = 1;
    return c;
}

void ExtractCustomColumnsView::open_on_line(std::string content) {
    open = true;
    focus_name_field = true;
    // Drops the set and key of any earlier opening, so the editor starts on a new set.
    config = empty_config();
    edit_id.reset();
    log_line = std::move(content);
}

void ExtractCustomColumnsView::open_on_set(std::string id, CustomColumnConfig set) {
    extract_custom_columns::upgrade_version_0(set);
    config = std::move(set);
    edit_id = std::move(id);
    open = true;
}

}  // namespace corvane
