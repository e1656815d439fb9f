// What the parts of the link library share among themselves.
#pragma once

#include <memory>

#include "handheld_link.h"

class SerialPort;

namespace link_internal {

// Now, from the link's clock or the system's tick count.
DWORD Now(const LinkContext* link);
// A pause on the link's clock, or the system's sleep.
void Pause(const LinkContext* link, DWORD ms);
// The port in use at this moment (null when there is none); the caller holds its own reference,
// so the port-watch thread may replace the link's port meanwhile.
std::shared_ptr<SerialPort> CurrentPort(LinkContext* link);
bool IsSerial(int connType);

// Opens the transport of the link's type, as LinkOpen does after its first step.
BOOL OpenTransport(LinkContext* link);
// Closes whatever transport is open and clears `connected`; sends nothing.
void CloseTransport(LinkContext* link);
// The library's own reconnection, which never waits for the host: starts a connect, and
// continues one on its way. TRUE once the socket is connected; FALSE while it is on its way
// (`pendingSocket`) or when it failed (`retryAt` set for the next try).
BOOL StartReconnect(LinkContext* link);
BOOL ContinueReconnect(LinkContext* link);
// Whether a connect on its way has finished: 1 connected, 0 not yet, -1 failed.
int FinishHostSocket(int fd, int timeoutMs);
// Whether a transport is open.
bool HasTransport(LinkContext* link);
// The network link has failed or the host has gone: closed at once, to be rebuilt by the
// reconnection check in its time.
void DropNetworkLink(LinkContext* link);
// The stream's packet boundaries are lost: the network link is dropped, a serial line's input
// purged, and the caller told through `positionLost`.
void LosePosition(LinkContext* link);

// Link commands from the host.
void OnAccepted(LinkContext* link);
void OnNoPlugin(LinkContext* link);
// Rebuilds or repeats the connection of an unconnected link when its time has come.
void CheckReconnect(LinkContext* link);

}  // namespace link_internal
