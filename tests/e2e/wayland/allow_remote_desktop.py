#!/usr/bin/env python3
# Answers the desktop portal's remote desktop question as a user would, through the accessibility
# bus: ticks "Allow remote interaction" and presses "Share", each time the dialog shows, until
# killed.
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi


def find(accessible, role, word):
    try:
        if accessible.get_role_name() == role and word in accessible.get_name().split():
            return accessible
        for i in range(accessible.get_child_count()):
            found = find(accessible.get_child_at_index(i), role, word)
            if found:
                return found
    except gi.repository.GLib.Error:
        pass  # an application that went away meanwhile
    return None


while True:
    desktop = Atspi.get_desktop(0)
    share = find(desktop, "push button", "Share")
    if share:
        box = find(desktop, "check box", "interaction")
        if box and not box.get_state_set().contains(Atspi.StateType.CHECKED):
            box.get_action_iface().do_action(0)
            # The dialog takes its new state in before it takes the answer.
            time.sleep(0.5)
        share.get_action_iface().do_action(0)
        print("allowed", flush=True)
        time.sleep(2)
    time.sleep(0.2)
