#pragma once
// Gives the memory that a closed tab freed back to the system. The heap keeps freed memory for
// reuse; after a big tab is closed that is hundreds of megabytes the process keeps while it uses a
// few. The tab's stores go a moment after the tab (the pipeline lets go of them on its own
// threads, a save in progress holds them until it is written): once every object handed to
// release_after() is gone, malloc_trim gives back what the heap no longer uses.
//
// While a closed tab's memory is being freed (from release_after() until its trim), the heap
// merges each freed block at once: glibc otherwise keeps small freed blocks apart for quick reuse
// (its "fast bins") and merges them only when trimming, and in the arena of a thread other than
// the main one what they merge into at the arena's end is out of every trim's reach and stays
// resident, tens of megabytes after a large tab whose columns worker threads extracted. Merged as
// they are freed, an arena's free end goes back as it forms. Loading is slower without fast bins:
// each batch holds them off (FastBinsOff) only until its own trim, or until its watch ends.
//
// release_after() is called on the user-interface thread. The watch and the trim (a walk over the
// heap: milliseconds for a large one, seconds for hundreds of megabytes of scattered free blocks)
// run on a thread this object starts at the first call. The destructor never waits for a trim:
// the watch ends, and a trim under way, which cannot be cut short, finishes on its own while its
// thread is joined off the owner's thread (Background). One mutex, held for short moments only;
// the state behind it is shared with the thread.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "core/runtime/system/background.hpp"

namespace corvane {

class MemoryReturn {
public:
    using Trim = std::function<void()>;
    // `trim` gives the memory back; malloc_trim when absent (tests count instead).
    explicit MemoryReturn(Trim trim = {});
    ~MemoryReturn();
    MemoryReturn(const MemoryReturn&) = delete;
    MemoryReturn& operator=(const MemoryReturn&) = delete;

    // Trims once every object of `held` is gone. Objects still alive after ten minutes are held on
    // purpose by someone else: the watch for them ends then, without a trim.
    void release_after(std::vector<std::weak_ptr<const void>> held);
    // Trims done so far.
    size_t trims() const;

private:
    struct State;
    Worker<State> st_;
};

}  // namespace corvane
