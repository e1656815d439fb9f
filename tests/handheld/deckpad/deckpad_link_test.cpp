// DeckPad on the link library's own transports: the on-connect sequence after every connection
// (reconnections and Options OK included), the disconnect at close, and a picture that comes short
// on a serial line asked for again.
#include <gtest/gtest.h>

#include "deck_test_support.h"
#include "link_test_support.h"
#include "recording_shell.h"
#include "show_commands.h"
#include "wait.h"

namespace {

const Bytes kAnn{'A', 'n', 'n', 0};

class DeckPadLinkTest : public ::testing::TestWithParam<int> {
protected:
    DeckPadLinkTest() {
        SetDeviceName("Ann");
        DeckPadSettings settings;
        settings.connType = GetParam();
        settings.hostname = "127.0.0.1";
        deck = std::make_unique<DeckPad>(view, settings, folder.Path());
        deck->Link().clock = &clock;
        host = MakeFakeHost(GetParam(), config.Path());
    }
    ~DeckPadLinkTest() override { deck->Disconnect(); }

    bool PumpUntil(const std::function<bool()>& done) {
        return WaitUntil([&] {
            deck->PumpPackets();
            return done();
        });
    }

    // Takes the connect packet, accepts, and expects the on-connect sequence.
    void Accept() {
        HandheldClient& peer = host->Peer();
        ASSERT_EQ(peer.Receive(), HandheldConnect("DeckServe", kAnn, GetParam() == CONN_INFRARED ? 0 : 1));
        ASSERT_TRUE(peer.Send({LINK_ACCEPTED, 0, 0}));
        ASSERT_TRUE(PumpUntil([&] { return deck->Link().connected == TRUE; }));
        const std::vector<Bytes> sequence{Packet(SHOW_SET_FORMAT, {1}), Packet(SHOW_SET_SIZE, {228, 0, 171, 0}),
                                          Packet(SHOW_SET_OPTIONS, {1}), Packet(SHOW_GET_NAME),
                                          Packet(SHOW_GET_CURRENT)};
        for (const Bytes& expected : sequence) EXPECT_EQ(peer.Receive(), expected);
    }

    ScopedConfigHome config;
    RecordingShell shell;
    ManualClock clock;
    TempHostDirectory folder;
    RecordingView view;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<DeckPad> deck;
};

using DeckPadNetworkLink = DeckPadLinkTest;
using DeckPadSerialLink = DeckPadLinkTest;

TEST_P(DeckPadNetworkLink, EveryNewConnectionGetsTheOnConnectSequence) {
    deck->Connect();
    Accept();

    // The host goes away: link loss, then a new connection in its time.
    host->Peer().Close();
    ASSERT_TRUE(PumpUntil([&] { return deck->Link().connected == FALSE; }));
    clock.Advance(2000);
    deck->PumpPackets();
    ASSERT_TRUE(host->NextPeer());
    Accept();

    // Options OK reconnects even with nothing changed, and flushes the cache.
    deck->Cache().Ensure(1, 1);
    deck->ApplyOptions(deck->Settings());
    EXPECT_FALSE(deck->Cache().Exists());
    EXPECT_EQ(view.repaints, 0);
    EXPECT_EQ(view.fontSize, 0);
    ASSERT_TRUE(host->NextPeer());
    Accept();

    // A new mouse mode wipes the ink; a new font size makes the list's font.
    DeckPadSettings changed = deck->Settings();
    changed.relativeMouse = 0;
    changed.fontSize = 16;
    deck->ApplyOptions(changed);
    EXPECT_EQ(view.repaints, 1);
    EXPECT_EQ(view.fontSize, 16);
    ASSERT_TRUE(host->NextPeer());
    Accept();

    // Closing says goodbye.
    deck->Close();
    EXPECT_EQ(host->Peer().Receive(), HandheldConnect("", kAnn, 1));
    EXPECT_TRUE(shell.Boxes().empty());
}

TEST_P(DeckPadSerialLink, APictureThatComesShortIsAskedForAgain) {
    deck->Connect();
    Accept();
    HandheldClient& peer = host->Peer();
    ASSERT_TRUE(peer.Send(Packet(SHOW_TITLES, {'a', 0})));
    ASSERT_TRUE(peer.Send(Packet(SHOW_CURRENT, {1, 0})));
    const Bytes request = Packet(SHOW_GET_SLIDES, {1, 0, 1, 0, 0x70});
    ASSERT_TRUE(PumpUntil([&] { return deck->CurrentSlide() == 1; }));
    EXPECT_EQ(peer.Receive(), request);

    // 100 bytes announced, 10 sent: the rest never comes.
    Bytes cut = Packet(SHOW_IMAGE, Bytes(100, 'A'));
    cut.resize(3 + 10);
    ASSERT_TRUE(peer.Send(cut));
    // Pumped as the window's timer would, each tick waiting a little for the request.
    std::optional<Bytes> asked;
    ASSERT_TRUE(PumpUntil([&] { return (asked = peer.Receive(std::chrono::milliseconds(50))).has_value(); }));
    EXPECT_EQ(asked, request);
    EXPECT_TRUE(view.progressVisible) << "the progress window stays up";
    // The read reported into this deck's own view, and never as far as the end.
    ASSERT_FALSE(view.percents.empty());
    EXPECT_LT(view.percents.back(), 100);
    EXPECT_EQ(deck->Cache().Find(1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Network, DeckPadNetworkLink, ::testing::Values(CONN_NETWORK));
INSTANTIATE_TEST_SUITE_P(Serial, DeckPadSerialLink, ::testing::Values(CONN_SERIAL));

}  // namespace
