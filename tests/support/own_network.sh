#!/bin/sh
# Runs a test program in a network namespace of its own with only loopback up, so the host's
# fixed ports (4343, 4242) are the test's own: nothing else on the machine can hold them, and
# such tests run side by side. Root gets a bare network namespace; anyone else gets one inside a
# user namespace of their own. Fails, saying why, when no namespace can be made.
PATH="$PATH:/usr/sbin:/sbin"
if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' own_network "$@"
fi
exec unshare --net --map-root-user -- sh -c 'ip link set lo up && exec "$@"' own_network "$@"
