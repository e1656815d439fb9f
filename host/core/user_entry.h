// The host's record of one user: a handheld at the end of one link, attached to at most one plugin.
#pragma once

#include <memory>
#include <string>

#include <optional>

#include "connect_request.h"
#include "plugin_table.h"
#include "reply_server.h"
#include "stream.h"

// A UserRecord with its own copy of the name, shared by everyone who may still read it.
std::shared_ptr<UserRecord> MakeUserRecord(DWORD userId, const std::string& name);
// Lets go of a record a library plugin knows once the plugin's thread has taken everything
// posted to it so far (the user's departure among them), or at once if that thread is gone.
void RetireUserRecord(std::shared_ptr<UserRecord> record, DWORD pluginThreadId);

class UserEntry {
public:
    UserEntry(DWORD userId, DWORD portNumber);
    // Leaves the plugin and destroys the link, which closes its port or connection.
    ~UserEntry();
    UserEntry(const UserEntry&) = delete;
    UserEntry& operator=(const UserEntry&) = delete;

    // Leaves the current plugin: its side hears UserLeft and the link is unrouted. The record the
    // plugin knew stays readable until the plugin's thread has taken the departure.
    void LeavePlugin();
    // Joins `plugin` with a record of its own for this attachment; false if it has no side to join.
    // `replies`, when there is one, serves a library plugin's packets to a link that sends
    // without waiting.
    bool JoinPlugin(PluginRecord* plugin, HWND mainWindow, LogSettings pluginLog,
                    const std::shared_ptr<CReplyServer>& replies = nullptr);
    // Destroys the link; the entry stays (a port handed to HotSync).
    void DropLink();

    const DWORD userId;
    const DWORD portNumber;
    std::string name = "None";
    PluginRecord* plugin = nullptr;  // none while detached; cleared when that plugin leaves the table
    // Set when the user's own connect packet left it without a plugin. Only such a user gives
    // its id to a newcomer: one still to send its first connect packet, or whose plugin went
    // away under it, keeps its connection.
    bool detachedItself = false;
    std::shared_ptr<CStream> link;
    // A connect packet from the network held until the user approves its sender.
    std::optional<ConnectRequest> held;
    // What the user's link says of its user: the id, for the link's whole life.
    const std::shared_ptr<UserRecord> linkRecord;

private:
    std::shared_ptr<UserRecord> m_attachment;  // the record the current plugin knows
};
