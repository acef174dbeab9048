#pragma once
// A reader-writer lock with an upgradable read mode: a reader that may later become the writer
// without another writer getting in between (look up, and on a miss insert, in one pass).
//
// Modes: shared (any number), upgradable (one at a time, alongside shared readers), exclusive.
// Every writer passes through the same gate as upgradable readers, so while an upgradable reader
// waits for its readers to leave, no other writer can take the lock first. Not recursive: a thread
// holding any mode must not ask for another one on the same lock.
#include <mutex>
#include <shared_mutex>

namespace corvane {

class UpgradableMutex {
public:
    void lock() {
        gate_.lock();
        rw_.lock();
    }
    void unlock() {
        rw_.unlock();
        gate_.unlock();
    }
    void lock_shared() { rw_.lock_shared(); }
    void unlock_shared() { rw_.unlock_shared(); }

    void lock_upgradable() {
        gate_.lock();
        rw_.lock_shared();
    }
    void unlock_upgradable() {
        rw_.unlock_shared();
        gate_.unlock();
    }
    // The gate stays held throughout, so the step from reading to writing admits no other writer.
    void unlock_upgradable_and_lock() {
        rw_.unlock_shared();
        rw_.lock();
    }
    void unlock_and_lock_upgradable() {
        rw_.unlock();
        rw_.lock_shared();
    }

private:
    std::mutex gate_;
    std::shared_mutex rw_;
};

// Scoped upgradable hold; upgrade() turns it into the exclusive hold, released the same way.
class UpgradableLock {
public:
    explicit UpgradableLock(UpgradableMutex& m) : m_(m) { m_.lock_upgradable(); }
    ~UpgradableLock() {
        if (exclusive_) {
            m_.unlock();
        } else {
            m_.unlock_upgradable();
        }
    }
    UpgradableLock(const UpgradableLock&) = delete;
    UpgradableLock& operator=(const UpgradableLock&) = delete;

    void upgrade() {
        if (exclusive_) return;
        m_.unlock_upgradable_and_lock();
        exclusive_ = true;
    }
    void downgrade() {
        if (!exclusive_) return;
        m_.unlock_and_lock_upgradable();
        exclusive_ = false;
    }
    bool exclusive() const { return exclusive_; }

private:
    UpgradableMutex& m_;
    bool exclusive_ = false;
};

}  // namespace corvane
