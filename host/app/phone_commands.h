// `tavolinpc --pair` and `tavolinpc --approve <code>`: pairing a phone with a host that runs
// without a display. Each asks the running host's web link, prints its answer and ends.
#pragma once

// Whether the command line is one of them.
bool IsPhoneCommand(int argc, char** argv);
// Runs it: 0 when the host did it.
int RunPhoneCommand(int argc, char** argv);
