#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/result.h"

// Runs one command-line program (the installed `claude`, or the install script through
// bash) under a time limit, keeping only the tail of what it writes. Blocks the calling
// thread; adds one reader thread per output stream.
namespace tavo::clients::claude_update {

inline constexpr std::size_t kOutputTailBytes = 65'536;

// The exit status with the last kOutputTailBytes of standard output and of standard error.
using RunOutput = platform::Output;

// Starts the command's program with its arguments and environment changes (no shell in
// between), standard input on the null device, in a process group of its own, and waits
// until it has ended and both its output streams are closed, or until `limit` has passed
// (the whole group is killed then). A non-zero exit or a death by signal is not an error:
// the caller judges the status. The exit's stop signal ends the group too.
Result<RunOutput> run_with_timeout(platform::ProcessSpec command, std::chrono::nanoseconds limit);

// Reads the pipe to its end, keeping the last kOutputTailBytes; closes the pipe.
Result<std::string> read_output_tail(int fd);

// Kills the child's process group and reaps the child; a group that is gone already
// counts as stopped.
Status stop_install_process_tree(platform::Child& child);

}  // namespace tavo::clients::claude_update
