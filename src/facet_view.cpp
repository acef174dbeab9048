#include "facet_view.hpp"

namespace corvane {

void FacetView::show(const util::Area& area, AppCtx& ctx) {
    (void)area;
    (void)ctx;
    // A closed channel is no failure: the names stay as they are.
    if (auto msg = receiver.try_recv()) column_config = std::move(msg->config);
}

}  // namespace corvane
