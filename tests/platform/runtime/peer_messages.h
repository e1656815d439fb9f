// What the runtime tests and their second process, runtime_peer, say to each other.
#pragma once

#include "runtime.h"

constexpr char kPeerClass[] = "RuntimePeer";
constexpr UINT kPeerDouble = WM_USER + 1;  // answers twice wParam
constexpr UINT kPeerSlow = WM_USER + 2;    // answers kPeerSlowAnswer after wParam milliseconds
constexpr UINT kPeerShow = WM_USER + 3;    // ShowWindow(itself, wParam)
constexpr UINT kPeerAck = WM_USER + 4;     // posted back to a WM_COPYDATA's sender: wParam its dwData
constexpr LRESULT kPeerSlowAnswer = 7;
// A WM_COPYDATA is answered with cbData + kPeerCopyBias, and its bytes go to standard error as
// "copied: <dwData> <text>".
constexpr LRESULT kPeerCopyBias = 1000;
