// Standard error caught in a pipe for a test's check (small amounts only: nothing drains the
// pipe until Text()).
#pragma once

#include <unistd.h>

#include <string>

// Points standard error at a pipe until Text() is called.
class StderrCapture {
public:
    StderrCapture() {
        m_saved = ::dup(STDERR_FILENO);
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_read = fds[0];
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
    }
    ~StderrCapture() { Text(); }

    std::string Text() {
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);  // closes the pipe's last write end
            ::close(m_saved);
            m_saved = -1;
        }
        char buffer[4096];
        ssize_t n;
        while (m_read >= 0 && (n = ::read(m_read, buffer, sizeof buffer)) > 0) m_text.append(buffer, n);
        if (m_read >= 0) ::close(m_read);
        m_read = -1;
        return m_text;
    }

private:
    int m_saved = -1;
    int m_read = -1;
    std::string m_text;
};
