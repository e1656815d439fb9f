// A handheld attached to a library plugin the way the host attaches one: its memory link paired
// with a CWMStream of its own.
#pragma once

#include <memory>
#include <string>

#include "test_link.h"
#include "user_entry.h"
#include "wm_stream.h"

class AttachedUser {
public:
    // `join` false: paired and ready, but the plugin hears of the user only at JoinPlugin.
    // With `replies`, that serves the user's replies instead of a reply thread of its own.
    AttachedUser(DWORD userId, const std::string& name, DWORD pluginThreadId, bool join = true,
                 std::shared_ptr<CReplyServer> replies = nullptr);
    ~AttachedUser();
    AttachedUser(const AttachedUser&) = delete;
    AttachedUser& operator=(const AttachedUser&) = delete;

    // Posts the join (PM_USER_JOINED) to the plugin.
    void JoinPlugin();
    // As if the handheld had sent it: through the link's dispatcher to the plugin.
    void Send(const Bytes& packet);
    // Leaves the plugin (PM_USER_LEFT), as a detach or a closing host does.
    void Leave();
    bool Attached() const { return m_stream != nullptr; }
    const UserRecord* Record() const { return m_record.get(); }
    TestLink& Handheld() { return *m_handheld; }

private:
    DWORD m_pluginThreadId;
    std::shared_ptr<UserRecord> m_record;
    std::shared_ptr<TestLink> m_handheld;
    std::shared_ptr<CWMStream> m_stream;
};
