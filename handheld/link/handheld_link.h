// The handheld's link to the host: one of three transports, packets over it, the connect
// handshake and reconnection. Everything runs on the client's window thread, polled from its timer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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

// What a packet from the host may announce unless the caller says otherwise for its command; a
// longer payload is skipped unread in pieces, never allocated.
constexpr uint32_t LINK_PAYLOAD_CAP = 64u * 1024u;
// The cap the clients give their picture commands.
constexpr uint32_t LINK_IMAGE_PAYLOAD_CAP = 4u * 1024u * 1024u;

// Callbacks carry what they need with them, so a client finds itself without a table of links.
using ProgressCallback = std::function<void(int percent)>;
struct LinkContext;
using ConnectedCallback = std::function<void(LinkContext* link)>;

// Where the link library takes the time from, and how it pauses; tests pass one they control.
class LinkClock {
public:
    virtual ~LinkClock() = default;
    virtual DWORD Now() = 0;  // milliseconds, as GetTickCount
    virtual void Sleep(DWORD ms) = 0;
};

struct LinkContext {
    LinkContext() = default;
    // A link still open here (a client that ends without closing it) stops its port-watch thread,
    // which would otherwise outlive it, and drops a connect still on its way; nothing is sent.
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
    // A connect of the library's own reconnection still on its way, and when it is given up.
    int pendingSocket = -1;
    DWORD connectDeadline = 0;
    BOOL connected = FALSE;
    const char* hostAddress = nullptr;  // dotted IPv4, not owned
    BOOL noPluginShown = FALSE;
    HANDLE watchThread = nullptr;
    ConnectedCallback onConnected;
    DWORD retryAt = 0;
    // Set when a payload (or a long header's length) came short, so the stream's packet
    // boundaries were lost: the network link is rebuilt, a serial line's input purged. The caller
    // takes it with LinkTakePositionLost and asks again for what it was reading.
    BOOL positionLost = FALSE;
    // The cap per data command (0x20 to 0x7E); 0 stands for LINK_PAYLOAD_CAP. Kept across opens.
    std::array<uint32_t, 0x80> payloadCaps{};
    LinkClock* clock = nullptr;  // null: the system's tick count and sleep
    PowerEvents* powerEvents = nullptr;  // null: the device's own
    std::unique_ptr<PowerWatch> powerWatch;  // the port-watch thread's wait, while it runs
};

BOOL LinkOpen(LinkContext* link, const char* pluginName, int connType, const char* hostAddress);
void LinkClose(LinkContext* link);
BOOL LinkSend(LinkContext* link, BYTE command, const void* payload, int length);
BOOL LinkSendRaw(LinkContext* link, const BYTE* bytes, int count);
BOOL LinkWaitData(LinkContext* link, int count, int wait);
// Waits apply to each piece of the payload, the first one too. Fewer than `size` bytes means the
// payload came short and the link's position is lost (see `positionLost`).
int LinkRead(LinkContext* link, void* buffer, int size, int wait, const ProgressCallback& progress);
BOOL LinkReadExact(LinkContext* link, void* buffer, int size, int wait, const ProgressCallback& progress);
// A payload of a fixed-size packet, `length` as its header announced: the first `size` bytes go
// to `buffer` and any more are skipped. FALSE when it is shorter than `size` (read and dropped,
// for the caller to ignore) or came short on the wire.
BOOL LinkReadFixed(LinkContext* link, void* buffer, int size, DWORD length, int wait);
// The command of a data packet (0x20 to 0x7E), 5 for a ping, or 0; the length only with a command.
// With wait 0 it never waits: a header not all there yet is left for the next call. A payload
// past its command's cap is skipped here and gives 0.
int LinkReadHeader(LinkContext* link, DWORD* length, int wait);
// The largest payload `command` may announce; 0 restores LINK_PAYLOAD_CAP.
void LinkSetPayloadCap(LinkContext* link, BYTE command, uint32_t cap);
// Whether the link lost its position since the last call; clears it.
BOOL LinkTakePositionLost(LinkContext* link);
// The callback runs on every change from unconnected to connected, reconnections made by the
// library included, until the client's next LinkOpen clears it.
void LinkSetOnConnected(LinkContext* link, ConnectedCallback callback);
// The connect packet for `pluginName`, or the disconnect packet for null.
BOOL LinkSendConnect(LinkContext* link, const char* pluginName);
// Writes "ControlPanel\Comm" "AutoCnct" (one binary byte).
void SetAutoConnect(BYTE value);
