#include "jumpkit_wayland_thread.h"

BOOL CJumpkitWaylandThread::InitInstance() {
    m_commandSource = std::make_unique<RuntimeCommandSource>(GetCurrentThreadId());
    return CJumpkitThread::InitInstance();
}

int CJumpkitWaylandThread::ExitInstance() {
    int result = CJumpkitThread::ExitInstance();
    m_commandSource.reset();
    return result;
}

const char* CJumpkitWaylandThread::GetWindowAppPath(XWindowId) { return nullptr; }

XWindowId CJumpkitWaylandThread::FindAppWindow(const char*) { return 0; }

XWindowId CJumpkitWaylandThread::ForegroundWindow() { return 0; }

void CJumpkitWaylandThread::BringToFront(XWindowId) {}

void CJumpkitWaylandThread::PostCommand(XWindowId, DWORD) {}

void CJumpkitWaylandThread::StartRecording() { m_commandSource->StartRecording(); }

void CJumpkitWaylandThread::StopRecording() { m_commandSource->StopRecording(); }
