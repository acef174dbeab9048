#include "core/model/search.hpp"

namespace corvane {

std::shared_ptr<Search> Search::from(const SavedSearch& saved) {
    return std::make_shared<Search>(saved.query, Uuid::new_v4(), saved.name, saved.icon, saved.color);
}

Result<SavedSearch> SavedSearch::try_from(SearchPtr search) {
    if (!search) return fail("no search to save");
    SavedSearch s{.id = Uuid::new_v4(),
                  .name = {},
                  .query = search->regex(),
                  .color = {},
                  .icon = kSearchIcon,
                  .default_ = false};
    {
        std::shared_lock l(search->mutex());
        // One lock for all three, so that a rename racing with this copy cannot pair a new name
        // with an old colour.
        s.name = search->name_;
        s.icon = search->icon_;
        s.color = search->color_;
    }
    return s;
}

}  // namespace corvane
