// Runs a program to completion for tests: arguments, a fixed environment,
// standard input from /dev/null (not a terminal), and captured output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavrel::testing {

struct ProcessResult {
  int status = -1;          // exit status, or -1 when killed by a signal
  std::string out;          // everything written to standard output
  std::string err;          // everything written to standard error
};

// Runs `program` with `args` and exactly the environment `env` ("NAME=value"
// entries), in the working directory `cwd` when it is not empty.
ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const std::filesystem::path& cwd = {});

}  // namespace tavrel::testing
