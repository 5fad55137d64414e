// SPDX-License-Identifier: MIT
#pragma once
// Jobs for the workers and the process-wide dispatcher that hands them out: by priority, then
// oldest first; one idle job when every queue is empty.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "imageprocessor/transformations.h"

namespace Priority {
inline constexpr int32_t prepare = 1;
inline constexpr int32_t thumbnail = 2;
} // namespace Priority

class Job {
public:
    Job(int32_t priority, std::string name);
    virtual ~Job();
    virtual std::string ToString() const = 0;

    int32_t priority;
    std::string name;
};

class JGetThumb : public Job {
public:
    JGetThumb(std::string name, int32_t stamp);
    std::string ToString() const override; // "GetThumb " + path

    int32_t stamp;
};

class JPrepare : public Job {
public:
    JPrepare(std::string name, std::shared_ptr<Transformations> transformations);
    std::string ToString() const override; // "Prepare " + path

    std::shared_ptr<Transformations> transformations;
};

using JobPtr = std::unique_ptr<Job>;

class LabourDept {
public:
    virtual ~LabourDept();
    virtual void PostJob(JobPtr job);
    virtual JobPtr TakeJob(); // null when there is none
    virtual void SetIdleJob(JobPtr job);

    // Guarded by lock (tests may read them under it).
    std::recursive_mutex lock;
    std::array<std::deque<JobPtr>, 4> queues;
    JobPtr idleJob;
};

// Null until the engine starts; then lives until the process ends.
extern std::unique_ptr<LabourDept> labourDept;
