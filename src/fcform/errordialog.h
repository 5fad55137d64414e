// SPDX-License-Identifier: MIT
#pragma once
// The dialog for an error that left a handler or a tick: Continue goes on, Quit writes
// "Error: " and the text to standard output and ends the process with status 1.
#include <string>

// An ErrorReporter for SetErrorReporter; GUI thread only.
void ShowErrorDialog(const std::string& text);
