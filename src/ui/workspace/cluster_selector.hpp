#pragma once
// The cluster context selector at the top of the side bar: the choice of the context at start and
// by the user, and the combo box that lists the contexts of the kubeconfig. The namespace list
// holds its state and draws it. UI thread only.
#include <optional>
#include <string>
#include <vector>

#include "ui/shell/app_view.hpp"
#include "ui/components/nav_widgets.hpp"

namespace corvane::cluster_selector {

// The context to select at start: the stored one (kept even when the kubeconfig no longer lists
// it), else the first listed; none when neither exists.
std::optional<std::string> initial_context(const std::vector<std::string>& contexts,
                                           const std::optional<std::string>& stored);

// Makes `name` the context in use and announces it on the bus. A choice of the user (not the one
// made at start) also clears the ticked namespaces, which belong to the previous context, and is
// stored in the configuration for the next start.
void select(AppCtx& ctx, const std::string& name, bool by_user);

// The combo box, `width` points wide, showing `selected`; its pop-up lists `contexts` as radio
// buttons. Returns the context clicked in this frame when it is not `selected`. The open pop-up's
// buttons are noted in `drawn` as "ctx:<name>".
std::optional<std::string> combo(const std::vector<std::string>& contexts, const std::string& selected, float width,
                                 nav_widgets::ItemRects* drawn = nullptr);

}  // namespace corvane::cluster_selector
