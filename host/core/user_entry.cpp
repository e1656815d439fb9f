/*
 * Ties a user's link to a plugin and unties it again. JoinPlugin makes a fresh record, finds or
 * creates the plugin's side and makes the two links peers; LeavePlugin undoes this and hands the
 * record to RetireUserRecord. Neither sets `plugin`, which the caller keeps, and a current plugin
 * must be left before another is joined.
 */
#include "user_entry.h"

#include "wm_stream.h"

namespace {
struct OwnedUserRecord {
    UserRecord record;
    std::string name;
};

void ReleaseRecord(void* holder) { delete static_cast<std::shared_ptr<UserRecord>*>(holder); }
}  // namespace

void RetireUserRecord(std::shared_ptr<UserRecord> record, DWORD pluginThreadId) {
    if (!record) return;
    auto* holder = new std::shared_ptr<UserRecord>(std::move(record));
    // The callback queues behind messages already posted to that thread. If it cannot be posted,
    // the reference is dropped here, so the holder never leaks.
    if (pluginThreadId == 0 || !PostThreadCallback(pluginThreadId, &ReleaseRecord, holder)) ReleaseRecord(holder);
}

std::shared_ptr<UserRecord> MakeUserRecord(DWORD userId, const std::string& name) {
    auto holder = std::make_shared<OwnedUserRecord>();
    holder->name = name;
    // The record points into the name beside it, so the name is set first and the pair is never
    // moved.
    holder->record = UserRecord{userId, holder->name.c_str(), 0};
    // Points at the record but owns the whole holder, so the name lives as long as the record.
    return std::shared_ptr<UserRecord>(holder, &holder->record);
}

UserEntry::UserEntry(DWORD id, DWORD port) : userId(id), portNumber(port), linkRecord(MakeUserRecord(id, "None")) {}

UserEntry::~UserEntry() { DropLink(); }

void UserEntry::LeavePlugin() {
    std::shared_ptr<CStream> side = link ? link->GetPeer() : nullptr;
    // Comes before the record is retired, so a library plugin's thread gets the departure first
    // and the release after it.
    if (side && m_attachment) side->UserLeft(m_attachment.get());
    if (link) link->SetPeer(nullptr);
    RetireUserRecord(std::move(m_attachment), plugin ? plugin->threadId : 0);
    m_attachment.reset();
}

bool UserEntry::JoinPlugin(PluginRecord* target, HWND mainWindow, LogSettings pluginLog,
                           const std::shared_ptr<CReplyServer>& replies) {
    if (!link || !target) return false;
    std::shared_ptr<UserRecord> record = MakeUserRecord(userId, name);
    std::shared_ptr<CStream> side;
    if (target->IsLibrary()) {
        auto stream = CWMStream::Create(mainWindow, record, target->threadId, std::move(pluginLog),
                                        link->SendsWithoutWaiting() ? replies : nullptr);
        // Without its reply thread nothing would hold the link, and the plugin would keep a user
        // it never hears leave: refused before the plugin hears of it.
        if (stream->GetReplyThreadId() == 0) {
            OutputDebugStringA(("TavolinPC: no reply thread for " + name + " at " + target->name +
                                "; the connection is refused\n")
                                   .c_str());
            return false;
        }
        stream->Open();
        // Filled in before UserJoined, which posts the record's address to the plugin's thread.
        record->replyThreadId = stream->GetReplyThreadId();
        side = stream;
    } else {
        side = target->networkLink;
        record->replyThreadId = 0;
    }
    if (!side) return false;
    m_attachment = record;
    link->SetPeer(side);
    side->UserJoined(record.get(), link);
    return true;
}

void UserEntry::DropLink() {
    // Must run while the link is still there, because the plugin's side is found through the
    // link's peer.
    LeavePlugin();
    if (link) link->Destroy();
    link.reset();
}
