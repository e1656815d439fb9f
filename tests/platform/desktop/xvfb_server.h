// A real X server of its own for a test or a benchmark: Xvfb on a free display, ended at the end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

class XvfbServer {
public:
    // Tries displays from :90 up until one starts, each within `timeout`.
    explicit XvfbServer(int width = 1024, int height = 768, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Running() const { return m_pid > 0; }
    // ":93", for DISPLAY; empty when no server started.
    const std::string& Name() const { return m_name; }
    // Why it did not start.
    const std::string& Error() const { return m_error; }
    // Ends the server now.
    void Stop();

private:
    bool StartOn(int number, int width, int height, std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    std::string m_name;
    std::string m_error;
};
