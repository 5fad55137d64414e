// SPDX-License-Identifier: MIT
#include "imageprocessor/jobs.h"

#include <algorithm>
#include <utility>

#include "config.h"
#include "platform/console.h"

// Queues jobs and hands them to workers under one lock. PostJob files a job in the queue its
// priority selects, and TakeJob empties the lowest-numbered queue first, so Prepare jobs go ahead
// of thumbnails.
std::unique_ptr<LabourDept> labourDept;

Job::Job(int32_t p, std::string n) : priority(p), name(std::move(n)) {}
Job::~Job() = default;

JGetThumb::JGetThumb(std::string n, int32_t s) : Job(Priority::thumbnail, std::move(n)), stamp(s) {}
std::string JGetThumb::ToString() const
{
    return "GetThumb " + name;
}

JPrepare::JPrepare(std::string n, std::shared_ptr<Transformations> t)
    : Job(Priority::prepare, std::move(n)), transformations(std::move(t))
{}
std::string JPrepare::ToString() const
{
    return "Prepare " + name;
}

LabourDept::~LabourDept() = default;

void LabourDept::PostJob(JobPtr job)
{
    std::scoped_lock guard(lock);
    ConsoleLine("PostJob: " + job->ToString());
    auto& queue = queues.at(static_cast<std::size_t>(job->priority));
    // One name waits at most once per queue. A repeated request is discarded and the waiting job
    // keeps its place.
    for (auto& waiting : queue) {
        if (waiting->name != job->name)
            continue;
        auto* waitingThumb = dynamic_cast<JGetThumb*>(waiting.get());
        auto* newThumb = dynamic_cast<JGetThumb*>(job.get());
        // The later request must not lose its place in the thumbnail cache's order.
        if (waitingThumb != nullptr && newThumb != nullptr)
            waitingThumb->stamp = std::max(waitingThumb->stamp, newThumb->stamp);
        ConsoleLine("already in queue");
        return;
    }
    queue.push_back(std::move(job));
    // Compares queues because job was moved from above and is null. Only thumbnails are capped,
    // with the oldest dropped first.
    if (&queue == &queues[Priority::thumbnail])
        while (queue.size() > static_cast<std::size_t>(config::queuedThumbJobs))
            queue.pop_front();
}

JobPtr LabourDept::TakeJob()
{
    std::scoped_lock guard(lock);
    for (auto& queue : queues) {
        if (queue.empty())
            continue;
        JobPtr job = std::move(queue.front());
        queue.pop_front();
        ConsoleLine("run job " + job->ToString());
        return job;
    }
    // Moving leaves idleJob null, so an idle job is handed out once until SetIdleJob supplies
    // another.
    return std::move(idleJob);
}

void LabourDept::SetIdleJob(JobPtr job)
{
    std::scoped_lock guard(lock);
    idleJob = std::move(job);
}
