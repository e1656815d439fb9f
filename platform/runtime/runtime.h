/* The one C API that the host, its plugins and the handheld programs share:
   thread message queues, thread timers, window handles and window messages,
   global memory blocks, dynamic libraries, thread handles, message boxes and
   debug output. One copy lives in the process (a shared library), so a plugin
   posting to a host thread reaches the same queues the host reads. */
#ifndef TAVOLIN_PLATFORM_RUNTIME_H
#define TAVOLIN_PLATFORM_RUNTIME_H

#include <signal.h>
#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define TAVOLIN_RUNTIME_API __attribute__((visibility("default")))
#else
#define TAVOLIN_RUNTIME_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t DWORD_PTR;
typedef void* HANDLE;
typedef void* HGLOBAL;
typedef struct RuntimeWindow* HWND;
typedef struct RuntimeModule* HMODULE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define INFINITE 0xFFFFFFFFu

/* Messages the runtime itself knows. */
#define WM_CLOSE 0x0010
#define WM_COPYDATA 0x004A
#define WM_COMMAND 0x0111
#define WM_QUIT 0x0012
#define WM_TIMER 0x0113
#define WM_USER 0x0400

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
} MSG;

/* ---- threads ---- */
typedef DWORD (*LPTHREAD_START_ROUTINE)(void* parameter);
#define CREATE_SUSPENDED 0x00000004u
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u

/* The new thread owns a message queue from its first instruction, so a post
   made right after CreateThread returns is never lost. */
TAVOLIN_RUNTIME_API HANDLE CreateThread(LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                                        DWORD* threadId);
/* The same with a stack of `stackSize` bytes (0: the system's default), for threads that come
   many at once and do little each, such as one per user. */
TAVOLIN_RUNTIME_API HANDLE CreateThreadWithStack(LPTHREAD_START_ROUTINE start, void* parameter, size_t stackSize,
                                                 DWORD flags, DWORD* threadId);
TAVOLIN_RUNTIME_API DWORD ResumeThread(HANDLE thread);
/* A second handle on the same thread, closed on its own. */
TAVOLIN_RUNTIME_API HANDLE DuplicateThreadHandle(HANDLE thread);
TAVOLIN_RUNTIME_API DWORD WaitForSingleObject(HANDLE thread, DWORD milliseconds);
/* Kinds of posted input that end a MsgWaitForMultipleObjects. */
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_ALLINPUT (QS_POSTMESSAGE | QS_TIMER)
/* Waits for the threads (all of them, or the first to end) while serving the messages other
   threads send to the caller's windows, so a thread that sends to the waiter before it ends
   cannot hold it up. WAIT_OBJECT_0 + i: thread i ended (with waitAll, WAIT_OBJECT_0 once all
   have); WAIT_OBJECT_0 + count: the queue holds input of a kind in wakeMask (a message posted
   to the thread, a due timer), left there for the caller to take; WAIT_TIMEOUT; WAIT_FAILED
   for a missing handle. */
TAVOLIN_RUNTIME_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                                    DWORD milliseconds, DWORD wakeMask);
TAVOLIN_RUNTIME_API BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
TAVOLIN_RUNTIME_API BOOL CloseHandle(HANDLE handle);
TAVOLIN_RUNTIME_API DWORD GetCurrentThreadId(void);

/* ---- thread message queues ---- */
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

/* Fails when the thread has no queue (it never had one, or it has ended). */
TAVOLIN_RUNTIME_API BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
/* 0 on WM_QUIT, -1 on error, non-zero otherwise. Messages sent to the
   thread's windows from other threads run inside this call. */
TAVOLIN_RUNTIME_API BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
TAVOLIN_RUNTIME_API BOOL PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
TAVOLIN_RUNTIME_API void PostQuitMessage(int exitCode);
TAVOLIN_RUNTIME_API LRESULT DispatchMessage(const MSG* msg);
/* A descriptor that turns readable whenever the calling thread's queue may
   hold work, so a foreign event loop (the host's main loop) can drain it. */
TAVOLIN_RUNTIME_API int GetMessageQueueEvent(void);
/* Posts `count` messages to the thread in their order, with one look at its queue: all of them,
   or none when the thread has no queue. */
TAVOLIN_RUNTIME_API BOOL PostThreadMessages(DWORD threadId, const MSG* messages, UINT count);
/* Takes up to `most` messages numbered `message` from the front of the calling thread's queue,
   in order, and stops at the first of any other kind: so a thread that handles a run of one
   kind at once takes it with one look at its queue. The count taken. */
