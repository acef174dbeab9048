#pragma once
// Reads the custom-column editor's sample line away from the window's thread: generating a
// pattern for it, or compiling the pattern the user wrote and matching it against the line. Both
// grow with the line and the pattern (a user's pattern may hold hundreds of groups), so a frame
// only hands a request over and polls for the answer; the window stays responsive whatever the
// sample. Only the first regex_helper::kMaxSampleBytes of the line are read, as generation reads
// them: the values shown are those of that piece.
//
// Owned by one editor and called from the UI thread only. The reader's own thread is started on
// the first request; an answer to the latest request wakes the owner's frame loop (`wake`, called
// on the reader's thread). The reader never makes its owner wait: when it goes, its requests are
// dropped, and a read under way, which cannot be cut short, finishes on its own and its thread is
// joined off the owner's thread (Background). Requests and answers pass under one mutex, held
// only to hand them over; the state behind it is shared with the thread, so it outlives the
// reader while a read finishes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/runtime/system/background.hpp"
#include "core/text/regex.hpp"
#include "core/text/regex_helper.hpp"

namespace corvane {

class SampleReader {
public:
    struct Request {
        bool generate = false;  // generate a pattern for the line, else compile `pattern`
        std::string line;
        std::string pattern;
    };
    struct Answer {
        uint64_t id = 0;
        bool generate = false;
        // Generation: the pattern and its columns to show, or why there is none.
        std::optional<Result<regex_helper::GeneratedRegex>> generated;
        // The pattern read with: the generated one, or the request's compiled; none when the
        // request's pattern does not compile.
        std::optional<Regex> regex;
        // The groups of the first match in the piece read, one per group of `regex` (none when it
        // took no part); empty when the pattern does not match.
        std::vector<std::optional<std::string>> groups;
        bool matched = false;
        // Why the request's pattern does not compile (the engine's words); empty when it does.
        std::string error;
    };

    // `wake` asks the owner's frame loop for a frame: called on the reader's thread once an answer
    // is there, never after the reader is gone. It must not call back into the reader.
    explicit SampleReader(std::function<void()> wake = {});
    ~SampleReader();
    SampleReader(const SampleReader&) = delete;
    SampleReader& operator=(const SampleReader&) = delete;

    // Hands a request over; it replaces one not yet started, and the answer to any earlier one is
    // dropped. Returns its id. Never waits for the reading.
    uint64_t request(Request r);
    // Drops the latest request, and its answer when it comes.
    void cancel();
    // The answer to the latest request once it is there (once); none before.
    std::optional<Answer> take();
    // A request is being read, or waits to be.
    bool busy() const;
    // Waits until the latest request is answered or `timeout` passes; true when it is. For tests.
    bool wait(std::chrono::milliseconds timeout) const;

    // Called on the reader's thread before each request is read (tests hold it there).
    static inline std::function<void()> before_read_for_tests;

    // The piece of a sample line that is read: its first kMaxSampleBytes, cut at a character.
    static std::string_view piece(std::string_view line);
    // What the reader's thread does with a request: exposed so that it can be measured alone.
    static Answer read(const Request& r);

private:
    struct State;
    Worker<State> st_;
};

}  // namespace corvane
