#pragma once
// The columns a new log tab starts with, and the kinds its main table leaves out.
#include <unordered_set>
#include <vector>

#include "core/model/column_model.hpp"

namespace corvane::constants {

// Actions, Line, Matches, Timestamp (hidden), Pod, Container, Content (visible as asked).
std::vector<ColumnDef> default_columns(bool content_visible);
// Holds Actions only; the tab's main table skips these kinds even when the column is visible.
std::unordered_set<LogColumn> hidden_columns();

}  // namespace corvane::constants
