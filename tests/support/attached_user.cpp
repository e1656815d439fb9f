/*
 * Joins a test link, playing the handheld, to a stream opened on the plugin's thread, and undoes
 * the pairing on leaving.
 */
#include "attached_user.h"

AttachedUser::AttachedUser(DWORD userId, std::string name, DWORD pluginThreadId)
    : m_name(std::move(name)), m_record{userId, m_name.c_str(), 0}, m_handheld(TestLink::Create(&m_record)) {
    m_stream = CWMStream::Create(nullptr, &m_record, pluginThreadId, {});
    m_stream->Open();
    m_record.replyThreadId = m_stream->GetReplyThreadId();
    m_handheld->SetPeer(m_stream);
    m_stream->UserJoined(&m_record, m_handheld);
}

AttachedUser::~AttachedUser() { Leave(); }

void AttachedUser::Send(const Bytes& packet) {
    m_handheld->Feed(packet);
    m_handheld->ProcessIncoming();
}

void AttachedUser::Leave() {
    // An empty stream means the user has already left, so the destructor can follow an explicit
    // Leave.
    if (!m_stream) return;
    m_handheld->SetPeer(nullptr);
    m_stream->UserLeft(&m_record);
    m_stream.reset();
}