TAVOLIN_RUNTIME_API UINT PeekMessageRun(MSG* messages, UINT most, UINT message);

/* ---- queues served by another thread ----
   A queue with a thread id of its own that no thread of its own reads, for work one thread does
   for many: posting to the id works as posting to a thread, and when the queue goes from empty
   to not empty the runtime posts `notify` to the serving thread, with the queue's id in wParam,
   once; that thread then takes what is there with TakeServedMessages. 0 when `serverThreadId`
   has no queue. */
TAVOLIN_RUNTIME_API DWORD CreateServedQueue(DWORD serverThreadId, UINT notify);
/* Takes up to `most` messages from the front of a served queue, in order; the count taken, 0
   when it is empty or closed. Callbacks posted to it run here, in their turn, and are not
   counted. While messages remain, the server is notified again. */
TAVOLIN_RUNTIME_API UINT TakeServedMessages(DWORD queueId, MSG* messages, UINT most);
/* Later posts to the queue fail; callbacks still in it run and blocks still in it are freed. */
TAVOLIN_RUNTIME_API void CloseServedQueue(DWORD queueId);

/* Milliseconds until the calling thread's next timer is due; INFINITE if none. */
TAVOLIN_RUNTIME_API DWORD GetNextTimerDelay(void);

/* Messages of this number carry a global memory block in lParam. When such a
   message can no longer be delivered (its thread ended with it still queued),
   the runtime frees the block, so that ownership never falls between threads. */
TAVOLIN_RUNTIME_API void RegisterBlockMessage(UINT message);

/* Runs `callback(context)` on that thread when it takes the callback from its queue, that is
   after it has handled everything posted to it before; the thread's code never sees it. If the
   thread ends first, the callback runs as its queue closes. FALSE (and nothing runs) when the
   thread has no queue. */
typedef void (*THREADCALLBACK)(void* context);
TAVOLIN_RUNTIME_API BOOL PostThreadCallback(DWORD threadId, THREADCALLBACK callback, void* context);

/* The signals that close a program: SIGINT and SIGTERM. */
TAVOLIN_RUNTIME_API void GetTerminationSignals(sigset_t* set);
/* Keeps them off the calling thread, so that the main thread, which closes the program on them,
   takes them. Every background thread calls it first; threads it starts inherit it (a program
   started from such a thread must be given its own mask). */
TAVOLIN_RUNTIME_API void BlockTerminationSignals(void);

/* ---- thread timers ---- */
typedef void (*TIMERPROC)(HWND window, UINT message, uintptr_t id, DWORD time);
/* With no window, WM_TIMER arrives in the calling thread's queue; wParam is the timer id. */
TAVOLIN_RUNTIME_API uintptr_t SetTimer(HWND window, uintptr_t id, UINT elapse, TIMERPROC proc);
TAVOLIN_RUNTIME_API BOOL KillTimer(HWND window, uintptr_t id);

/* ---- windows ---- */
typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/* A window belongs to the thread that creates it; its procedure runs on that thread. */
TAVOLIN_RUNTIME_API HWND CreateWindowA(const char* className, const char* windowName, WNDPROC proc,
                                       void* userData);
TAVOLIN_RUNTIME_API BOOL DestroyWindow(HWND window);
TAVOLIN_RUNTIME_API BOOL IsWindow(HWND window);
TAVOLIN_RUNTIME_API void* GetWindowUserData(HWND window);
TAVOLIN_RUNTIME_API DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
TAVOLIN_RUNTIME_API HWND FindWindowA(const char* className, const char* windowName);
/* Runs the procedure on the window's own thread while the caller waits. */
TAVOLIN_RUNTIME_API LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/* Fails for WM_COPYDATA: its data lives only as long as a send. */
TAVOLIN_RUNTIME_API BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* How SendMessageTimeout waits. */
#define SMTO_NORMAL 0x0000u /* serves messages sent to the waiting thread, as SendMessage does */
#define SMTO_BLOCK 0x0001u  /* serves nothing: the waiting thread takes no sends meanwhile */
/* A send that gives up: non-zero with the procedure's answer in *result, 0 when the window is
   gone, its thread ended or `timeoutMs` passed first. A message its window's thread had not yet
   taken when the time ran out is withdrawn and never runs; one already running finishes and its
   answer is dropped, so the caller may free what it passed once this returns. INFINITE waits as
   SendMessage does. Across processes the wait serves nothing, whatever the flags. */
