// `tavolinpc --approve <name>@<address>` from a terminal: the running host approves that waiting
// network peer always.
#pragma once

#include <string>

// 0 when the host approved a waiting peer; 1 when none of that name and address waits or no host
// runs; 2 for an argument that names no peer.
int RunApproveCommand(const std::string& argument);
