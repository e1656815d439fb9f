// A second address of this machine that is not loopback, for tests in a network namespace of
// their own: connections from it count as coming from another machine.
#pragma once

constexpr const char* SECOND_ADDRESS = "10.77.0.1";

// Puts SECOND_ADDRESS on a pair of virtual Ethernet interfaces made for the purpose; true once it
// is there. Only in a namespace of the test's own, where they go with the namespace.
bool AddSecondAddress();
