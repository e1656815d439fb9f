// The handheld's link to the host: one of three transports, packets over it, the connect
// handshake and reconnection. Everything runs on the client's window thread, polled from its timer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "power_events.h"
#include "runtime.h"

class SerialPort;

// Connection types, as the clients store them.
constexpr int CONN_SERIAL = 0;
constexpr int CONN_INFRARED = 1;
constexpr int CONN_NETWORK = 2;

// The host's port for handhelds.
constexpr uint16_t LINK_HOST_PORT = 4343;

// Waits are in hundredths of a second: 0 no waiting, -1 without limit (header reads only).
constexpr int LINK_WAIT_NONE = 0;
constexpr int LINK_WAIT_FOREVER = -1;

typedef void (*ProgressCallback)(int percent);
struct LinkContext;
typedef void (*ConnectedCallback)(LinkContext* link);

// Where the link library takes the time from; tests pass one they control.
class LinkClock {
public:
    virtual ~LinkClock() = default;
    virtual DWORD Now() = 0;  // milliseconds, as GetTickCount
};

struct LinkContext {
    LinkContext() = default;
    // A link still open here (a client that ends without closing it) stops its port-watch thread,
    // which would otherwise outlive it; nothing is sent.
    ~LinkContext();
    LinkContext(const LinkContext&) = delete;
    LinkContext& operator=(const LinkContext&) = delete;

    const char* pluginName = nullptr;  // not owned
    int connType = CONN_SERIAL;
    // The open transport: a COM port for types 0 and 1, a socket descriptor for type 2. The
    // port-watch thread replaces `port` after a wake-up, so `port` is read and written only with
    // `portMutex` held; a call on the window thread keeps its own reference to the port it uses.
    std::shared_ptr<SerialPort> port;
    std::mutex portMutex;
    int socket = -1;
    BOOL connected = FALSE;
    const char* hostAddress = nullptr;  // dotted IPv4, not owned
    BOOL noPluginShown = FALSE;
    HANDLE watchThread = nullptr;
    ConnectedCallback onConnected = nullptr;
    DWORD retryAt = 0;
    LinkClock* clock = nullptr;  // null: the system's tick count
    PowerEvents* powerEvents = nullptr;  // null: the device's own
    std::unique_ptr<PowerWatch> powerWatch;  // the port-watch thread's wait, while it runs
};

BOOL LinkOpen(LinkContext* link, const char* pluginName, int connType, const char* hostAddress);
void LinkClose(LinkContext* link);
BOOL LinkSend(LinkContext* link, BYTE command, const void* payload, int length);
BOOL LinkSendRaw(LinkContext* link, const BYTE* bytes, int count);
BOOL LinkWaitData(LinkContext* link, int count, int wait);
int LinkRead(LinkContext* link, void* buffer, int size, int wait, ProgressCallback progress);
BOOL LinkReadExact(LinkContext* link, void* buffer, int size, int wait, ProgressCallback progress);
// The command of a data packet (0x20 to 0x7E), 5 for a ping, or 0; the length only with a command.
int LinkReadHeader(LinkContext* link, DWORD* length, int wait);
void LinkSetOnConnected(LinkContext* link, ConnectedCallback callback);
// The connect packet for `pluginName`, or the disconnect packet for null.
BOOL LinkSendConnect(LinkContext* link, const char* pluginName);
// Writes "ControlPanel\Comm" "AutoCnct" (one binary byte).
void SetAutoConnect(BYTE value);
