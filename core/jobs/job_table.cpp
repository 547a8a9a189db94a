/*
 * Runs each job on a detached thread and keeps a shared record of it, so a poll, a cancel or a
 * wait can find it by id. The thread and the table both own the record, so the work can finish
 * even when the table is gone. The table's mutex guards the id map, a record's own mutex guards
 * how its job ended, and the context's mutex guards the progress reader. Where two are held at
 * once, the table's is taken first.
 */
#include "core/jobs/job_table.hpp"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/files/file_registry.hpp"

namespace kestova::jobs {

void JobContext::setProgressReader(std::function<Json()> reader) {
  std::lock_guard lock(mu_);
  reader_ = std::move(reader);
}

// `id` and `kind` are set before the record enters the table and do not change, so they are read
// without `mu`. `ended` has meaning only once `state` has left "running".
struct JobTable::Job {
  std::string id;
  std::string kind;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point ended;
  JobContext context;
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::string state = "running";
  Json result;
  std::string error;
};

JobTable::JobTable(std::size_t keepFinished, std::chrono::seconds keepFor)
    : keepFinished_(keepFinished), keepFor_(keepFor) {}

JobTable::~JobTable() {
  // Running jobs hold their own state; they are asked to stop and finish on
  // their own threads.
  std::lock_guard lock(mu_);
  for (auto& [id, job] : jobs_) job->context.cancel_.cancel();
}

std::string JobTable::start(std::string kind, Work work) {
  auto job = std::make_shared<Job>();
  job->id = files::randomId().substr(0, 32);
  job->kind = std::move(kind);
  {
    std::lock_guard lock(mu_);
    // Pruning happens only here, before the new job is added, so finished jobs can outlive
    // `keepFor_` until the next start.
    prune();
    jobs_[job->id] = job;
  }
  std::thread([job, work = std::move(work)]() mutable {
    Json result;
    std::string error;
    std::string state = "done";
    try {
      result = work(job->context);
    } catch (const std::exception& e) {
      error = e.what();
      state = job->context.cancelled() ? "cancelled" : "failed";
    } catch (...) {
      error = "the job failed";
      state = job->context.cancelled() ? "cancelled" : "failed";
    }
    // What the work holds (an unfinished output file, a connection) is let
    // go before the end is published, so a poll that sees the end also sees
    // its temporary files gone.
    work = nullptr;
    std::lock_guard lock(job->mu);
    // State, result, error and end time change under one lock, so a poll sees the job either still
    // running or fully ended.
    job->state = state;
    job->result = std::move(result);
    job->error = state == "cancelled" ? "cancelled" : std::move(error);
    job->ended = std::chrono::steady_clock::now();
    job->cv.notify_all();
  }).detach();
  return job->id;
}

std::optional<Json> JobTable::progress(const std::string& id, std::optional<std::string> kind) const {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(mu_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return std::nullopt;
    job = it->second;
  }
  if (kind && job->kind != *kind) return std::nullopt;
  Json progress = Json::object();
  {
    std::lock_guard lock(job->context.mu_);
    // The reader runs without the table's lock, so a slow one does not hold up calls for other
    // jobs.
    if (job->context.reader_) progress = job->context.reader_();
  }
  std::lock_guard lock(job->mu);
  // The clock stops at the end time, so late polls of an ended job all report the same
  // `elapsedMs`.
  const auto end = job->state == "running" ? std::chrono::steady_clock::now() : job->ended;
  Json out = {{"job", job->id},
              {"kind", job->kind},
              {"state", job->state},
              {"elapsedMs", std::chrono::duration_cast<std::chrono::milliseconds>(end - job->started).count()},
              {"progress", std::move(progress)}};
  if (job->state == "done") out["result"] = job->result;
  if (job->state == "failed" || job->state == "cancelled") out["error"] = job->error;
  return out;
}

bool JobTable::cancel(const std::string& id, std::optional<std::string> kind) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end() || (kind && it->second->kind != *kind)) return false;
  // This only raises the signal. Work that returns normally in spite of it still ends as "done".
  it->second->context.cancel_.cancel();
  return true;
}

bool JobTable::wait(const std::string& id, std::chrono::milliseconds timeout) const {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(mu_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return false;
    job = it->second;
  }
  std::unique_lock lock(job->mu);
  // The predicate's value is returned, so a timeout with the job still running also gives false.
  return job->cv.wait_for(lock, timeout, [&] { return job->state != "running"; });
}

std::size_t JobTable::running() const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& [id, job] : jobs_) {
    std::lock_guard l(job->mu);
    n += job->state == "running";
  }
  return n;
}

void JobTable::prune() {
  // Called with mu_ held: drops finished jobs past their time, then the
  // oldest finished ones past the count.
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> finished;
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    std::lock_guard l(it->second->mu);
    if (it->second->state != "running") {
      if (now - it->second->ended > keepFor_) {
        it = jobs_.erase(it);
        continue;
      }
      finished.emplace_back(it->second->ended, it->first);
    }
    ++it;
  }
  if (finished.size() <= keepFinished_) return;
  // Pairs sort by end time first, with the id breaking ties.
  std::sort(finished.begin(), finished.end());
  // With 5 finished and 2 kept, i runs over 0, 1 and 2, which leaves the two that ended last.
  for (std::size_t i = 0; i + keepFinished_ < finished.size(); ++i) jobs_.erase(finished[i].second);
}

}  // namespace kestova::jobs
