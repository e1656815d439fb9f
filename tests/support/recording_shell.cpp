/*
 * Captures message boxes and debug output in memory by registering a static callback with `this`
 * as its context, for as long as the recorder lives. A mutex in each recorder lets a test read
 * while another thread reports.
 */
#include "recording_shell.h"

RecordingShell::RecordingShell() { SetMessageBoxShell(&RecordingShell::Record, this); }

// Clears the hook instead of restoring an earlier one, so recorders of one kind should not
// overlap.
RecordingShell::~RecordingShell() { SetMessageBoxShell(nullptr, nullptr); }

std::vector<RecordingShell::Box> RecordingShell::Boxes() const {
    std::lock_guard lock(m_mutex);
    return m_boxes;
}

int RecordingShell::Record(void* self, HWND, const char* text, const char* caption, UINT type) {
    auto* shell = static_cast<RecordingShell*>(self);
    std::lock_guard lock(shell->m_mutex);
    // A null caption or text is stored as an empty string, since std::string cannot be built from
    // null.
    shell->m_boxes.push_back(Box{caption ? caption : "", text ? text : "", type});
    return DefaultMessageBoxButton(type);
}

RecordingDebugSink::RecordingDebugSink() { SetDebugOutputSink(&RecordingDebugSink::Record, this); }

RecordingDebugSink::~RecordingDebugSink() { SetDebugOutputSink(nullptr, nullptr); }

std::string RecordingDebugSink::Text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
}

void RecordingDebugSink::Record(void* self, const char* text) {
    auto* sink = static_cast<RecordingDebugSink*>(self);
    std::lock_guard lock(sink->m_mutex);
    sink->m_text += text;
}
