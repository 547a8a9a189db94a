#pragma once
// Long work (a backup, a restore, a big import or export) runs as a job: the
// command that starts it answers the job's id at once, the view polls its
// progress by that id, and may cancel it. Finished jobs are kept for a while
// so a late poll still reads how they ended.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/bridge/backend.hpp"

namespace kestova::jobs {

using Json = nlohmann::ordered_json;

// What a running job sees: its cancel signal, and a way to publish progress.
class JobContext {
public:
  const bridge::CancelSignal& cancel() const { return cancel_; }
  bool cancelled() const { return cancel_.cancelled(); }
  // Progress is read by polling: the job hands a reader, called on each poll.
  void setProgressReader(std::function<Json()> reader);

private:
  friend class JobTable;
  bridge::CancelSignal cancel_;
  std::mutex mu_;
  std::function<Json()> reader_;
};

class JobTable {
public:
  // The work runs on a thread of its own and answers the job's result; a
  // throw is the job's failure (its message shown as is). A job that sees
  // its cancel signal throws; it then ends as "cancelled".
  using Work = std::function<Json(JobContext&)>;

  explicit JobTable(std::size_t keepFinished = 32, std::chrono::seconds keepFor = std::chrono::minutes(30));
  ~JobTable();
  JobTable(const JobTable&) = delete;
  JobTable& operator=(const JobTable&) = delete;

  // Answers the new job's id.
  std::string start(std::string kind, Work work);
  // {job, kind, state: "running"|"done"|"failed"|"cancelled", elapsedMs,
  //  progress, result?, error?}; nullopt for an unknown id (or one of another kind).
  std::optional<Json> progress(const std::string& id, std::optional<std::string> kind = std::nullopt) const;
  // Asks the job to stop; false for an unknown id. A finished job stays as it ended.
  bool cancel(const std::string& id, std::optional<std::string> kind = std::nullopt);
  // Blocks until the job has ended (tests, shutdown); false when unknown.
  bool wait(const std::string& id, std::chrono::milliseconds timeout = std::chrono::minutes(10)) const;
  std::size_t running() const;

private:
  struct Job;
  void prune();
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;
  std::size_t keepFinished_;
  std::chrono::seconds keepFor_;
};

}  // namespace kestova::jobs
