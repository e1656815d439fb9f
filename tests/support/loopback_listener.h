// A socket listening on the loopback address, for tests that stand where a host or a peer would.
#pragma once

#include <cstdint>

// Listening on 127.0.0.1:`port` with room for `backlog` connects, the address reused so that a
// port another test has just left is free at once; -1, with errno set, when it cannot be had.
int ListenOnLoopback(uint16_t port, int backlog = 8);