TAVOLIN_RUNTIME_API LRESULT SendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                               UINT timeoutMs, DWORD_PTR* result);

/* WM_COPYDATA's lParam: bytes for another thread or process. wParam names the sending window
   (across processes, as a handle the receiver can use). The receiver sees a copy, valid only
   during its procedure's call; it must not change it. */
typedef struct tagCOPYDATASTRUCT {
    DWORD_PTR dwData;
    DWORD cbData;
    void* lpData;
} COPYDATASTRUCT;

/* Commands of ShowWindow. The runtime has no activation, so the showing ones are alike. */
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_SHOWNA 8
/* Windows start hidden. Returns whether the window was visible before; another command leaves
   it as it is. Only a window of this process can be shown or hidden; its visibility is published
   with it, so IsWindowVisible answers for windows of other processes too. */
TAVOLIN_RUNTIME_API BOOL ShowWindow(HWND window, int command);
TAVOLIN_RUNTIME_API BOOL IsWindowVisible(HWND window);

/* Menu commands: every WM_COMMAND that a program on this runtime dispatches is also posted to
   each registered recorder (a named window of any process of the user) as `message`, with
   wParam = the command's window as the recorder can reach it (0 when it cannot) and lParam =
   the command's wParam. A registration lasts until it is withdrawn, its window is destroyed or
   its process ends. Programs not built on the runtime report nothing. */
TAVOLIN_RUNTIME_API BOOL RegisterCommandRecorder(HWND recorder, UINT message);
TAVOLIN_RUNTIME_API void UnregisterCommandRecorder(HWND recorder);
/* A named window of the process (this one included), a shown one first, as a handle that
   reaches it from here; NULL when the process has none. */
TAVOLIN_RUNTIME_API HWND FindProcessWindow(DWORD processId);

/* ---- global memory ---- */
#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

TAVOLIN_RUNTIME_API HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
TAVOLIN_RUNTIME_API void* GlobalLock(HGLOBAL block);
TAVOLIN_RUNTIME_API BOOL GlobalUnlock(HGLOBAL block);
TAVOLIN_RUNTIME_API HGLOBAL GlobalHandle(const void* address);
TAVOLIN_RUNTIME_API size_t GlobalSize(HGLOBAL block);
/* NULL on success, as the system expects. */
TAVOLIN_RUNTIME_API HGLOBAL GlobalFree(HGLOBAL block);

/* ---- dynamic libraries ---- */
typedef void (*FARPROC)(void);
TAVOLIN_RUNTIME_API HMODULE LoadLibraryA(const char* path);
TAVOLIN_RUNTIME_API FARPROC GetProcAddress(HMODULE module, const char* name);
TAVOLIN_RUNTIME_API BOOL FreeLibrary(HMODULE module);
/* The path of the module (NULL: the program); length copied, 0 on failure. */
TAVOLIN_RUNTIME_API DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);

/* ---- message boxes ---- */
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONSTOP 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFMASK 0x00000F00u
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

/* A user-interface shell answers message boxes. */
typedef int (*MESSAGEBOXPROC)(void* context, HWND owner, const char* text, const char* caption, UINT type);
TAVOLIN_RUNTIME_API int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
/* Installs a shell; NULL goes back to the one TAVOLIN_UI chose. */
TAVOLIN_RUNTIME_API void SetMessageBoxShell(MESSAGEBOXPROC proc, void* context);
/* The button a box of this type answers with when nobody is asked. */
TAVOLIN_RUNTIME_API int DefaultMessageBoxButton(UINT type);
/* The box as the shell of no display answers it: one line on standard error, the default button. */
TAVOLIN_RUNTIME_API int HeadlessMessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

/* ---- debug output, time ---- */
typedef void (*DEBUGOUTPUTPROC)(void* context, const char* text);
/* Goes to the installed sink; without one, to standard error when TAVOLIN_DEBUG is set. */
TAVOLIN_RUNTIME_API void OutputDebugStringA(const char* text);
TAVOLIN_RUNTIME_API void SetDebugOutputSink(DEBUGOUTPUTPROC proc, void* context);
TAVOLIN_RUNTIME_API DWORD GetTickCount(void);
TAVOLIN_RUNTIME_API void Sleep(DWORD milliseconds);

#ifdef __cplusplus
}
#endif

#endif
