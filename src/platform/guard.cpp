// SPDX-License-Identifier: MIT
#include "platform/guard.h"

#include <cstdlib>
#include <exception>

#include "platform/console.h"

namespace {
// Catches what a piece of work throws and hands its text to the installed reporter, or prints it
// and exits.
ErrorReporter& Reporter()
{
    static ErrorReporter reporter;
    return reporter;
}

void Report(const std::string& text)
{
    // An empty std::function tests false, which is the state until SetErrorReporter supplies a
    // callable.
    if (Reporter()) {
        Reporter()(text);
        return;
    }
    ConsoleLine("Error: " + text);
    std::exit(1);
}
} // namespace

void SetErrorReporter(ErrorReporter reporter)
{
    Reporter() = std::move(reporter);
}

void Guarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        Report(e.what());
    } catch (...) {
        Report("unknown error");
    }
}
