// The messages the host's threads send and post to its own main frame and reply server.
#pragma once

#include "runtime.h"

constexpr UINT WM_HOST_TRAY = 1025;
constexpr UINT WM_HOST_CONNECT = 1026;
constexpr UINT WM_HOST_PLUGIN_TABLE = 5274;
// Sent by a COM port's thread that has seen a HotSync wake-up: wParam the port's CStream.
constexpr UINT WM_HOST_HOTSYNC_SEEN = 5366;
// Sent by a COM port's thread during a handheld file install: wParam an OpenFilesRequest*.
constexpr UINT WM_HOST_OPEN_FILES = 5368;
// Posted by a handheld's TCP link when its connection has ended: wParam the user id, lParam the
// link's serial number.
constexpr UINT WM_HOST_LINK_ENDED = 5276;
// Posted by the runtime to the reply server's thread when a user's reply queue has packets:
// wParam the queue's id.
constexpr UINT WM_HOST_REPLIES_WAITING = 5277;
