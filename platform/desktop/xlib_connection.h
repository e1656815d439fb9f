// Telling a lost X connection before Xlib does. Xlib's own way out of a lost connection ends the
// process, or, when its handler returns, leaves the display's lock unbalanced; input that only
// ever touches a connection after asking here never takes that way in the usual case (the server
// ended between two calls).
#pragma once

typedef struct _XDisplay Display;

enum class XConnection { Quiet, Readable, Lost };
// Lost when the server has closed the connection or it has failed; otherwise whether the server
// has sent something that waits to be read. One look, no waiting.
XConnection XConnectionState(Display* display);
// Makes Xlib treat the connection as lost, so that it sends nothing more on it and
// XCloseDisplay only frees it.
void XMarkConnectionLost(Display* display);

// Xlib's handlers of a lost connection and of a protocol error are the process's own. For the
// connections watched here a lost connection returns to the caller (`onLost` runs first, with
// `context`) and a protocol error (a window that went away between two requests, say) is
// dropped, so neither ends the host; other connections go on to the handlers before ours.
// Both are put back when the last watched connection closes, as this library may be unloaded.
void WatchConnection(Display* display, void (*onLost)(Display*, void*), void* context);
void UnwatchConnection(Display* display);
