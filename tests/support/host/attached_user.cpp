/*
 * Pairs a test link with a stream around one user record, so that packets fed to the link reach
 * the plugin's thread until Leave takes the pair apart.
 */
#include "attached_user.h"

AttachedUser::AttachedUser(DWORD userId, const std::string& name, DWORD pluginThreadId, bool join,
                           std::shared_ptr<CReplyServer> replies)
    : m_pluginThreadId(pluginThreadId), m_record(MakeUserRecord(userId, name)),
      m_handheld(TestLink::Create(m_record.get())) {
    m_stream = CWMStream::Create(nullptr, m_record, pluginThreadId, {}, std::move(replies));
    m_stream->Open();
    // Set after Open and before the join, so the record already names the reply thread when the
    // plugin hears of the user.
    m_record->replyThreadId = m_stream->GetReplyThreadId();
    m_handheld->SetPeer(m_stream);
    if (join) JoinPlugin();
}

void AttachedUser::JoinPlugin() { m_stream->UserJoined(m_record.get(), m_handheld); }

AttachedUser::~AttachedUser() { Leave(); }

void AttachedUser::Send(const Bytes& packet) {
    m_handheld->Feed(packet);
    m_handheld->ProcessIncoming();
}

void AttachedUser::Leave() {
    // The destructor calls Leave again after an explicit one; the empty stream ends it here.
    if (!m_stream) return;
    m_handheld->SetPeer(nullptr);
    m_stream->UserLeft(m_record.get());
    m_stream.reset();
    // The handheld's test link still points at the record: the retired copy keeps it for the plugin.
    RetireUserRecord(m_record, m_pluginThreadId);
}
