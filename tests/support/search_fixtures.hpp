/*
 * Makes searches for tests. make_search expects a pattern that compiles, because it dereferences
 * the compile result directly. refs_of turns the given shared pointers into WeakSearch entries.
 */
#pragma once
// Searches and lists of matching searches as tests make them.
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/model/log_data.hpp"
#include "core/model/search.hpp"

namespace corvane::testing {

inline SearchPtr make_search(const std::string& pattern, Color32 color = Color32::rgb(1, 2, 3)) {
    return std::make_shared<Search>(*Regex::compile(pattern), Uuid::new_v4(), pattern, kSearchIcon, color);
}

inline SearchRefsPtr refs_of(std::initializer_list<SearchPtr> searches) {
    std::vector<WeakSearch> w(searches.begin(), searches.end());
    return SearchRefsPtr(new SearchRefs(std::move(w)));
}

}  // namespace corvane::testing
