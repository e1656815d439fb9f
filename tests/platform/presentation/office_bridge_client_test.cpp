// The office bridge's client against stand-in bridges that hang, die, lie or fail: each becomes a
// PresentationError, and the next Connect starts a fresh bridge.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "bridge_protocol.h"
#include "office_bridge_client.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;

// The stub reads its mode from the environment it inherits, so the variable is set before the
// client exists. It stays set for the whole process, so a replacement bridge started by the same
// client misbehaves in the same way.
std::unique_ptr<OfficeBridgeClient> StubClient(const std::string& mode, std::chrono::milliseconds timeout = 2s) {
    setenv("TAVOLIN_STUB_MODE", mode.c_str(), 1);
    return std::make_unique<OfficeBridgeClient>(TAVOLIN_OFFICE_BRIDGE_STUB, timeout);
}

TEST(OfficeBridgeClient, ABrokenBridgeBecomesAnErrorAndIsReplaced) {
    struct Case {
        const char* mode;
        std::function<void(Presentation&)> call;
        bool channelLost;  // no whole reply came, so the bridge is out of step and is ended
    };
    const Case cases[] = {
        {"silent", [](Presentation& p) { p.Name(); }, true},
        {"exit", [](Presentation& p) { p.Name(); }, true},
        {"huge-frame", [](Presentation& p) { p.Name(); }, true},
        {"bad-event", [](Presentation& p) { p.Name(); }, true},  // an event of no kind known
        {"", [](Presentation& p) { p.SlideAt(1)->Shapes(); }, false},  // a shape count beyond the reply
        {"big-picture", [](Presentation& p) { p.SlideAt(1)->Render(40, 30); }, false},
        {"short-picture", [](Presentation& p) { p.SlideAt(1)->Render(40, 30); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto client = StubClient(c.mode, 500ms);
        ASSERT_TRUE(WaitUntil([&] { return client->Connect(true); }, 5s));
        std::unique_ptr<Presentation> presentation = client->ActivePresentation();
        ASSERT_NE(presentation, nullptr);
        pid_t first = client->BridgeProcess();
        EXPECT_THROW(c.call(*presentation), PresentationError);
        if (!c.channelLost) {
            EXPECT_EQ(client->BridgeProcess(), first);
            EXPECT_EQ(presentation->Name(), "stub.odp");
        } else {
            EXPECT_EQ(client->BridgeProcess(), -1);
            EXPECT_FALSE(client->Alive());
            ASSERT_TRUE(WaitUntil([&] { return client->Connect(true); }, 5s));
            EXPECT_NE(client->BridgeProcess(), first);
            EXPECT_THROW(presentation->Name(), PresentationError);  // it belonged to the old bridge
        }
    }
}

// A slide the show has just put up is rendered in one call, without the check a slide asked for
// by number makes first (after a step, that check would wait for the office on its own).
TEST(OfficeBridgeClient, AShownSlideIsRenderedWithoutACheckFirst) {
    auto client = StubClient("refused-check");
    ASSERT_TRUE(WaitUntil([&] { return client->Connect(true); }, 5s));
    std::unique_ptr<Presentation> presentation = client->ActivePresentation();
    ASSERT_NE(presentation, nullptr);
    EXPECT_THROW(presentation->SlideAt(2), PresentationError);
    const RenderedPicture picture = presentation->ShownSlide(2)->Render(40, 30);
    EXPECT_EQ(picture.width, 40);
    EXPECT_EQ(picture.height, 30);
    EXPECT_EQ(picture.pixels.size(), 40u * 30u);
}

// Events come unasked, and before and after a reply while a call is out: the call still gets its
// own reply, and the watcher every event in order, for the presentation the client knows.
TEST(OfficeBridgeClient, ShowEventsReachTheWatcherAmidReplies) {
    auto client = StubClient("events");
    std::atomic<int> wakes{0};
    client->WatchShows([&] { ++wakes; });
    ASSERT_TRUE(WaitUntil([&] { return client->Connect(true); }, 5s));
    std::unique_ptr<Presentation> presentation = client->ActivePresentation();
    ASSERT_NE(presentation, nullptr);
    EXPECT_EQ(presentation->Name(), "stub.odp");
    ASSERT_TRUE(WaitUntil([&] { return wakes.load() >= 3; }, 5s));
    const uint64_t id = presentation->Identity();
    EXPECT_EQ(client->TakeShowChanges(), (std::vector<ShowChange>{{ShowChange::Kind::Started, id, 1},
                                                                  {ShowChange::Kind::Slide, id, 2},
                                                                  {ShowChange::Kind::Ended, id, 0}}));
    EXPECT_EQ(client->TakeShowChanges(), std::vector<ShowChange>{});
    client->WatchShows(nullptr);
    EXPECT_EQ(presentation->Name(), "stub.odp");
    size_t kept = 0;
    EXPECT_TRUE(WaitUntil([&] { return (kept += client->TakeShowChanges().size()) == 2; }, 5s)) << "kept, though";
    EXPECT_EQ(wakes.load(), 3) << "no calls once the watch ended";
}

// The active presentation asked without waiting, of an office that tells a start and answers
// 300 ms later: the caller goes on at once, the start reaches the watcher before the answer, a
// call made meanwhile gets its own reply, and the answer is taken without asking again.
TEST(OfficeBridgeClient, TheActivePresentationAskedWithoutWaiting) {
    auto client = StubClient("busy");
    std::atomic<int> wakes{0}, answers{0};
    client->WatchShows([&] { ++wakes; });
    ASSERT_TRUE(WaitUntil([&] { return client->Connect(true); }, 5s));
    std::unique_ptr<Presentation> presentation = client->ActivePresentation();
    ASSERT_NE(presentation, nullptr);

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(client->AskActivePresentation([&] { ++answers; }));
    EXPECT_TRUE(client->AskActivePresentation([] { ADD_FAILURE() << "asked twice"; }));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 100ms);
    ASSERT_TRUE(WaitUntil([&] { return wakes.load() == 1; }, 5s));
    EXPECT_EQ(answers.load(), 0) << "the start waited for the answer";
    EXPECT_EQ(presentation->Name(), "asked 2");
    EXPECT_EQ(answers.load(), 1);
    std::unique_ptr<Presentation> answered = client->ActivePresentation();
    ASSERT_NE(answered, nullptr);
    EXPECT_EQ(answered->Identity(), presentation->Identity());
    EXPECT_EQ(presentation->Name(), "asked 2") << "asked again";
}

// A question that is never answered ends its bridge once a call would have given up on it.
TEST(OfficeBridgeClient, AQuestionOutTooLongEndsTheBridge) {
    auto client = StubClient("silent", 300ms);
    ASSERT_TRUE(WaitUntil([&] { return client->Connect(true); }, 5s));
    ASSERT_NE(client->ActivePresentation(), nullptr);
    EXPECT_TRUE(client->AskActivePresentation([] {}));
    EXPECT_TRUE(WaitUntil([&] { return !client->AskActivePresentation([] {}); }, 5s));
    EXPECT_EQ(client->BridgeProcess(), -1);
    EXPECT_THROW(client->ActivePresentation(), PresentationError);
}

TEST(OfficeBridgeClient, TheOfficesFailureIsAnErrorAndTheBridgeStays) {
    auto client = StubClient("failure");
    ASSERT_TRUE(WaitUntil([&] { return client->Connect(true); }, 5s));
    pid_t bridge = client->BridgeProcess();
    std::unique_ptr<Presentation> presentation = client->ActivePresentation();
    try {
        presentation->Name();
        ADD_FAILURE() << "no error";
    } catch (const PresentationError& e) {
        EXPECT_STREQ(e.what(), "the office is busy");
    }
    EXPECT_EQ(client->BridgeProcess(), bridge);
    EXPECT_TRUE(client->Alive());
}

TEST(OfficeBridgeClient, ConnectDoesNotWaitForASlowAnswer) {
    auto client = StubClient("slow-connect");
    auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->Connect(true));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 300ms);
    EXPECT_FALSE(client->Alive());
    ASSERT_TRUE(WaitUntil([&] { return client->Connect(true); }, 5s));
    EXPECT_TRUE(client->Alive());
}

