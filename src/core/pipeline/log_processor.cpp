// The processing task's loop: takes the tab's messages in batches, hands runs of new lines to
// the intake and every other message to its handler in queue order, asks for a repaint after each
// batch, and merges what waits once the queue falls quiet. Also where a line that takes the place
// of the last one is announced (WorkerMsg::ReplaceLast).
//
// Thread: the task's own (spawned by the stream set-up). Locks: none of its own beyond what the
// parts it calls take; the all-lines store for reading when it reports that it fell idle.
#include "core/pipeline/log_processor.hpp"

#include "core/pipeline/processor.hpp"

namespace corvane::log_processor {

// ---- a line that takes the place of the last one

void Processor::on_replace_last(uint64_t line) {
    if (lines_taken_ == 0 || line != lines_taken_ - 1) {
        // Another line came in between: replacing the last one would delete a line nobody replaced.
        LOG_WARN("Not replacing line {}: the last line taken in is line {}; the next line is taken as a new one",
                 line, lines_taken_ == 0 ? std::string("none") : std::to_string(lines_taken_ - 1));
        return;
    }
    // The line to replace goes into the stores first: it is taken out where it stands.
    flush_pending();
    placer_.replace_next(last_line_);
    replaced_id_ = last_line_ ? last_line_->id() : 0;
}

// ---- the loop

bool Processor::handle_batch(std::vector<WorkerMsg>& batch, const std::stop_token& stop) {
    size_t i = 0;
    while (i < batch.size()) {
        // A batch may hold many changes that each pass over every stored line: a shutdown waits for
        // the one at hand only, and the rest of the batch is dropped. (Once the tab is gone, such
        // passes give up at once; the lines queued before the close still go in.)
        if (stop.stop_requested()) return true;
        auto is_line = [](const WorkerMsg& m) {
            return std::holds_alternative<WorkerMsg::LogLine>(m.payload) ||
                   std::holds_alternative<WorkerMsg::FileLine>(m.payload);
        };
        if (is_line(batch[i])) {
            size_t j = i + 1;
            while (j < batch.size() && is_line(batch[j])) ++j;
            intake(batch, i, j);
            i = j;
            continue;
        }
        finish_built();
        ++message_count_;
        auto& p = batch[i].payload;
        if (auto* m = std::get_if<WorkerMsg::AddSearch>(&p)) {
            on_add_search(m->search);
        } else if (auto* m = std::get_if<WorkerMsg::RemoveSearch>(&p)) {
            on_remove_search(m->search);
        } else if (auto* m = std::get_if<std::unique_ptr<WorkerMsg::UpdateColumnConfig>>(&p)) {
            on_update_column_config(**m);
        } else if (auto* m = std::get_if<std::unique_ptr<WorkerMsg::ApplyFacetFilters>>(&p)) {
            on_apply_facet_filters(std::move((*m)->filters));
        } else if (auto* m = std::get_if<WorkerMsg::InitializeFacets>(&p)) {
            on_initialize_facets(m->columns);
        } else if (auto* m = std::get_if<WorkerMsg::ReplaceLast>(&p)) {
            on_replace_last(m->line);
        } else if (std::holds_alternative<WorkerMsg::Close>(p)) {
            flush_pending();
            LOG_INFO("Closing stream");
            return true;
        }
        ++i;
    }
    return false;
}

void Processor::run(const std::stop_token& stop) {
    std::array<std::vector<WorkerMsg>, 2> batches;
    size_t cur = 0;
    bool settled = false;  // idle, with the scratch buffers let go of and every line reported
    while (!stop.stop_requested()) {
        std::vector<WorkerMsg>& batch = batches[cur];
        if (spent_ == &batch) release_spent();
        batch.clear();
        if (rx_.try_recv_batch(batch, kMaxBatch) == 0) {
            // Nothing more is coming right now: show what waits.
            release_spent();
            flush_pending();
            give_back_memory();
            if (busy_since_ != Clock::time_point{}) {
                time_.busy += Clock::now() - busy_since_;
                busy_since_ = {};
                log_times();
            }
            // Once everything is told and let go of, a quiet tab sleeps until a message or its stop.
            const RecvTimeout wait = unreported_lines_ ? RecvTimeout(kIdleSettle)
                                     : settled          ? std::nullopt
                                                        : RecvTimeout(kIdleWait);
            auto r = rx_.recv_batch(batch, kMaxBatch, wait, &stop);
            if (!r && r.error() == RecvError::Timeout) {
                placer_.release_scratch();
                settled = !unreported_lines_;
            }
            if (!r && r.error() == RecvError::Timeout && std::exchange(unreported_lines_, false)) {
                // Every line taken in is in the stores and counted: what a watcher of the load waits
                // for (the window benchmark).
                LOG_DEBUG("Idle with {} lines stored", all_->read()->size());
                continue;
            }
            if (!r) {
                if (r.error() == RecvError::Closed) break;
                continue;
            }
        }
        settled = false;
        if (busy_since_ == Clock::time_point{}) busy_since_ = Clock::now();
        if (handle_batch(batch, stop)) break;
        spent_ = &batch;
        cur ^= 1;
        if (rx_.len() == 0) finish_built();
        placer_.maybe_flush(rx_.len() == 0);
        if (repaint_) repaint_();
    }
    flush_pending();
}

void log_processor(std::function<void()> repaint, SharedLineStore all_lines, SharedLineStore filtered_lines,
                   std::shared_ptr<SharedSearchSvc> search_svc, TabReceiver receiver, bool parse_timestamps,
                   std::stop_token stop) {
    Processor p(std::move(repaint), std::move(all_lines), std::move(filtered_lines), std::move(search_svc),
                std::move(receiver), parse_timestamps);
    p.run(stop);
}

}  // namespace corvane::log_processor
