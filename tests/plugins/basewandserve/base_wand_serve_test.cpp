// CBaseWandServe on a thread of its own, fed packets as the host posts them, against the
// recording input backend: which calls each command makes, the held button, the shift latch.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "base_wand_serve.h"
#include "recording_input.h"
#include "recording_shell.h"
#include "wait.h"

namespace {

using Calls = std::vector<InputCall>;

// The payload is sent at exactly the size given here, so a case can leave a payload short or add
// bytes to it.
struct Packet {
    BYTE command;
    std::vector<BYTE> payload;
};

// The last two arguments, zero here, are part of the comparison too, so a call that carried
// anything in them would not match.
InputCall Mouse(DWORD flags, int32_t dx = 0, int32_t dy = 0) { return MouseEventCall(flags, dx, dy, 0, 0); }
InputCall Down(BYTE vk) { return KeybdEventCall(vk, 0, 0); }
InputCall Up(BYTE vk) { return KeybdEventCall(vk, 0, KEYEVENTF_KEYUP); }
InputCall Scan(char ch) { return VkKeyScanCall(ch); }
Calls Press(BYTE vk) { return {Down(vk), Up(vk)}; }

// Builds one expected sequence from single calls and Press pairs. The order of the parts is the
// order in which the calls must be made.
Calls Join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Must match the debugger output byte for byte. No newline follows the "!", so two reports in a
// row simply run together.
std::string Unknown(int command) {
    char text[64];
    std::snprintf(text, sizeof text, "What's this?! (WandServe)\n\n%d!", command);
    return text;
}

// The thread as a plugin starts it, with a way to wait until it has handled what was posted.
class WandThread {
public:
    // A constructor cannot use ASSERT_TRUE, which returns from the function, so the result is kept
    // and each test asserts Started() itself.
    explicit WandThread(CBaseWandServe* thread) { m_started = StartPluginThread(thread, &m_info, FALSE, FALSE); }
    ~WandThread() {
        // Without a started thread there is no id to post to and no handle to wait for or close.
        if (!m_started) return;
        PostThreadMessage(m_info.threadId, WM_QUIT, 0, 0);
        // The thread uses the recording input that the test owns, so it has to end before that
        // object goes. Tests therefore declare the WandThread after the recorders, and it is
        // destroyed first.
        EXPECT_EQ(WaitForSingleObject(m_info.threadHandle, 10000), WAIT_OBJECT_0);
        CloseHandle(m_info.threadHandle);
    }
    bool Started() const { return m_started; }
    DWORD Id() const { return m_info.threadId; }