TEST(OfficeBridgeClient, AMissingBridgeProgramIsNoOffice) {
    OfficeBridgeClient client("/nonexistent/office-bridge");
    EXPECT_FALSE(client.Connect(true));
    EXPECT_FALSE(client.Alive());
    EXPECT_THROW(client.ActivePresentation(), PresentationError);
}

TEST(BridgeProtocol, ShapesAndStringsTravelWhole) {
    std::vector<Shape> shapes(2);
    // The length of 11 is given because the text holds a null byte after nine characters; without
    // it the string would stop there.
    shapes[0].paragraphs = {{"Agenda", 1, false}, {std::string("Two\vlines\0x", 11), 3, true}};
    shapes[1].members.resize(2);
    shapes[1].members[1].paragraphs = {{"inner", 2, true}};
    BridgeWriter writer;
    writer.ShapeList(shapes);
    // A value after the list shows that the reader consumes exactly the bytes the list took; one
    // too many or too few would garble it.
    writer.String("after");
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ASSERT_TRUE(SendBridgeFrame(ends[0], writer.Body()));
    std::optional<std::vector<uint8_t>> frame = ReceiveBridgeFrame(ends[1], 1000);
    ASSERT_TRUE(frame);
    BridgeReader reader(*frame);
    EXPECT_EQ(reader.ShapeList(), shapes);
    EXPECT_EQ(reader.String(), "after");
    EXPECT_EQ(reader.Left(), 0u);
    close(ends[0]);
    close(ends[1]);
}

