// Starting another program: the launcher, the HotSync hand-over and the tests all start
// programs through this one helper, so none of them leaks the host's state into a child.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime.h"

struct ProgramOptions {
    // The child's whole environment as "NAME=value" entries; none: the caller's own.
    std::optional<std::vector<std::string>> environment;
    // Descriptors that become the child's standard output and standard error; -1 keeps the caller's.
    int standardOutput = -1;
    int standardError = -1;
};

// Starts argv[0] with argv, without a shell; a bare name is looked up in PATH, a name with a
// slash is taken as it is. The child starts with every signal unblocked and every signal a
// program can name at its default handling (the runtime's threads block the closing signals, and
// a host may ignore some), in a session of its own, reading /dev/null, and with no descriptor but
// the three standard ones.
// Returns its pid, or -1 with errno saying why it did not start (a missing or non-executable
// program is reported here, not as an exit status later).
TAVOLIN_RUNTIME_API pid_t StartProgram(const std::vector<std::string>& argv, const ProgramOptions& options = {});
