/*
 * Runs one shell line that succeeds at once when the address is already there, and otherwise
 * creates, addresses and raises an interface pair.
 */
#include "second_address.h"

#include <cstdlib>
#include <string>

bool AddSecondAddress() {
    const std::string commands =
        "PATH=\"$PATH:/usr/sbin:/sbin\"; ip -4 addr show | grep -q ' " + std::string(SECOND_ADDRESS) +
        "/' || { ip link add tavolin0 type veth peer name tavolin1 && ip addr add " + SECOND_ADDRESS +
        "/24 dev tavolin0 && ip link set tavolin1 up && ip link set tavolin0 up; } >/dev/null 2>&1";
    return std::system(commands.c_str()) == 0;
}
