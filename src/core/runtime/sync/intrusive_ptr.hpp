#pragma once
// A shared pointer whose count lives in the object: one word per reference and no control block,
// for records that exist by the million (log lines) or are shared by many of them.
//
// T provides `intrusive_add_ref(const T*)` and `intrusive_release(const T*)` (found by argument
// lookup); RefCounted below supplies both for the usual case.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace corvane {

template <class T>
class IntrusivePtr {
public:
    struct AdoptTag {};

    IntrusivePtr() noexcept = default;
    IntrusivePtr(std::nullptr_t) noexcept {}
    // Takes a new reference.
    explicit IntrusivePtr(T* p) noexcept : p_(p) {
        if (p_) intrusive_add_ref(p_);
    }
    // Takes over a reference the caller already holds.
    IntrusivePtr(T* p, AdoptTag) noexcept : p_(p) {}
    IntrusivePtr(const IntrusivePtr& o) noexcept : p_(o.p_) {
        if (p_) intrusive_add_ref(p_);
    }
    IntrusivePtr(IntrusivePtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    IntrusivePtr(const IntrusivePtr<U>& o) noexcept : p_(o.get()) {
        if (p_) intrusive_add_ref(p_);
    }
    template <class U>
    IntrusivePtr(IntrusivePtr<U>&& o) noexcept : p_(o.detach()) {}
    IntrusivePtr& operator=(IntrusivePtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~IntrusivePtr() {
        if (p_) intrusive_release(p_);
    }

    static IntrusivePtr adopt(T* p) noexcept { return IntrusivePtr(p, AdoptTag{}); }

    T* get() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Gives up the reference without releasing it.
    T* detach() noexcept { return std::exchange(p_, nullptr); }
    // A new reference, handed out raw.
    T* detach_copy() const noexcept {
        if (p_) intrusive_add_ref(p_);
        return p_;
    }
    void reset() noexcept { IntrusivePtr().swap(*this); }
    void swap(IntrusivePtr& o) noexcept { std::swap(p_, o.p_); }

    friend bool operator==(const IntrusivePtr& a, const IntrusivePtr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const IntrusivePtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

// Base for immutable shared records: a 32-bit count, deleted through the derived type.
template <class Derived>
class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) : refs_(0) {}
    RefCounted& operator=(const RefCounted&) { return *this; }

    uint32_t use_count() const { return refs_.load(std::memory_order_relaxed); }
    // Several references at once (one atomic add or subtraction instead of n).
    void add_refs(uint32_t n) const { refs_.fetch_add(n, std::memory_order_relaxed); }
    void release_refs(uint32_t n) const {
        if (n != 0 && refs_.fetch_sub(n, std::memory_order_acq_rel) == n) delete static_cast<const Derived*>(this);
    }

    friend void intrusive_add_ref(const Derived* p) noexcept { p->refs_.fetch_add(1, std::memory_order_relaxed); }
    friend void intrusive_release(const Derived* p) noexcept {
        if (p->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p;
    }

protected:
    ~RefCounted() = default;

private:
    mutable std::atomic<uint32_t> refs_{0};
};

}  // namespace corvane
