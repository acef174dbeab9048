#pragma once
// Joins threads whose owner went while they still had work to finish: a reading of a sample line
// that a closed editor no longer waits for, a memory trim under way when the window closed. The
// owner hands its OwnedThread over and returns at once, so the window's thread never waits for
// such work; the thread finishes on its own and is joined here. What a thread handed over works
// on must outlive its owner (state shared with the thread), and its work must be bounded.
//
// hand_over() is called from any thread. A joiner thread, started by a hand-over and ending once
// nothing is left to join, joins the threads in the order they came. join_all() waits for every
// thread handed over, and for the joiner; main calls it once the window has gone, so that no
// thread runs into the exit handlers. Process-wide, created on first use and never destroyed (a
// hand-over may come while main's locals go). One mutex, never held while joining.
#include <cstddef>

#include "core/runtime/owned_thread.hpp"

namespace corvane::thread_joiner {

// Takes `thread` and joins it on the joiner's thread. Never waits for it. Where no joiner thread
// can be started, the thread is joined by join_all().
void hand_over(OwnedThread thread);

// Waits until every thread handed over so far has ended and been joined, the joiner included.
void join_all();

// Threads handed over and not yet joined. For tests.
size_t pending();

}  // namespace corvane::thread_joiner
