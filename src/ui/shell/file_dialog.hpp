#pragma once
// The native file choosers (GTK 3, loaded when first asked for). Each runs modally on the calling
// thread, which must be the user-interface thread, and holds up the frame loop while it is open.
// The chosen path is given as the system gave it (not necessarily valid UTF-8).
#include <functional>
#include <optional>
#include <string>

#include "core/base/error.hpp"

namespace corvane::file_dialog {

// A chooser's answer: the path chosen, none when cancelled, or why no chooser can be shown (GTK 3
// could not be loaded or set up; also logged), for the user to be told.
using Choice = Result<std::optional<std::string>>;

// Asks for one existing file to open: no name filter, no start folder, the chooser's default title
// "Open File".
Choice pick_file();

// Asks where to save a log file: title "Save File", one filter "Logfile" (*.log), confirmation
// before overwriting, no preset folder or name.
Choice save_file();

// What the workspace calls to ask for a file to open; tests put their own in its place.
using PickFile = std::function<Choice()>;

}  // namespace corvane::file_dialog
