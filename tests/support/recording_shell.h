// A user-interface shell that records each message box and answers with its default button.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "runtime.h"

class RecordingShell {
public:
    struct Box {
        std::string caption;
        std::string text;
        UINT type;
    };

    RecordingShell();  // installed for its lifetime
    ~RecordingShell();
    std::vector<Box> Boxes() const;

private:
    static int Record(void* self, HWND, const char* text, const char* caption, UINT type);

    mutable std::mutex m_mutex;
    std::vector<Box> m_boxes;
};

// Collects debug output for its lifetime.
class RecordingDebugSink {
public:
    RecordingDebugSink();
    ~RecordingDebugSink();
    std::string Text() const;

private:
    static void Record(void* self, const char* text);

    mutable std::mutex m_mutex;
    std::string m_text;
};
