#include "serial_stream.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {
constexpr size_t kInputBufferSize = 16 * 1024;

// How many characters wait in the port, without waiting for any.
DWORD WaitingInput(SerialPort& port) {
    DWORD errors = 0;
    COMSTAT status;
    return port.ClearCommError(&errors, &status) ? status.cbInQue : 0;
}
}  // namespace

std::shared_ptr<CSerialStream> CSerialStream::Create(HWND mainWindow, std::shared_ptr<UserRecord> user, DWORD port,
                                                     LogSettings log, HandheldInstall* install) {
    return std::shared_ptr<CSerialStream>(
        new CSerialStream(mainWindow, std::move(user), port, std::move(log), install));
}

CSerialStream::CSerialStream(HWND mainWindow, std::shared_ptr<UserRecord> user, DWORD port, LogSettings log,
                             HandheldInstall* install)
    : CStream(mainWindow, std::move(user), std::move(log)), m_port(port), m_install(install),
      m_in(new BYTE[kInputBufferSize]) {
    SetLogFileName("SerialPort" + std::to_string(port) + ".txt");
}

std::shared_ptr<SerialPort> CSerialStream::Port() const {
    std::lock_guard lock(m_portMutex);
    return m_handle;
}

BOOL CSerialStream::Open() {
    CStream::Open();
    auto port = SerialPort::Open("\\\\.\\COM" + std::to_string(m_port));
    if (!port) return FALSE;
    {
        std::lock_guard lock(m_portMutex);
        m_handle = port;
    }
    DCB dcb;
    if (!port->GetCommState(&dcb)) return FALSE;
    dcb.BaudRate = 57600;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = 0;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!port->SetCommState(&dcb)) return FALSE;
    SetReadTimeout(READ_TIMEOUT_MS);
    SetWriteTimeout(WRITE_TIMEOUT_MS);
    auto self = std::static_pointer_cast<CSerialStream>(shared_from_this());
    std::thread(&CSerialStream::EventThread, std::move(self), port).detach();
    const BYTE ready[PACKET_HEADER_SIZE] = {LINK_READY, 0, 0};
    WritePacket(ready, 0);
    SetHardwareFlowControl(TRUE);
    SetName("COM" + std::to_string(m_port));
    return TRUE;
}

void CSerialStream::EventThread(std::shared_ptr<CSerialStream> link, std::shared_ptr<SerialPort> port) {
    BlockTerminationSignals();
    if (!port->SetCommMask(EV_RXCHAR)) return;
    for (;;) {
        DWORD errors = 0;
        COMSTAT status;
        if (!port->ClearCommError(&errors, &status) || link->IsDestroyed()) return;
        // A packet that came with the one before waits in the buffer, not in the port.
        if (status.cbInQue > 0 || link->m_inStart < link->m_inEnd) {
            link->ProcessIncoming();
            continue;
        }
        DWORD events = 0;
        if (!port->WaitCommEvent(&events)) return;
    }
}

int CSerialStream::ReadAvailable(SerialPort& port, BYTE* to, DWORD room) {
    DWORD waiting = WaitingInput(port);
    DWORD first = 0;
    if (waiting == 0) {
        // The next byte with the full read time-out, as handhelds pace their bytes. Once a byte
        // has not come within it the line counts as silent, and later reads take only what is
        // there: a cut-short packet is given up one time-out after its last byte, not one more
        // for every read that finds the line still silent.
        if (m_silent) return 0;
        if (!port.ReadFile(to, 1, &first)) return -1;
        m_silent = first == 0;
        if (first == 0 || room == 1) return int(first);
        waiting = WaitingInput(port);
        if (waiting == 0) return 1;
    }
    DWORD got = 0;
    if (!port.ReadFile(to + first, std::min(waiting, room - first), &got)) return -1;
    m_silent = false;
    return int(first + got);
}

int CSerialStream::Read(BYTE* buffer, int count) {
    auto port = Port();
    if (!port) return 0;
    // What the port holds comes in one read and is served from the buffer, so a packet costs a
    // read per burst of the line rather than one per byte.
    int done = 0;
    while (done < count) {
        if (m_inStart == m_inEnd) {
            const DWORD room = DWORD(count - done);
            // A large request takes the port's bytes straight, without a copy.
            const bool direct = room >= kInputBufferSize;
            const int got = direct ? ReadAvailable(*port, buffer + done, room)
                                   : ReadAvailable(*port, m_in.get(), DWORD(kInputBufferSize));
            if (got < 0) return 0;
            if (got == 0) break;
            if (direct) {
                done += got;
                continue;
            }
            m_inStart = 0;
            m_inEnd = size_t(got);
        }
        const size_t taken = std::min(size_t(count - done), m_inEnd - m_inStart);
        std::memcpy(buffer + done, m_in.get() + m_inStart, taken);
        m_inStart += taken;
        done += int(taken);
    }
    return done;
}

