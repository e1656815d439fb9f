// CDeckServe on a thread of its own as a plugin starts it, against the in-memory presentation
// program, a scripted desktop and the recording input, with handhelds attached through real
// reply threads. The program is touched on the plugin's thread only, as the plugin does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "attached_user.h"
#include "deck_serve.h"
#include "fake_presentation_program.h"
#include "recording_input.h"
#include "show_commands.h"
#include "wait.h"

// Windows by id, each with its facts and place; one of them in front.
class FakeDesktop : public ShowDesktop {
public:
    void Add(WindowId id, const std::string& title, ScreenRect rect = {}) {
        std::lock_guard lock(m_mutex);
        m_windows[id] = {WindowFacts{title, "", ""}, rect};
    }
    void Remove(WindowId id) {
        std::lock_guard lock(m_mutex);
        m_windows.erase(id);
        if (m_front == id) m_front = 0;
    }
    void SetFront(WindowId id) {
        std::lock_guard lock(m_mutex);
        m_front = id;
    }
    void SetScreen(ScreenRect screen) {
        std::lock_guard lock(m_mutex);
        m_screen = screen;
    }
    std::vector<WindowId> Activated() const {
        std::lock_guard lock(m_mutex);
        return m_activated;
    }

    WindowId FrontWindow() override {
        std::lock_guard lock(m_mutex);
        return m_front;
    }
    std::vector<WindowId> Windows() override {
        std::lock_guard lock(m_mutex);
        std::vector<WindowId> ids;
        for (const auto& [id, window] : m_windows) ids.push_back(id);
        return ids;
    }
    WindowFacts Facts(WindowId id) override {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(id);
        return it == m_windows.end() ? WindowFacts{} : it->second.facts;
    }
    bool Geometry(WindowId id, ScreenRect& rect) override {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(id);
        if (it == m_windows.end()) return false;
        rect = it->second.rect;
        return true;
    }
    ScreenRect Screen() override {
        std::lock_guard lock(m_mutex);
        return m_screen;
    }
    // Activating a window brings it to the front, as a window manager would.
    void Activate(WindowId id) override {
        std::lock_guard lock(m_mutex);
        m_activated.push_back(id);
        if (m_windows.count(id)) m_front = id;
    }

private:
    struct Window {
        WindowFacts facts;
        ScreenRect rect;
    };
    mutable std::mutex m_mutex;
    std::map<WindowId, Window> m_windows;
    WindowId m_front = 0;
    ScreenRect m_screen{0, 0, 1280, 1024};
    std::vector<WindowId> m_activated;
};

class DeckServeFixture : public testing::Test {
protected:
    static constexpr ShowDesktop::WindowId kEditor = 10, kShowWindow = 11, kTerminal = 12;
    static inline const std::string kEditorTitle = "deck.odp - LibreOffice Impress";
    static inline const std::string kShowTitle = "Presenting: deck.odp";

    void SetUp() override {
        m_program.SetWindowRole(kEditorTitle, WindowRole::Program);
        m_program.SetWindowRole(kShowTitle, WindowRole::Show);
        m_desktop.Add(kEditor, kEditorTitle, {0, 0, 1280, 1024});
        m_desktop.Add(kTerminal, "Terminal", {0, 0, 600, 400});
        m_desktop.SetFront(kTerminal);
    }
    void TearDown() override { Stop(); }

    // `timerMs` 0: the test ticks the timer itself.
    void Start(UINT timerMs = 0) {
        ASSERT_TRUE(StartPluginThread(new CDeckServe(m_input, m_program, m_desktop, timerMs, m_answers), &m_info, TRUE, FALSE));
        m_started = true;
    }
    void Stop() {
        m_users.clear();
        if (!m_started) return;
        m_started = false;
        PostThreadMessage(m_info.threadId, WM_QUIT, 0, 0);
        EXPECT_EQ(WaitForSingleObject(m_info.threadHandle, 10000), WAIT_OBJECT_0);
        CloseHandle(m_info.threadHandle);
    }

    // Runs `f` on the plugin's thread after everything posted to it before, and waits for it.
    void OnPluginThread(std::function<void()> f) { RunOn(m_info.threadId, std::move(f)); }
    static void RunOn(DWORD thread, std::function<void()> f) {
        struct Job {
            std::function<void()> f;
            std::atomic<bool> done{false};
        } job{std::move(f)};
        ASSERT_TRUE(PostThreadCallback(
            thread,
            [](void* context) {
                auto* j = static_cast<Job*>(context);
                j->f();
                j->done = true;
            },
            &job));
        ASSERT_TRUE(WaitUntil([&] { return job.done.load(); }));
    }

    AttachedUser& Join(const std::string& name, DWORD userId = 0) {
        if (!userId) userId = DWORD(100 + m_users.size());
        m_users.push_back(std::make_unique<AttachedUser>(userId, name, m_info.threadId));
        return *m_users.back();
    }
    // What the user's handheld received since the last look, once the plugin and the user's
    // reply thread have handled everything before.
    std::vector<Bytes> Got(AttachedUser& user) {
        OnPluginThread([] {});
        RunOn(user.Record()->replyThreadId, [] {});
        std::vector<Bytes> packets = user.Handheld().WrittenPackets();
        user.Handheld().ClearWritten();
        return packets;
    }
    void Send(AttachedUser& user, BYTE command, const Bytes& payload = {}) {
        user.Send(MakePacketBytes(command, payload));
    }
    void Tick() {
        PostThreadMessage(m_info.threadId, WM_TIMER, 0, 0);
        OnPluginThread([] {});
    }
    // The program's calls since the last look.
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        OnPluginThread([&] {
            calls = m_program.Calls();
            m_program.ClearCalls();
        });
        return calls;
    }
    std::vector<InputCall> Input() {
        OnPluginThread([] {});
        std::vector<InputCall> calls = m_input.Calls();
        std::vector<InputCall> fresh(calls.begin() + long(m_inputSeen), calls.end());
        m_inputSeen = calls.size();
        return fresh;
    }

    RecordingInput m_input;
    FakePresentationProgram m_program;
    FakeDesktop m_desktop;
    WindowAnswers m_answers = WindowAnswers::Desktop;
    PluginStartInfo m_info{};
    bool m_started = false;
    size_t m_inputSeen = 0;
    std::vector<std::unique_ptr<AttachedUser>> m_users;
};

// Small builders for packets and payloads.
inline Bytes Pkt(BYTE command, const Bytes& payload = {}) { return MakePacketBytes(command, payload); }
inline Bytes Pkt(BYTE command, const std::string& payload) { return MakePacketBytes(command, payload); }
inline Bytes U16(int v) { return {BYTE(v), BYTE(v >> 8)}; }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
inline Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Current(int n) { return Pkt(SHOW_CURRENT, U16(n)); }
inline Bytes Name(const std::string& name) { return Pkt(SHOW_NAME, name); }
inline Bytes PenColour(int c) { return Pkt(SHOW_PEN_COLOUR, Bytes{BYTE(c)}); }
