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

// The one way this process opens and closes its X connections. Xlib and its extension libraries
// keep records for the whole process (libXext's per-extension lists of displays among them) that
// two threads opening or closing displays at once can corrupt, as plugins starting or ending
// together do; so threads are initialised before the first open, and opens and closes take turns.
//
// Xlib's handlers of a lost connection and of a protocol error are the process's own. For the
// connections opened here a lost connection returns to the caller (`onLost` runs first, with
// `context`) and a protocol error (a window that went away between two requests, say) is
// dropped, so neither ends the host; other connections go on to the handlers before ours.
// Both are put back when the last of these connections closes, as this library may be unloaded.
// Null when the display cannot be opened.
Display* OpenXDisplay(const char* displayName, void (*onLost)(Display*, void*), void* context);
// `lost`: the caller knows the connection is gone, so closing only frees it.
void CloseXDisplay(Display* display, bool lost = false);
