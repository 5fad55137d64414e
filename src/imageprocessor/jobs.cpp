#include "imageprocessor/jobs.h"
#include <stdexcept>
std::unique_ptr<LabourDept> labourDept;
Job::Job(int32_t p, std::string n) : priority(p), name(std::move(n)) {}
Job::~Job() = default;
JGetThumb::JGetThumb(std::string n, int32_t s) : Job(Priority::thumbnail, std::move(n)), stamp(s) {}
std::string JGetThumb::ToString() const { return "GetThumb " + name; }
JPrepare::JPrepare(std::string n, std::shared_ptr<Transformations> t) : Job(Priority::prepare, std::move(n)), transformations(std::move(t)) {}
std::string JPrepare::ToString() const { return "Prepare " + name; }
LabourDept::~LabourDept() = default;
void LabourDept::PostJob(JobPtr) { throw std::logic_error("not built yet"); }
JobPtr LabourDept::TakeJob() { throw std::logic_error("not built yet"); }
void LabourDept::SetIdleJob(JobPtr) { throw std::logic_error("not built yet"); }
