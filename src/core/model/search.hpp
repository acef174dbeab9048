#pragma once
// Searches: the live, shared `Search`, its stored form `SavedSearch`, and one match `SearchMatch`.
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/text/color.hpp"
#include "core/base/error.hpp"
#include "core/text/regex.hpp"
#include "core/text/uuid.hpp"

namespace corvane {

struct SavedSearch;

// Shared by reference counting between a tab's search service, its processing task, the lines that
// match it (weakly) and the view. Pattern and id never change; name, icon and colour are guarded.
class Search {
public:
    Search(Regex regex, Uuid id, std::string name, char32_t icon, Color32 color)
        : regex_(std::move(regex)), id_(id), name_(std::move(name)), icon_(icon), color_(color) {}

    // A fresh live search (new random id) from a stored one; `default` is not carried.
    static std::shared_ptr<Search> from(const SavedSearch& saved);

    const Regex& regex() const { return regex_; }
    const Uuid& id() const { return id_; }

    std::string name() const {
        std::shared_lock l(mu_);
        return name_;
    }
    char32_t icon() const {
        std::shared_lock l(mu_);
        return icon_;
    }
    Color32 color() const {
        std::shared_lock l(mu_);
        return color_;
    }
    void set_name(std::string n) {
        std::unique_lock l(mu_);
        name_ = std::move(n);
    }
    void set_icon(char32_t c) {
        std::unique_lock l(mu_);
        icon_ = c;
    }
    void set_color(Color32 c) {
        std::unique_lock l(mu_);
        color_ = c;
    }
    // For callers that read several guarded fields at once.
    std::shared_mutex& mutex() const { return mu_; }

private:
    friend struct SavedSearch;  // copies name, icon and colour under one lock

    Regex regex_;
    Uuid id_;
    mutable std::shared_mutex mu_;
    std::string name_;
    char32_t icon_;
    Color32 color_;
};

using SearchPtr = std::shared_ptr<Search>;
using WeakSearch = std::weak_ptr<Search>;

// The icon every search created in a tab gets: U+23FA.
inline constexpr char32_t kSearchIcon = U'\u23FA';

struct SavedSearch {
    Uuid id;
    std::string name;
    Regex query;
    Color32 color;
    char32_t icon = kSearchIcon;
    bool default_ = false;
    // The row of this search in the saved-searches panel is in rename mode. Lives for the run, never
    // stored, and no part of the search's value.
    bool editing = false;

    bool operator==(const SavedSearch& o) const {
        return id == o.id && name == o.name && query == o.query && color == o.color && icon == o.icon &&
               default_ == o.default_;
    }

    // Consumes a live search: copies name, icon and colour; fresh id; `default_` false.
    static Result<SavedSearch> try_from(SearchPtr search);
};

// One match of a live search in the text of one column of a line (byte range on character boundaries).
struct SearchMatch {
    WeakSearch search;
    uint32_t start = 0;
    uint32_t end = 0;
};

}  // namespace corvane