    void Send(const Packet& p) {
        // The block is not freed here: once posted it belongs to the thread, whose packet handler
        // frees it.
        BYTE* block = PacketMake(p.command, p.payload.data(), uint32_t(p.payload.size()));
        // A failed ASSERT returns from Send only; the test body goes on to its next statement.
        ASSERT_TRUE(PostPacket(m_info.threadId, PM_PACKET_FROM_USER, 0, block));
    }
    // True once everything posted before has been handled.
    bool Settle() {
        // Set on the plugin's thread and read on the test's, hence atomic.
        std::atomic<bool> done{false};
        // The callback joins the same queue as the packets, so it runs after them. The lambda
        // captures nothing because it has to convert to a plain function pointer; the flag travels
        // as the context argument.
        if (!PostThreadCallback(m_info.threadId, [](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &done))
            return false;
        return WaitUntil([&] { return done.load(); });
    }

private:
    PluginStartInfo m_info{};
    BOOL m_started = FALSE;
};

// `calls` is the complete sequence expected, not a subset. An empty `debug` means that nothing may
// be written to the debugger output.
struct CommandCase {
    std::string name;
    std::vector<Packet> packets;
    Calls calls;
    std::string debug = "";  // what went to the debugger output
};

// GoogleTest finds this by its name and prints the case's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// Move bytes are signed and doubled: 0xFD is -3 and gives -6, 0x80 is -128 and gives -256. Move-to
// takes two 16-bit values, low byte first, so 34 12 gives 0x1234, and a fifth byte changes
// nothing.
std::vector<CommandCase> CommandCases() {
    // A second left down without an up between them releases the button. For characters the key
    // lookup comes first, then shift only if the latch is off. Caps lock flips that latch: after
    // shift down and caps lock it is off, so 'B' brings its own shift press and release. A
    // character without a key looks up as -1, whose low byte is key 0xFF and whose high byte has
    // the shift bit set.
    std::vector<CommandCase> cases = {
        // Pointer.
        {"MoveIsRelativeAndDoubled", {{WAND_MOVE, {0x05, 0xFD}}}, {Mouse(MOUSEEVENTF_MOVE, 10, -6)}},
        {"MoveExtremes", {{WAND_MOVE, {0x80, 0x7F}}}, {Mouse(MOUSEEVENTF_MOVE, -256, 254)}},
        {"MoveShortOfAByteReadsZero", {{WAND_MOVE, {0x03}}}, {Mouse(MOUSEEVENTF_MOVE, 6, 0)}},
        {"MoveToTopRight", {{WAND_MOVE_TO, {0xFF, 0xFF, 0x00, 0x00}}}, {Mouse(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, 65535, 0)}},
        {"MoveToIsLittleEndian", {{WAND_MOVE_TO, {0x34, 0x12, 0x78, 0x56, 0x99}}},
         {Mouse(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, 0x1234, 0x5678)}},
        {"LeftDown", {{WAND_LEFT_DOWN, {}}}, {Mouse(MOUSEEVENTF_LEFTDOWN)}},
        {"LeftDownTwiceReleases", {{WAND_LEFT_DOWN, {}}, {WAND_LEFT_DOWN, {}}},
         {Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP)}},
        {"LeftDownThriceHoldsAgain", {{WAND_LEFT_DOWN, {}}, {WAND_LEFT_DOWN, {}}, {WAND_LEFT_DOWN, {}}},
         {Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP), Mouse(MOUSEEVENTF_LEFTDOWN)}},
        {"DownUpUpReleasesTwice", {{WAND_LEFT_DOWN, {}}, {WAND_LEFT_UP, {}}, {WAND_LEFT_UP, {}}},
         {Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP), Mouse(MOUSEEVENTF_LEFTUP)}},
        {"UpClearsTheHeldButton", {{WAND_LEFT_DOWN, {}}, {WAND_LEFT_UP, {}}, {WAND_LEFT_DOWN, {}}},
         {Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP), Mouse(MOUSEEVENTF_LEFTDOWN)}},
        {"RightAndMiddle", {{WAND_RIGHT_DOWN, {}}, {WAND_RIGHT_UP, {}}, {WAND_MIDDLE_DOWN, {}}, {WAND_MIDDLE_UP, {}}},
         {Mouse(MOUSEEVENTF_RIGHTDOWN), Mouse(MOUSEEVENTF_RIGHTUP), Mouse(MOUSEEVENTF_MIDDLEDOWN), Mouse(MOUSEEVENTF_MIDDLEUP)}},
        // Characters and the shift latch.
        {"UpperCaseAddsShift", {{WAND_CHAR, {'A'}}}, Join({{Scan('A'), Down(VK_SHIFT)}, Press('A'), {Up(VK_SHIFT)}})},
        {"LowerCase", {{WAND_CHAR, {'a'}}}, Join({{Scan('a')}, Press('A')})},
        {"ShiftedPunctuation", {{WAND_CHAR, {'!'}}}, Join({{Scan('!'), Down(VK_SHIFT)}, Press('1'), {Up(VK_SHIFT)}})},
        {"EnterFor13", {{WAND_CHAR, {13}}}, Join({{Scan(13)}, Press(VK_RETURN)})},
        {"OnlyShiftOfTheStateCounts", {{WAND_CHAR, {0x01}}}, Join({{Scan(0x01)}, Press('A')})},
        {"NoKeyGivesShiftAndFF", {{WAND_CHAR, {0xE9}}}, Join({{Scan(char(0xE9)), Down(VK_SHIFT)}, Press(0xFF), {Up(VK_SHIFT)}})},
        {"LatchedShiftAddsNone", {{WAND_SHIFT_DOWN, {}}, {WAND_CHAR, {'A'}}}, Join({{Down(VK_SHIFT), Scan('A')}, Press('A')})},
        {"ShiftUpEndsTheLatch", {{WAND_SHIFT_DOWN, {}}, {WAND_SHIFT_UP, {}}, {WAND_CHAR, {'A'}}},
         Join({{Down(VK_SHIFT), Up(VK_SHIFT), Scan('A'), Down(VK_SHIFT)}, Press('A'), {Up(VK_SHIFT)}})},
        {"CapsLockLatches", {{WAND_CAPS_LOCK, {}}, {WAND_CHAR, {'A'}}}, Join({Press(VK_CAPITAL), {Scan('A')}, Press('A')})},
        {"CapsLockTwiceUnlatches", {{WAND_CAPS_LOCK, {}}, {WAND_CAPS_LOCK, {}}, {WAND_CHAR, {'A'}}},
         Join({Press(VK_CAPITAL), Press(VK_CAPITAL), {Scan('A'), Down(VK_SHIFT)}, Press('A'), {Up(VK_SHIFT)}})},
        {"CapsLockInvertsAHeldShift", {{WAND_SHIFT_DOWN, {}}, {WAND_CAPS_LOCK, {}}, {WAND_CHAR, {'B'}}},
         Join({{Down(VK_SHIFT)}, Press(VK_CAPITAL), {Scan('B'), Down(VK_SHIFT)}, Press('B'), {Up(VK_SHIFT)}})},
        // Modifiers held across packets.
        {"AltAndCtrl", {{WAND_ALT_DOWN, {}}, {WAND_ALT_UP, {}}, {WAND_CTRL_DOWN, {}}, {WAND_CTRL_UP, {}}},
         {Down(VK_MENU), Up(VK_MENU), Down(VK_CONTROL), Up(VK_CONTROL)}},
        // Single keys.
        {"Escape", {{0x37, {}}}, Press(VK_ESCAPE)},
        {"Insert", {{0x38, {}}}, Press(VK_INSERT)},
        {"Delete", {{0x39, {}}}, Press(VK_DELETE)},
        {"Home", {{0x46, {}}}, Press(VK_HOME)},
        {"PageUp", {{0x47, {}}}, Press(VK_PRIOR)},
        {"PageDown", {{0x48, {}}}, Press(VK_NEXT)},
        {"End", {{0x49, {}}}, Press(VK_END)},
        {"Up", {{0x4A, {}}}, Press(VK_UP)},
        {"Down", {{0x4B, {}}}, Press(VK_DOWN)},
        {"Left", {{0x4C, {}}}, Press(VK_LEFT)},
        {"Right", {{0x4D, {}}}, Press(VK_RIGHT)},
        {"PrintScreen", {{0x51, {}}}, Press(VK_SNAPSHOT)},
        {"Pause", {{0x52, {}}}, Press(VK_PAUSE)},
        {"Break", {{0x53, {}}}, Press(VK_CANCEL)},
        // Accepted and ignored.
        {"OtherClientsCommands", {{0x54, {1, 2}}, {0x55, {}}, {0x57, {3}}, {0x58, {4, 5, 6}}}, {}},
    };
    // Commands 0x3A to 0x45 map in order to F1 to F12; 0x46 is already Home in the table above.
    for (BYTE n = 0; n < 12; ++n)
        cases.push_back({"F" + std::to_string(n + 1), {{BYTE(0x3A + n), {}}}, Press(BYTE(VK_F1 + n))});
    // Unknown commands, DeskWand's scribble and multi-cursor packets among them: one line each.
    for (BYTE command : {0x62, 0x63, 0x66, 0x00, 0x20, 0x2B, 0x36, 0x5B, 0x80, 0xFF}) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique, so the command goes in as two hex digits.
        char name[32];
        std::snprintf(name, sizeof name, "Unknown%02X", command);
        // The command is reported as a signed byte: 0x62 prints as 98, 0x80 as -128 and 0xFF as
        // -1. No input call may result.
        cases.push_back({name, {{command, {1, 2, 3}}}, {}, Unknown(int8_t(command))});
    }
    // Unknown packets must leave the held button alone: the second left down still counts as a
    // repeat and releases.
    cases.push_back({"UnknownBetweenKnown", {{WAND_LEFT_DOWN, {}}, {0x62, {7}}, {0x66, {}}, {WAND_LEFT_DOWN, {}}},
                     {Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP)}, Unknown(0x62) + Unknown(0x66)});
    return cases;
}

class BaseWandServeCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(BaseWandServeCommandTest, PacketsBecomeTheseCalls) {
    RecordingInput input;
    RecordingDebugSink debug;
    WandThread wand(new CBaseWandServe(input));
    ASSERT_TRUE(wand.Started());
    for (const Packet& p : GetParam().packets) wand.Send(p);
    // The recorders are complete only after this; reading them earlier would race with the thread.
    ASSERT_TRUE(wand.Settle());
    EXPECT_EQ(input.Calls(), GetParam().calls);
    EXPECT_EQ(debug.Text(), GetParam().debug);
}

INSTANTIATE_TEST_SUITE_P(Commands, BaseWandServeCommandTest, ::testing::ValuesIn(CommandCases()),
                         [](const auto& info) { return info.param.name; });

// DeckServe's way with the base: its own map first, and the packets it passes on handed over,
// changed or not, for the base to carry out and free.
class PassingOn : public CBaseWandServe {
public:
    using CBaseWandServe::CBaseWandServe;
    // The qualified call to the base's GetMessageMap matters: unqualified, it would call this
    // override again. Messages without an entry here are left to the base map linked in.
    const MessageMap* GetMessageMap() const override {
        static const MessageMapEntry entries[] = {{PM_PACKET_FROM_USER, On(&PassingOn::OnPacket)}};
        static const MessageMap map{CBaseWandServe::GetMessageMap(), entries};
        return &map;
    }

private:
    void OnPacket(WPARAM wParam, LPARAM lParam) {
        auto* packet = reinterpret_cast<BYTE*>(lParam);
        // Overwrites the first payload byte in place, which leaves the packet's length unchanged.
        // It relies on the character packet having a payload, as the one sent below does.
        if (PacketCommand(packet) == WAND_CHAR) PacketPayload(packet)[0] = 'b';
        // Has to come last, because the base frees the block and `packet` must not be used
        // afterwards.
        OnPacketFromUser(wParam, lParam);
    }
};

TEST(BaseWandServe, ADerivedClassPassesPacketsOnChangedOrNot) {
    RecordingInput input;
    RecordingDebugSink debug;
    WandThread wand(new PassingOn(input));
    ASSERT_TRUE(wand.Started());
    wand.Send({WAND_CHAR, {'Z'}});
    wand.Send({WAND_RIGHT_DOWN, {}});
    wand.Send({0x62, {}});
    ASSERT_TRUE(wand.Settle());
    // The lookup sees 'b', not the 'Z' that was sent, and so no shift is pressed, as it would be
    // for a capital. The right button packet passes through unchanged.
    EXPECT_EQ(input.Calls(), Join({{Scan('b')}, Press('B'), {Mouse(MOUSEEVENTF_RIGHTDOWN)}}));
    EXPECT_EQ(debug.Text(), Unknown(0x62));
}

}  // namespace