int CSerialStream::Write(const BYTE* buffer, int count) {
    auto port = Port();
    DWORD written = 0;
    if (!port || !port->WriteFile(buffer, DWORD(count), &written)) return 0;
    return int(written);
}

namespace {
// Reads the port's time-outs or settings, lets `change` adjust them and writes them back; a port
// that cannot be read is left as it is.
template <class Change>
void ChangeTimeouts(const std::shared_ptr<SerialPort>& port, Change change) {
    COMMTIMEOUTS timeouts;
    if (!port || !port->GetCommTimeouts(&timeouts)) return;
    change(timeouts);
    port->SetCommTimeouts(&timeouts);
}

template <class Change>
void ChangeState(const std::shared_ptr<SerialPort>& port, Change change) {
    DCB dcb;
    if (!port || !port->GetCommState(&dcb)) return;
    change(dcb);
    port->SetCommState(&dcb);
}
}  // namespace

void CSerialStream::SetReadTimeout(DWORD milliseconds) {
    ChangeTimeouts(Port(), [&](COMMTIMEOUTS& timeouts) {
        timeouts.ReadTotalTimeoutMultiplier = 0;
        if (milliseconds == DWORD(-1)) {
            timeouts.ReadIntervalTimeout = 0;
            timeouts.ReadTotalTimeoutConstant = 0;
        } else if (milliseconds == 0) {
            timeouts.ReadIntervalTimeout = MAXDWORD;
            timeouts.ReadTotalTimeoutConstant = 0;
        } else {
            timeouts.ReadIntervalTimeout = 0;
            timeouts.ReadTotalTimeoutConstant = milliseconds;
        }
    });
}

void CSerialStream::SetWriteTimeout(DWORD milliseconds) {
    ChangeTimeouts(Port(), [&](COMMTIMEOUTS& timeouts) {
        timeouts.WriteTotalTimeoutMultiplier = 0;
        timeouts.WriteTotalTimeoutConstant = milliseconds == DWORD(-1) ? 0 : milliseconds == 0 ? 1 : milliseconds;
    });
}

void CSerialStream::SetBaudRate(DWORD rate) {
    ChangeState(Port(), [&](DCB& dcb) { dcb.BaudRate = rate; });
}

void CSerialStream::SetHardwareFlowControl(BOOL on) {
    ChangeState(Port(), [&](DCB& dcb) { dcb.fOutxCtsFlow = on ? 1 : 0; });
}

int CSerialStream::GetHandle() const {
    auto port = Port();
    return port ? port->Descriptor() : -1;
}

void CSerialStream::OnHotSyncSeen() {
    auto port = Port();
    if (m_install && port) {
        // The library writes on the descriptor itself: it stays open for it even if the port is
        // deleted, lent or closed meanwhile, so no record goes to a file that took its number.
        SerialPort::Hold hold(*port);
        if (hold.Descriptor() < 0) return;
        // The install puts back whatever the library changed on the line.
        const bool installed = m_install->Install(hold.Descriptor(), GetMainWindow());
        if (installed) {
            // The handheld kept asking for a HotSync meanwhile: those bytes are no packet.
            Drain();
            return;
        }
    }
    CStream::OnHotSyncSeen();
}

void CSerialStream::Drain() {
    auto port = Port();
    if (!port) return;
    const DWORD start = GetTickCount();
    BYTE sink[256];
    for (;;) {
        // Each read waits its time-out for the whole sink; one that brings nothing found the line quiet.
        DWORD got = 0;
        if (!port->ReadFile(sink, sizeof sink, &got) || got == 0) break;
        if (GetTickCount() - start >= DRAIN_LIMIT_MS) {
            OutputDebugStringA(("TavolinPC: " + GetName() + " never went quiet; its input is dropped\n").c_str());
            port->PurgeComm(PURGE_RXCLEAR);
            break;
        }
    }
}

void CSerialStream::CloseTransport() {
    // Closing wakes the event thread, which then finds the port closed and ends.
    if (auto port = Port()) port->Close();
}
