#pragma once
// A value behind a reader-writer lock, reached only through guards: `read()` for a shared hold,
// `write()` for the exclusive one. The pipeline shares its line stores, its search service and the
// facet counts this way; the lock order between them is documented in search_svc.hpp.
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace corvane {

template <class T>
class ReadGuard {
public:
    ReadGuard(std::shared_mutex& mu, const T& value) : lock_(mu), value_(&value) {}
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    const T& get() const { return *value_; }

private:
    std::shared_lock<std::shared_mutex> lock_;
    const T* value_;
};

template <class T>
class WriteGuard {
public:
    WriteGuard(std::shared_mutex& mu, T& value) : lock_(mu), value_(&value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    T& get() const { return *value_; }

private:
    std::unique_lock<std::shared_mutex> lock_;
    T* value_;
};

template <class T>
class RwLocked {
public:
    template <class... A>
    explicit RwLocked(A&&... args) : value_(std::forward<A>(args)...) {}
    RwLocked(const RwLocked&) = delete;
    RwLocked& operator=(const RwLocked&) = delete;

    ReadGuard<T> read() const { return ReadGuard<T>(mu_, value_); }
    WriteGuard<T> write() { return WriteGuard<T>(mu_, value_); }

    // For a caller that already holds the lock in a way the guards cannot express (the processing
    // task's workers, which run while the task holds the guard). Never for anyone else.
    const T& unguarded() const { return value_; }
    T& unguarded() { return value_; }

private:
    mutable std::shared_mutex mu_;
    T value_;
};

}  // namespace corvane
