// SPDX-License-Identifier: MIT
#pragma once
// Every event handler and timer tick runs inside Guarded: an exception that leaves it goes to the
// reporter (the window installs its error dialog). Without a reporter, the text is written as
// "Error: " and the text, and the process ends with status 1.
#include <functional>
#include <string>

using ErrorReporter = std::function<void(const std::string& text)>;

void SetErrorReporter(ErrorReporter reporter);
void Guarded(const std::function<void()>& work);
