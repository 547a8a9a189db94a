/*
 * Checks the job table through its public calls with real threads: a normal run, a failure beside
 * a cancel, and the pruning of finished jobs. The jobs are held open by a flag or their cancel
 * signal where a test must see them running, and `wait` marks the point where the end can be read.
 */
#include "core/jobs/job_table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

namespace kestova::jobs {
namespace {

TEST(JobTable, RunsReportsAndEnds) {
  JobTable jobs;
  std::atomic<bool> go{false};
  const std::string id = jobs.start("backup", [&](JobContext& c) -> Json {
    c.setProgressReader([] { return Json{{"rows", 7}}; });
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Json{{"written", true}};
  });
  EXPECT_EQ(id.size(), 32u);
  // `start` may return before the work has set its reader, and until then `progress` is an empty
  // object. The loop gives it up to 1000 tries.
  for (int i = 0; i < 1000 && jobs.progress(id)->at("progress").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto p = jobs.progress(id);
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)["state"], "running");
  EXPECT_EQ((*p)["progress"]["rows"], 7);
  EXPECT_FALSE(p->contains("result"));
  go = true;
  ASSERT_TRUE(jobs.wait(id));
  p = jobs.progress(id);
  EXPECT_EQ((*p)["state"], "done");
  EXPECT_EQ((*p)["result"]["written"], true);
  EXPECT_FALSE(jobs.progress(id, "restore")) << "a job is only seen under its own kind";
  EXPECT_FALSE(jobs.progress("nope"));
}

TEST(JobTable, FailureAndCancelEndDifferently) {
  JobTable jobs;
  const std::string failing = jobs.start("backup", [](JobContext&) -> Json { throw std::runtime_error("disk full"); });
  const std::string cancelled = jobs.start("backup", [](JobContext& c) -> Json {
    while (!c.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The text "stopped" is not what a poll reads, since a cancelled job's error is replaced by
    // "cancelled".
    throw std::runtime_error("stopped");
  });
  ASSERT_TRUE(jobs.wait(failing));
  EXPECT_EQ((*jobs.progress(failing))["state"], "failed");
  EXPECT_EQ((*jobs.progress(failing))["error"], "disk full");
  EXPECT_TRUE(jobs.cancel(cancelled));
  ASSERT_TRUE(jobs.wait(cancelled));
  EXPECT_EQ((*jobs.progress(cancelled))["state"], "cancelled");
  EXPECT_FALSE(jobs.cancel("unknown"));
  EXPECT_TRUE(jobs.cancel(failing)) << "cancelling an ended job is harmless";
  EXPECT_EQ((*jobs.progress(failing))["state"], "failed");
}

TEST(JobTable, KeepsOnlyTheNewestFinishedJobs) {
  JobTable jobs(2);
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    ids.push_back(jobs.start("x", [i](JobContext&) -> Json { return i; }));
    ASSERT_TRUE(jobs.wait(ids.back()));
    // The pause keeps the end times apart, so the order of pruning does not fall back to the
    // random ids.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Starting the fourth job already dropped ids[0], with three finished and two kept. This start
  // finds ids[1] to ids[3] finished and drops ids[1].
  jobs.start("x", [](JobContext&) -> Json { return 0; });  // starting prunes
  EXPECT_FALSE(jobs.progress(ids[0]));
  EXPECT_FALSE(jobs.progress(ids[1]));
  EXPECT_TRUE(jobs.progress(ids[3]));
}

}  // namespace
}  // namespace kestova::jobs
