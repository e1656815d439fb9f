// A link's traffic log: one text file per link, one row per packet, in the fixed layout people read.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "runtime.h"

class StreamLog {
public:
    StreamLog() = default;
    StreamLog(const StreamLog&) = delete;
    StreamLog& operator=(const StreamLog&) = delete;
    ~StreamLog();

    // With the switch on, replaces the file at `path` and writes the header and rule lines.
    // A file that cannot be created loses its rows silently; the link works the same.
    void Open(bool enabled, const std::string& path);
    void Close();
    // A USER row when `read`, else a PLUGIN row.
    void LogPacket(const BYTE* packet, bool read);
    void LogNoise(const BYTE* bytes, size_t count);

    // The data columns shared by both kinds of row, each line ended.
    static std::string DumpBytes(const BYTE* bytes, size_t count);
    static std::string PacketRow(const BYTE* packet, bool read);
    static std::string NoiseRow(const BYTE* bytes, size_t count);

private:
    void WriteRow(const std::string& row);

    std::mutex m_mutex;
    FILE* m_file = nullptr;
};
