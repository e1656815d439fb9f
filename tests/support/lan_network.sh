#!/bin/sh
# Runs a test program in a network namespace of its own with loopback up and a veth pair, its ends
# at 10.71.0.1 and 10.71.0.2: a host there is reached at an address that is not loopback, as a
# phone reaches the PC, and the host's ports are the test's own. Fails when no namespace can be made.
PATH="$PATH:/usr/sbin:/sbin"
# The ends get no IPv6 link-local addresses: those settle a second or two after the link comes
# up, and a browser started meanwhile takes the change for a new network and drops its loads.
setup='ip link set lo up &&
  ip link add lan0 type veth peer name lan1 &&
  ip link set lan0 addrgenmode none && ip link set lan1 addrgenmode none &&
  ip addr add 10.71.0.1/24 dev lan0 && ip addr add 10.71.0.2/24 dev lan1 &&
  ip link set lan0 up && ip link set lan1 up && exec "$@"'
if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- sh -c "$setup" lan_network "$@"
fi
exec unshare --net --map-root-user -- sh -c "$setup" lan_network "$@"
