// The ANSI functions run for every line of a tab: they must allocate their results and nothing
// else. This binary counts heap allocations through a replaced global operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "core/text/ansi_parser.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_COUNT_ALLOCATIONS 0  // sanitizers bring their own allocator
#else
#define CORVANE_COUNT_ALLOCATIONS 1
#endif

#if CORVANE_COUNT_ALLOCATIONS
namespace {
thread_local long g_allocations = 0;
}

void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

using namespace corvane::ansi_parser;

namespace {

template <class F>
long allocations_of(F&& f) {
#if CORVANE_COUNT_ALLOCATIONS
    const long before = g_allocations;
    f();
    return g_allocations - before;
#else
    f();
    return -1;
#endif
}

}  // namespace

TEST(AnsiAllocations, OnlyTheResultIsAllocated) {
    if (!CORVANE_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocation counting is off under sanitizers";
    // Runs longer than the small-string buffer, so each segment's text needs exactly one block.
    std::string line;
    for (int i = 0; i < 50; ++i) line += "\x1b[1;38;2;200;100;50mrun of text number " + std::to_string(i);
    line += "\x1b[0m\x1b[m\x1b[2K";  // sequences without text between them add no segment

    std::vector<corvane::AnsiSegment> segments;
    EXPECT_EQ(allocations_of([&] { segments = parse_ansi_themed(line, false); }), 1 + 50);
    EXPECT_EQ(segments.size(), 50u);

    std::string stripped;
    EXPECT_EQ(allocations_of([&] { stripped = strip_ansi(line); }), 1);
    EXPECT_EQ(allocations_of([&] { stripped = strip_ansi(std::string(1000, 'x')); }), 2);  // argument + result
}
