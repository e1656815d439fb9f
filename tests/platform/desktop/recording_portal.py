#!/usr/bin/env python3
# A RemoteDesktop portal for tests: it owns the portal's name on the bus it is given, writes each
# call it receives to standard error as "CALL <method> <arguments as JSON>", and answers each
# request as the options say. Its ScreenCast interface takes the session's sources, and Start
# then gives the streams asked for. SIGUSR1 makes it end the session, as a desktop does when the
# user stops remote control.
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
SCREEN_CAST = "org.freedesktop.portal.ScreenCast"

parser = argparse.ArgumentParser()
parser.add_argument("--address", required=True)
parser.add_argument("--version", type=int, default=1)
parser.add_argument("--answer", type=int, default=0, help="Start's answer: 0 yes, 1 cancelled, 2 failed")
parser.add_argument("--offer-token", default="", help="the restore token Start gives")
parser.add_argument("--stream", action="append", default=[],
                    help="a stream WxH or WxH@X,Y in Start's results once sources are selected; may repeat")
parser.add_argument("--no-screen-cast", action="store_true", help="serve no ScreenCast interface")
parser.add_argument("--sources-answer", type=int, default=0, help="SelectSources' answer")
parser.add_argument("--screens-fail", action="store_true", help="Start fails for a session with sources, as without PipeWire")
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
        self.sources = False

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
        self.sources = False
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
        if self.sources and options.screens_fail:
            return self.answer(sender, options_["handle_token"], 2, {})
        results = {"devices": dbus.UInt32(3)}
        if options.offer_token:
            results["restore_token"] = dbus.String(options.offer_token)
        if self.sources and options.stream:
            results["streams"] = dbus.Array([stream(44 + i, text) for i, text in enumerate(options.stream)],
                                            signature="(ua{sv})")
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


def pair(a, b):
    return dbus.Struct((dbus.Int32(int(a)), dbus.Int32(int(b))), signature="ii")


def stream(node, text):
    size, _, position = text.partition("@")
    properties = {"size": pair(*size.split("x")), "source_type": dbus.UInt32(1)}
    if position:
        properties["position"] = pair(*position.split(","))
    return dbus.Struct((dbus.UInt32(node), dbus.Dictionary(properties, signature="sv")), signature="ua{sv}")


class PortalWithScreenCast(Portal):
    @dbus.service.method(SCREEN_CAST, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectSources(self, session, options_, sender=None):
        record("SelectSources", session, options_)
        # As the real portal: a remote desktop's screen cast persists only through RemoteDesktop.
        if "persist_mode" in options_ or "restore_token" in options_:
            raise dbus.exceptions.DBusException("Remote desktop sessions cannot persist",
                                                name="org.freedesktop.portal.Error.InvalidArgument")
        self.sources = options.sources_answer == 0
        return self.answer(sender, options_["handle_token"], options.sources_answer, {})


def end_session():
    if portal.session:
        portal.session.Closed({})
    return True


DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(options.address)
portal = Portal(bus) if options.no_screen_cast else PortalWithScreenCast(bus)
bus.request_name(SERVICE)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, end_session)
print("READY", file=sys.stderr, flush=True)
GLib.MainLoop().run()
