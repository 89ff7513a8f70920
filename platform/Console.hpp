#pragma once
// The console side of the command-line tools: whether a standard stream is a
// terminal, and other programs run to completion with their output collected.

#include <cstdio>
#include <string>
#include <vector>

namespace voksfx {

// True when stream is attached to a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// Runs the program argv[0], looked up in PATH, with the other elements as
// its arguments, exactly as given (no shell sees them). Its standard output
// and standard error are collected in output; its standard input is empty.
// Returns its exit code, or -1 with a reason in error when it could not be
// started or did not end normally. Only the POSIX build can start programs
// this way; on Windows the call fails with a reason.
int RunToCompletion(const std::vector<std::string>& argv, std::string& output, std::string& error);

}  // namespace voksfx
