// CBaseWandServe: the plugin thread that makes the PC's mouse and keyboard do what a handheld
// user does on the handheld's touch pad and keys. DeckServe derives from it; WandServe is it alone.
#pragma once

#include <memory>

#include "plugin_api.h"
#include "synthetic_input.h"
#include "wand_commands.h"
#include "win_thread.h"

class CBaseWandServe : public CWinThread {
public:
    // Input goes to `input`, which outlives the thread.
    explicit CBaseWandServe(InputBackend& input);
    // The thread owns its input and ends it with itself.
    explicit CBaseWandServe(std::unique_ptr<InputBackend> input);
    ~CBaseWandServe() override;

    const MessageMap* GetMessageMap() const override;
    BOOL InitInstance() override;

protected:
    // PM_PACKET_FROM_USER: carries out one command and frees the PacketBlock. A derived class
    // hands it the packets it passes on, with the block.
    void OnPacketFromUser(WPARAM wParam, LPARAM lParam);
    bool LeftHeld() const { return m_leftHeld != 0; }
    // Lets go of a left button still held down, so none stays pressed on the PC.
    void ReleaseLeftButton();

private:
    void Press(BYTE vk);
    void Char(BYTE ch);

    std::unique_ptr<InputBackend> m_ownedInput;
    InputBackend& m_input;
    int32_t m_leftHeld = 0;
    int32_t m_shiftLatch = 0;
    int32_t m_moveFactor = 2;
};
