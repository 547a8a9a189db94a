/*
 * Creates the job table once and leaves one that is already in `services` in place.
 */
#include "core/jobs/commands.hpp"

#include "core/commands/services.hpp"
#include "core/jobs/job_table.hpp"

namespace kestova::jobs {

void register_commands(commands::Dispatcher&, commands::Services& services) {
  if (!services.jobs) services.jobs = std::make_shared<JobTable>();
}

}  // namespace kestova::jobs
