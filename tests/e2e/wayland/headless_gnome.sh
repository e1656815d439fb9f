#!/bin/bash
# A headless Wayland desktop for tests: PipeWire, mutter with a virtual monitor and Xwayland, the
# desktop portal with its GNOME backend, and a user who allows remote desktop sessions, all on a session
# bus of their own in the runtime folder given. Prints "ready <bus address> <X display>
# <X authority file>" on standard error once the portal serves RemoteDesktop; ends everything
# when it is ended with SIGTERM.
set -u
runtime="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export XDG_RUNTIME_DIR="$runtime" XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
export WAYLAND_DISPLAY=wayland-tavolin
unset DISPLAY DBUS_SESSION_BUS_ADDRESS
pids=()
DISPLAY=
# Xwayland's lock files and sockets are left behind when mutter ends on a signal.
end() {
    kill "${pids[@]}" 2>/dev/null
    wait
    local n=${DISPLAY#:}
    [ -n "$n" ] && for d in "$n" $((n + 1)); do
        [ -e "/tmp/.X$d-lock" ] && ! kill -0 "$(tr -d ' ' < "/tmp/.X$d-lock")" 2>/dev/null &&
            rm -f "/tmp/.X$d-lock" "/tmp/.X11-unix/X$d"
    done
    exit 0
}
trap end TERM INT

exec 3< <(dbus-daemon --session --nofork --print-address=1 2>/dev/null)
pids+=($!)
read -r -u 3 DBUS_SESSION_BUS_ADDRESS
export DBUS_SESSION_BUS_ADDRESS

# The screens the remote desktop session shows are PipeWire streams; mutter makes them.
pipewire > "$runtime/pipewire.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    [ -S "$runtime/pipewire-0" ] && break
    sleep 0.1
done

mutter --headless --wayland --virtual-monitor 1024x768 --wayland-display "$WAYLAND_DISPLAY" \
    > "$runtime/mutter.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    grep -q "Using public X11 display" "$runtime/mutter.log" && [ -S "$runtime/$WAYLAND_DISPLAY" ] && break
    sleep 0.1
done
DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$runtime/mutter.log" | head -1)
XAUTHORITY=$(ls "$runtime"/.mutter-Xwaylandauth.* | head -1)
export DISPLAY XAUTHORITY
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_RUNTIME_DIR XDG_SESSION_TYPE DISPLAY \
    XAUTHORITY
/usr/libexec/xdg-desktop-portal-gnome > "$runtime/portal-gnome.log" 2>&1 &
pids+=($!)
sleep 0.5
/usr/libexec/xdg-desktop-portal > "$runtime/portal.log" 2>&1 &
pids+=($!)
/usr/bin/python3 "$here/allow_remote_desktop.py" > "$runtime/allow.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    gdbus introspect --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
        2>/dev/null | grep -q org.freedesktop.portal.RemoteDesktop && break
    sleep 0.1
done
echo "ready $DBUS_SESSION_BUS_ADDRESS $DISPLAY $XAUTHORITY" >&2
wait