TEST(BridgeProtocol, ShortAndLyingBodiesAreRefused) {
    BridgeWriter writer;
    writer.ShapeList({Shape{{{"text", 1, false}}, {}}});
    std::vector<uint8_t> body = writer.Body();
    // Every cut of a valid body is refused rather than read past its end.
    for (size_t cut = 0; cut < body.size(); ++cut) {
        // cut runs from 0, an empty body, to one byte short of the whole.
        BridgeReader reader(body.data(), cut);
        EXPECT_THROW(reader.ShapeList(), PresentationError) << cut;
    }
    BridgeWriter lying;
    lying.U32(0xFFFFFFF0);  // a string's length
    BridgeReader reader(lying.Body());
    EXPECT_THROW(reader.String(), PresentationError);
    // Groups nested without end are cut off by the writer and refused by the reader.
    Shape deep;
    // Each turn wraps the shape so far in a new group, which gives kMaxShapeDepth + 5 groups
    // around an empty shape. That the reader accepts the result below shows the writer stayed
    // within the reader's limit.
    for (int i = 0; i < kMaxShapeDepth + 5; ++i) {
        Shape outer;
        outer.members.push_back(std::move(deep));
        deep = std::move(outer);
    }
    BridgeWriter nested;
    nested.ShapeList({deep});
    BridgeReader nestedReader(nested.Body());
    EXPECT_NO_THROW(nestedReader.ShapeList());
}

TEST(BridgeProtocol, FramesLongerThanAllowedOrUnfinishedAreRefused) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(write(ends[0], huge, 4), 4);
    EXPECT_FALSE(ReceiveBridgeFrame(ends[1], 1000));
    // Half a frame, then nothing: the time runs out and says so.
    uint8_t half[6] = {8, 0, 0, 0, 1, 2};
    // The first four bytes give a length of 8 and just two more follow. The oversized length sent
    // earlier has already been consumed, otherwise it would be read here again.
    ASSERT_EQ(write(ends[0], half, 6), 6);
    bool timedOut = false;
    EXPECT_FALSE(ReceiveBridgeFrame(ends[1], 100, &timedOut));
    EXPECT_TRUE(timedOut);
    close(ends[0]);
    // A timeout and a close both return no frame, so the flag tells them apart. It is still true
    // from the last call and has to be reset by this one.
    EXPECT_FALSE(ReceiveBridgeFrame(ends[1], 1000, &timedOut));
    EXPECT_FALSE(timedOut);
    close(ends[1]);
}

}  // namespace
