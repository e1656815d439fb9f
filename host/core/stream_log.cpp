/*
 * Writes one link's traffic to a text file as fixed-width rows. PacketRow and NoiseRow build an
 * 18-character prefix, DumpBytes adds the hex and ASCII columns, and WriteRow puts the finished
 * row in the file and flushes it. The mutex guards the file handle, and rows are formatted outside
 * it, so a long dump does not hold up other callers. A null handle means logging is off.
 */
#include "stream_log.h"

#include <algorithm>

#include "packet.h"

namespace {
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kHeader = "Sender  Cmd (dec) Data (hex)              Data (ASCII)";
constexpr const char* kRule = "------  --------- ----------------------- ------------";
}  // namespace

StreamLog::~StreamLog() { Close(); }

void StreamLog::Open(bool enabled, const std::string& path) {
    std::lock_guard lock(m_mutex);
    // Closing first lets a second Open switch files, or just stop logging when `enabled` is false.
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    if (!enabled) return;
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) return;
    std::fprintf(m_file, "%s%s%s%s", kHeader, kLineEnd, kRule, kLineEnd);
    std::fflush(m_file);
}

void StreamLog::Close() {
    std::lock_guard lock(m_mutex);
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

std::string StreamLog::DumpBytes(const BYTE* bytes, size_t count) {
    std::string out;
    if (count == 0) return out + kLineEnd;
    std::string text;
    char hex[4];
    for (size_t i = 0; i < count; ++i) {
        size_t col = i % 8;
        // Continuation lines start under the data column: 18 is the 11-character sender plus the
        // 7-character command.
        if (i != 0 && col == 0) out.append(18, ' ');
        std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
        out += hex;
        if (col == 0) text.clear();
        text += (bytes[i] >= 0x20 && bytes[i] <= 0x7E) ? char(bytes[i]) : '.';
        if (col == 7) out += text + kLineEnd;
    }
    size_t lastCol = (count - 1) % 8;
    // A full last line was already ended in the loop; a short one is padded by three characters
    // per absent byte. Ten bytes give lastCol 1, so 18 spaces come before the text.
    if (lastCol != 7) out.append(3 * (7 - lastCol), ' ').append(text).append(kLineEnd);
    return out;
}

std::string StreamLog::PacketRow(const BYTE* packet, bool read) {
    char command[8];
    std::snprintf(command, sizeof command, "%3d    ", PacketCommand(packet));
    // The dump shows as many bytes as the 16-bit field says, as people reading old logs expect,
    // but no more than the packet holds: an extended header may carry a length below 65535.
    const size_t shown = std::min<size_t>(PacketShortLength(packet), PacketTotalSize(packet) - PACKET_HEADER_SIZE);
    return std::string(read ? "USER       " : "PLUGIN     ") + command + DumpBytes(packet + PACKET_HEADER_SIZE, shown);
}

std::string StreamLog::NoiseRow(const BYTE* bytes, size_t count) {
    return "NOISE             " + DumpBytes(bytes, count);
}

void StreamLog::LogPacket(const BYTE* packet, bool read) {
    if (!packet) return;
    {
        // A closed log skips the formatting; WriteRow checks again because Close may run in
        // between.
        std::lock_guard lock(m_mutex);
        if (!m_file) return;
    }
    WriteRow(PacketRow(packet, read));
}

void StreamLog::LogNoise(const BYTE* bytes, size_t count) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_file) return;
    }
    WriteRow(NoiseRow(bytes, count));
}

void StreamLog::WriteRow(const std::string& row) {
    std::lock_guard lock(m_mutex);
    if (!m_file) return;
    std::fwrite(row.data(), 1, row.size(), m_file);
    std::fflush(m_file);
}
