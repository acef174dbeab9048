#pragma once
// The "Log Details" window of a log tab: the lines of its DetailLogView as one block of coloured
// monospace text, from the chosen row on, growing by a step of rows whenever its "Loading" label
// scrolls into view.
//
// The text sits in a text field so that it can be selected, copied and edited; the field's own
// glyphs and selection are drawn transparent and the coloured runs are drawn underneath at the
// same positions, the selected part on the selection fill in colours that read there. The field
// holds the text as shown (escape sequences removed), so a selection copies what the user sees.
// An edit replaces the shown text (what stayed keeps its colours) and the data's text, until the
// data is built again. The field is as large as its text and never scrolls itself: when a key or an
// edit moves its caret, the area around it scrolls so that the caret is in view. UI thread only.
#include <cstddef>
#include <string_view>

#include "core/text/color.hpp"
#include "core/model/detail_log_view.hpp"

namespace corvane::detail_window {

// The default text colour: rgb(230, 230, 230) in the dark theme; in the light theme the style's
// override text colour, else its normal text colour.
Color32 default_text_color();

// Draws the window while `view` holds data and is open. `store_len`: lines in the shown store;
// `separator`: the separator text. When the "Loading" label came into view, `rows_to_show` has
// grown by a step and the result is true: the caller rebuilds the data in this frame.
bool show(DetailLogView& view, size_t store_len, std::string_view separator);

}  // namespace corvane::detail_window
