// SPDX-License-Identifier: MIT
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imageprocessor/jobs.h"
#include "platform/console.h"

namespace {

// One call on the dispatcher: post a thumbnail or prepare job, set the idle job, or take a job.
struct Step {
    enum Kind { Thumb, Prep, Idle, Take } kind;
    // Take steps leave the path empty, and only Thumb and Idle steps use the stamp; for the others
    // it stays at 0.
    std::string path;
    int32_t stamp = 0;
};

Step Thumb(std::string path, int32_t stamp)
{
    return {Step::Thumb, std::move(path), stamp};
}
Step Prep(std::string path)
{
    return {Step::Prep, std::move(path)};
}
Step Idle(std::string path, int32_t stamp)
{
    return {Step::Idle, std::move(path), stamp};
}
Step Take()
{
    return {Step::Take, {}};
}

// The rows of kCases fill these members by position, so their order here must match the rows.
struct QueueCase {
    const char* name;
    std::vector<Step> steps;
    // Every job answered, by the Take steps and then by taking until none is left; a thumbnail
    // job shows its stamp after '#'.
    std::vector<std::string> taken;
    // Setting or taking an idle job writes no line, so such a job appears in taken but not here.
    std::vector<std::string> lines; // console lines of the whole case
};

std::string Describe(const Job& job)
{
    // ToString() leaves the stamp out, so it is added here to show which of two posts for one path
    // survived. An idle job in these cases is a JGetThumb as well and gets its stamp too.
    if (auto* thumb = dynamic_cast<const JGetThumb*>(&job))
        return thumb->ToString() + " #" + std::to_string(thumb->stamp);
    return job.ToString();
}

std::vector<Step> NineThumbs()
{
    // Nine different paths are one more than the thumbnail queue holds, so exactly one job has to
    // go.
    std::vector<Step> steps;
    for (int i = 1; i <= 9; ++i)
        steps.push_back(Thumb("/p/" + std::to_string(i), i));
    return steps;
}

std::vector<std::string> NineThumbsTaken()
{
    // Starts at 2 because the ninth post pushes out the oldest job, /p/1, leaving eight.
    std::vector<std::string> taken;
    for (int i = 2; i <= 9; ++i)
        taken.push_back("GetThumb /p/" + std::to_string(i) + " #" + std::to_string(i));
    return taken;
}

std::vector<std::string> NineThumbsLines()
{
    // All nine posts are logged but only eight jobs run. No line tells of the dropped job.
    std::vector<std::string> lines;
    for (int i = 1; i <= 9; ++i)
        lines.push_back("PostJob: GetThumb /p/" + std::to_string(i));
    for (int i = 2; i <= 9; ++i)
        lines.push_back("run job GetThumb /p/" + std::to_string(i));
    return lines;
}

// Each row lists the name, the steps, the jobs answered and the console lines. In
// DuplicateKeepsItsPlace, a and b wait with stamps 1 and 2; posting a with stamp 3 raises the
// waiting job's stamp in place, so a #3 is still answered before b #2. The larger stamp wins
// whichever comes first. Prepare jobs go before thumbnails regardless of posting order, and the
// idle job is answered only when the queues are empty. It sits outside the queues, so a thumbnail
// for the same path is no duplicate of it.
const QueueCase kCases[] = {
    {"EmptyAnswersNullSilently", {Take()}, {}, {}},
    {"LaterStampWins",
     {Thumb("/p/a.jpg", 5), Thumb("/p/a.jpg", 9)},
     {"GetThumb /p/a.jpg #9"},
     {"PostJob: GetThumb /p/a.jpg", "PostJob: GetThumb /p/a.jpg", "already in queue",
      "run job GetThumb /p/a.jpg"}},
    {"EarlierStampDoesNotLower",
     {Thumb("/p/a.jpg", 9), Thumb("/p/a.jpg", 5)},
     {"GetThumb /p/a.jpg #9"},
     {"PostJob: GetThumb /p/a.jpg", "PostJob: GetThumb /p/a.jpg", "already in queue",
      "run job GetThumb /p/a.jpg"}},
    {"DuplicateKeepsItsPlace",
     {Thumb("/p/a", 1), Thumb("/p/b", 2), Thumb("/p/a", 3)},
     {"GetThumb /p/a #3", "GetThumb /p/b #2"},
     {"PostJob: GetThumb /p/a", "PostJob: GetThumb /p/b", "PostJob: GetThumb /p/a",
      "already in queue", "run job GetThumb /p/a", "run job GetThumb /p/b"}},
    {"PathsDifferInCase",
     {Thumb("/p/a.jpg", 1), Thumb("/p/A.jpg", 2)},
     {"GetThumb /p/a.jpg #1", "GetThumb /p/A.jpg #2"},
     {"PostJob: GetThumb /p/a.jpg", "PostJob: GetThumb /p/A.jpg", "run job GetThumb /p/a.jpg",
      "run job GetThumb /p/A.jpg"}},
    {"PrepareBeforeThumbnailPostedFirst",
     {Thumb("/p/a", 1), Prep("/p/a")},
     {"Prepare /p/a", "GetThumb /p/a #1"},
     {"PostJob: GetThumb /p/a", "PostJob: Prepare /p/a", "run job Prepare /p/a",
      "run job GetThumb /p/a"}},
    {"PrepareBeforeThumbnailPostedLast",
     {Prep("/p/a"), Thumb("/p/a", 1)},
     {"Prepare /p/a", "GetThumb /p/a #1"},
     {"PostJob: Prepare /p/a", "PostJob: GetThumb /p/a", "run job Prepare /p/a",
      "run job GetThumb /p/a"}},
    {"SecondPrepareDropped",
     {Prep("/p/a"), Prep("/p/a")},
     {"Prepare /p/a"},
     {"PostJob: Prepare /p/a", "PostJob: Prepare /p/a", "already in queue",
      "run job Prepare /p/a"}},
    {"TakenJobIsNoDuplicate",
     {Thumb("/p/a", 1), Take(), Thumb("/p/a", 2)},
     {"GetThumb /p/a #1", "GetThumb /p/a #2"},
     {"PostJob: GetThumb /p/a", "run job GetThumb /p/a", "PostJob: GetThumb /p/a",
      "run job GetThumb /p/a"}},
    {"ThumbnailQueueKeepsNewestEight", NineThumbs(), NineThumbsTaken(), NineThumbsLines()},
    {"OldestFirstWithinQueue",
     {Prep("/p/c"), Prep("/p/a"), Prep("/p/b")},
     {"Prepare /p/c", "Prepare /p/a", "Prepare /p/b"},
     {"PostJob: Prepare /p/c", "PostJob: Prepare /p/a", "PostJob: Prepare /p/b",
      "run job Prepare /p/c", "run job Prepare /p/a", "run job Prepare /p/b"}},
    {"IdleJobOnlyWhenQueuesEmpty",
     {Idle("/p/i", 7), Thumb("/p/a", 1), Take()},
     {"GetThumb /p/a #1", "GetThumb /p/i #7"},
     {"PostJob: GetThumb /p/a", "run job GetThumb /p/a"}},
    {"IdleJobIsNoDuplicate",
     {Idle("/p/a", 7), Thumb("/p/a", 1)},
     {"GetThumb /p/a #1", "GetThumb /p/a #7"},
     {"PostJob: GetThumb /p/a", "run job GetThumb /p/a"}},
    {"SecondIdleJobReplacesFirst", {Idle("/p/i", 7), Idle("/p/j", 8)}, {"GetThumb /p/j #8"}, {}},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const QueueCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each row of kCases runs as a test of its own with a new dispatcher, so no job carries over
// between cases.
class JobQueue : public testing::TestWithParam<QueueCase> {};

TEST_P(JobQueue, AnswersAndLines)
{
    const QueueCase& c = GetParam();
    LabourDept dept;
    ConsoleRecorder console;
    std::vector<std::string> taken;
    // Answers false once TakeJob gives null, which ends the draining loop below. A Take step on an
    // empty dispatcher adds nothing to taken, which is how the case EmptyAnswersNullSilently is
    // checked.
    auto take = [&] {
        JobPtr job = dept.TakeJob();
        if (job)
            taken.push_back(Describe(*job));
        return job != nullptr;
    };
    for (const Step& step : c.steps) {
        switch (step.kind) {
        case Step::Thumb:
            dept.PostJob(std::make_unique<JGetThumb>(step.path, step.stamp));
            break;
        case Step::Prep:
            // Every post brings its own Transformations object, so the dropped second prepare
            // shows that duplicates are found by path and not by history.
            dept.PostJob(
                std::make_unique<JPrepare>(step.path, std::make_shared<Transformations>()));
            break;
        case Step::Idle:
            // There is room for one idle job: a second call replaces the first, as the last case
            // expects.
            dept.SetIdleJob(std::make_unique<JGetThumb>(step.path, step.stamp));
            break;
        case Step::Take:
            take();
            break;
        }
    }
    // Taking goes on past the listed steps, so jobs still waiting are compared as well and a case
    // need not end in Take steps.
    while (take()) {
    }
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(console.Lines(), c.lines);
    EXPECT_EQ(dept.TakeJob(), nullptr) << "an answered idle job is gone";
}

INSTANTIATE_TEST_SUITE_P(Cases, JobQueue, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<QueueCase>& info) {
                             // GoogleTest wants unique names made of letters, digits and
                             // underscores here, so the name of a new case must keep to that.
                             return std::string(info.param.name);
                         });

TEST(JobQueueContents, WaitingDuplicateKeepsOneJobWithLargerStamp)
{
    LabourDept dept;
    dept.PostJob(std::make_unique<JGetThumb>("/p/a", 5));
    dept.PostJob(std::make_unique<JGetThumb>("/p/a", 9));
    // The queues are read directly, so the dispatcher's lock is held, and it is taken only after
    // the last PostJob.
    std::scoped_lock guard(dept.lock);
    ASSERT_EQ(dept.queues[Priority::thumbnail].size(), 1u);
    // The cast needs no check because only JGetThumb jobs were posted. The waiting job took over
    // the larger stamp, 9, instead of a second job joining it.
    EXPECT_EQ(static_cast<JGetThumb&>(*dept.queues[Priority::thumbnail].front()).stamp, 9);
    // Index 2 is left out because it is the thumbnail queue, checked above.
    for (int p : {0, 1, 3})
        EXPECT_TRUE(dept.queues[static_cast<std::size_t>(p)].empty());
}

TEST(JobQueueContents, OtherQueuesHaveNoLimit)
{
    LabourDept dept;
    // Twenty jobs are well past the eight that the thumbnail queue keeps. The paths must differ,
    // or all but the first would be dropped as duplicates.
    for (int i = 0; i < 20; ++i)
        dept.PostJob(std::make_unique<JPrepare>("/p/" + std::to_string(i),
                                                std::make_shared<Transformations>()));
    std::scoped_lock guard(dept.lock);
    EXPECT_EQ(dept.queues[Priority::prepare].size(), 20u);
}

} // namespace
