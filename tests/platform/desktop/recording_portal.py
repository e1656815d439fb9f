#!/usr/bin/env python3
# A RemoteDesktop portal for tests: it owns the portal's name on the bus it is given, writes each
# call it receives to standard error as "CALL <method> <arguments as JSON>", and answers each
# request as the options say. SIGUSR1 makes it end the session, as a desktop does when the user
# stops remote control.
import argparse
import json
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVICE = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
REMOTE = "org.freedesktop.portal.RemoteDesktop"

parser = argparse.ArgumentParser()
parser.add_argument("--address", required=True)
parser.add_argument("--version", type=int, default=1)
parser.add_argument("--answer", type=int, default=0, help="Start's answer: 0 yes, 1 cancelled, 2 failed")
parser.add_argument("--offer-token", default="", help="the restore token Start gives")
parser.add_argument("--stream", default="", help="a stream of this size, WxH, in Start's results")
options = parser.parse_args()


def record(method, *arguments):
    print("CALL", method, json.dumps(arguments, default=str), file=sys.stderr, flush=True)


def sender_part(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, answer, results):
        pass


class Session(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Session")
    def Close(self):
        record("Close")

    @dbus.service.signal("org.freedesktop.portal.Session", signature="a{sv}")
    def Closed(self, details):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.session = None

    def answer(self, sender, token, answer, results):
        request = Request(self.bus, "%s/request/%s/%s" % (PATH, sender_part(sender), token))
        # After the method's reply, as a real portal answers.
        GLib.idle_add(lambda: request.Response(dbus.UInt32(answer), dbus.Dictionary(results, signature="sv")) and False)
        return dbus.ObjectPath(request.__dbus_object_path__)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        record("Get", interface, name)
        if interface == REMOTE and name == "version":
            return dbus.UInt32(options.version, variant_level=1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(REMOTE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options_, sender=None):
        record("CreateSession", options_)
        path = "%s/session/%s/%s" % (PATH, sender_part(sender), options_["session_handle_token"])
        self.session = Session(self.bus, path)
        return self.answer(sender, options_["handle_token"], 0, {"session_handle": dbus.String(path)})

    @dbus.service.method(REMOTE, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session, options_, sender=None):
        record("SelectDevices", session, options_)
        return self.answer(sender, options_["handle_token"], 0, {})

    @dbus.service.method(REMOTE, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session, parent, options_, sender=None):
        record("Start", session, parent, options_)
        results = {"devices": dbus.UInt32(3)}
        if options.offer_token:
            results["restore_token"] = dbus.String(options.offer_token)
        if options.stream:
            width, height = (int(n) for n in options.stream.split("x"))
            size = dbus.Struct((dbus.Int32(width), dbus.Int32(height)), signature="ii")
            stream = dbus.Struct((dbus.UInt32(44), dbus.Dictionary({"size": size}, signature="sv")), signature="ua{sv}")
            results["streams"] = dbus.Array([stream], signature="(ua{sv})")
        return self.answer(sender, options_["handle_token"], options.answer, results if options.answer == 0 else {})

    @dbus.service.method(REMOTE, in_signature="oa{sv}dd")
    def NotifyPointerMotion(self, session, options_, dx, dy):
        record("NotifyPointerMotion", dx, dy)

    @dbus.service.method(REMOTE, in_signature="oa{sv}udd")
    def NotifyPointerMotionAbsolute(self, session, options_, stream, x, y):
        record("NotifyPointerMotionAbsolute", stream, x, y)

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu")
    def NotifyPointerButton(self, session, options_, button, state):
        record("NotifyPointerButton", button, state)

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu")
    def NotifyKeyboardKeysym(self, session, options_, keysym, state):
        record("NotifyKeyboardKeysym", keysym, state)


def end_session():
    if portal.session:
        portal.session.Closed({})
    return True


DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(options.address)
portal = Portal(bus)
bus.request_name(SERVICE)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, end_session)
print("READY", file=sys.stderr, flush=True)
GLib.MainLoop().run()
