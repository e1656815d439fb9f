// DeckServe's commands against the in-memory presentation program: every command of the table,
// pen colours, options that push titles and slides, what changes while the show has the focus,
// and the sound behaviour where the plain form would lose or corrupt data.
#include "deck_serve_fixture.h"

#include <algorithm>
#include <functional>

#include "jpeg_picture.h"

namespace {

Shape TextShape(std::vector<Paragraph> paragraphs) { return Shape{std::move(paragraphs), {}}; }

// Four slides: titles "Welcome", none, "Quarterly" + line break + "Results", "End".
FakeDeck Deck(const std::string& name = "deck.odp") {
    FakeDeck deck;
    deck.name = name;
    deck.slides = {
        {"Welcome", {TextShape({{"Welcome"}})}, {TextShape({{"Say hi"}})}, 0xFF0000},
        {std::nullopt, {TextShape({{"Agenda", 1, false}, {"Budget", 1, true}, {"Travel", 2, true}})}, {}, 0xFFFFFF},
        {"Quarterly\vResults", {TextShape({{"Hi"}})}, {}, 0x0000FF},
        {"End", {}, {}, 0x000000},
    };
    return deck;
}

size_t CountOf(const std::vector<std::string>& calls, const std::string& call) {
    return size_t(std::count(calls.begin(), calls.end(), call));
}

const Bytes kTitles = Pkt(SHOW_TITLES, Str(std::string("Welcome\0Slide 2\0Quarterly Results\0End\0", 38)));

class DeckServeTest : public DeckServeFixture {
protected:
    uint64_t Open(FakeDeck deck = Deck()) {
        uint64_t id = 0;
        OnPluginThread([&] { id = m_program.Open(std::move(deck)); });
        return id;
    }
    // A deck open and followed, and one user who has had its pen colour.
    AttachedUser& Ready(uint8_t options = 0) {
        Start();
        m_deck = Open();
        AttachedUser& user = Join("Ann");
        if (options) Send(user, SHOW_SET_OPTIONS, {options});
        m_desktop.SetFront(kEditor);  // the program in front: the timer follows the deck
        Tick();
        Got(user);
        Calls();
        return user;
    }
    // The show running at `slide`, in front, as the user sees it after the start.
    void RunShow(AttachedUser& user, int slide = 1) {
        m_desktop.Add(kShowWindow, kShowTitle, {0, 0, 1280, 1024});
        OnPluginThread([&] { m_program.SetEditorSlide(m_deck, slide); });
        Send(user, slide == 1 ? SHOW_START : SHOW_START_HERE);
        Got(user);
        Calls();
        Input();
    }

    uint64_t m_deck = 0;
};

TEST_F(DeckServeTest, PenColoursOfJoiningAndLeavingUsers) {
    Start();
    AttachedUser& ann = Join("Ann");
    AttachedUser& bob = Join("Bob");
    EXPECT_EQ(Got(ann), std::vector<Bytes>{PenColour(0)});
    EXPECT_EQ(Got(bob), std::vector<Bytes>{PenColour(1)});
    ann.Leave();
    AttachedUser& cy = Join("Cy");
    EXPECT_EQ(Got(cy), std::vector<Bytes>{PenColour(0)});
    // Colours 0 to 7 all taken: the ninth user's id picks one.
    for (int i = 0; i < 6; ++i) Join("u" + std::to_string(i));
    AttachedUser& ninth = Join("ninth", 13);
    EXPECT_EQ(Got(ninth), std::vector<Bytes>{PenColour(5)});
}

TEST_F(DeckServeTest, NameAndTitles) {
    Start();
    AttachedUser& ann = Join("Ann");
    Got(ann);
    // Nothing open: an empty name, and no title list at all.
    Send(ann, SHOW_GET_NAME);
    Send(ann, SHOW_GET_TITLES);
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Name("")});

    Open();
    Tick();  // the program is not in front: nothing is looked at
    EXPECT_EQ(Got(ann), std::vector<Bytes>{});
    m_desktop.SetFront(kEditor);
    Tick();
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Name("deck.odp")});
    Send(ann, SHOW_GET_TITLES);
    EXPECT_EQ(Got(ann), std::vector<Bytes>{kTitles});
    Send(ann, SHOW_SET_OPTIONS, {SHOW_OPTION_TITLES});
    Send(ann, SHOW_GET_NAME);
    EXPECT_EQ(Got(ann), (std::vector<Bytes>{Name("deck.odp"), kTitles}));
}

TEST_F(DeckServeTest, AnEmptyDeckHasAnEmptyTitleList) {
    Start();
    FakeDeck empty;
    empty.name = "empty.odp";
    Open(empty);
    AttachedUser& ann = Join("Ann");
    m_desktop.SetFront(kEditor);
    Tick();
    Got(ann);
    Send(ann, SHOW_GET_TITLES);
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Pkt(SHOW_TITLES)});
}

TEST_F(DeckServeTest, UnreadableTitlesAreListedBySlideNumber) {
    AttachedUser& ann = Ready();
    OnPluginThread([&] { m_program.Fail("Title 3"); });
    Send(ann, SHOW_GET_TITLES);
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Pkt(SHOW_TITLES, Str(std::string("Welcome\0Slide 2\0Slide 3\0End\0", 28)))});
}

TEST_F(DeckServeTest, GetSlides) {
    AttachedUser& ann = Ready();
    struct Case {
        const char* name;
        int first, last;
        uint8_t what;
        std::vector<std::pair<BYTE, int>> sent;  // command and slide number of each packet
    };
    const Case cases[] = {
        {"first past last: nothing", 3, 2, 0x40, {}},
        {"one image, no text", 4, 4, 0x40, {{SHOW_IMAGE, 4}}},
        {"empty text and notes: nothing", 4, 4, 0x30, {}},
        {"text, then the image, per slide", 2, 3, 0x50, {{SHOW_TEXT, 2}, {SHOW_IMAGE, 2}, {SHOW_TEXT, 3}, {SHOW_IMAGE, 3}}},
        {"a range past the deck is clamped", 3, 9, 0x40, {{SHOW_IMAGE, 3}, {SHOW_IMAGE, 4}}},
        {"slide 0 is nothing", 0, 1, 0x40, {{SHOW_IMAGE, 1}}},
        {"up to 65535 ends", 4, 65535, 0x40, {{SHOW_IMAGE, 4}}},
        {"from 65535 is nothing", 65535, 65535, 0x40, {}},
        {"no what-flags: nothing", 1, 4, 0x00, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Send(ann, SHOW_GET_SLIDES, Cat({U16(c.first), U16(c.last), {c.what}}));
        std::vector<std::pair<BYTE, int>> sent;
        for (const Bytes& p : Got(ann)) sent.emplace_back(p[0], p[3] | p[4] << 8);
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(DeckServeTest, SlideTextAndNotes) {
    AttachedUser& ann = Ready();
    struct Case {
        int slide;
        uint8_t what;
        Bytes payload;
    };
    const Case cases[] = {
        // Text asked, notes not: the notes go as a lone NUL.
        {3, 0x10, Cat({U16(3), Str("Hi\n"), {0}, {0}})},
        {1, 0x30, Cat({U16(1), Str("Welcome\n"), {0}, Str("Say hi\n"), {0}})},
        {1, 0x20, Cat({U16(1), {0}, Str("Say hi\n"), {0}})},
        {2, 0x10, Cat({U16(2), Str("Agenda\n\x95" "Budget\n  \x95Travel\n"), {0}, {0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slide);
        Send(ann, SHOW_GET_SLIDES, Cat({U16(c.slide), U16(c.slide), {c.what}}));
        EXPECT_EQ(Got(ann), std::vector<Bytes>{Pkt(SHOW_TEXT, c.payload)});
    }
    // Notes that cannot be read stay empty; the text still goes.
    OnPluginThread([&] { m_program.Fail("NotesShapes 1"); });
    Send(ann, SHOW_GET_SLIDES, Cat({U16(1), U16(1), {0x30}}));
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Pkt(SHOW_TEXT, Cat({U16(1), Str("Welcome\n"), {0}, {0}}))});
}

TEST_F(DeckServeTest, ImagesInEachUsersFormat) {
    AttachedUser& ann = Ready();
    AttachedUser& bob = Join("Bob");
    Got(bob);
    Send(bob, SHOW_SET_FORMAT, {0x13});
    Send(bob, SHOW_SET_SIZE, Cat({U16(160), U16(120)}));
    for (AttachedUser* user : {&ann, &bob}) Send(*user, SHOW_GET_SLIDES, Cat({U16(3), U16(3), {0x40}}));
    const std::vector<Bytes> a = Got(ann), b = Got(bob);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].size(), 3u + 2 + 19940);
    EXPECT_EQ(b[0].size(), 3u + 2 + 16 + 160 * 120);
    // Slide 3 is pure blue: index 5 of the 16 colours, 95 of the Palm table; the deck is 4:3
    // like both images, so every pixel is the slide's.
    Bytes row(114, 0x55);
    row.resize(116, 0);  // the rows' padding to whole words stays 0
    Bytes rows;
    for (int y = 0; y < 171; ++y) rows.insert(rows.end(), row.begin(), row.end());
    EXPECT_EQ(Bytes(a[0].begin() + 5 + 104, a[0].end()), rows);
    EXPECT_EQ(Bytes(b[0].begin() + 5 + 16, b[0].end()), Bytes(160 * 120, 95));
    // The renderer was asked for each user's size.
    const std::vector<std::string> calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Render 3 228x171"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Render 3 160x120"), calls.end());
}

TEST_F(DeckServeTest, ALargeImageUsesTheExtendedHeader) {
    AttachedUser& ann = Ready();
    Send(ann, SHOW_SET_FORMAT, {0x03});
    Send(ann, SHOW_SET_SIZE, Cat({U16(500), U16(375)}));
    Send(ann, SHOW_GET_SLIDES, Cat({U16(1), U16(1), {0x40}}));
    const std::vector<Bytes> got = Got(ann);
    ASSERT_EQ(got.size(), 1u);
    const uint32_t length = 2 + 188564;
    EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 9),
              (Bytes{SHOW_IMAGE, 0xFF, 0xFF, BYTE(length), BYTE(length >> 8), BYTE(length >> 16), 0, 1, 0}));
    EXPECT_EQ(got[0].size(), 7 + length);
}

TEST_F(DeckServeTest, JpegPicturesAtTheSizeSetPastTheOldLimit) {
    AttachedUser& ann = Ready();
    Send(ann, SHOW_SET_FORMAT, {SLIDE_FORMAT_JPEG});
    Send(ann, SHOW_SET_SIZE, Cat({U16(1000), U16(3000)}));
    Send(ann, SHOW_SET_FORMAT, {0x0C});  // no format has depth code 12: still JPEG
    Send(ann, SHOW_GET_SLIDES, Cat({U16(3), U16(3), {0x40}}));
    std::vector<Bytes> got = Got(ann);
    ASSERT_EQ(got.size(), 1u);
    const Bytes& packet = got[0];
    ASSERT_GT(packet.size(), 7u + 2 + 8);
    ASSERT_EQ(packet[0], SHOW_IMAGE);
    const size_t header = packet[1] == 0xFF && packet[2] == 0xFF ? 7 : 3;
    const Bytes payload(packet.begin() + long(header), packet.end());
    const uint32_t length = uint32_t(payload.size() - 10);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 10),
              Cat({U16(3), U16(1000), U16(3000), {BYTE(length), BYTE(length >> 8), BYTE(length >> 16), BYTE(length >> 24)}}));
    const std::optional<JpegPicture> decoded = DecodeJpeg(std::span(payload).subspan(10));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 1000);
    EXPECT_EQ(decoded->height, 3000);
    // Slide 3 is blue, 4:3: 1000 x 750 across the middle, white above and below.
    EXPECT_LE(decoded->MostOff(0, 1133, 1000, 1867, 0x0000FF), 12);
    EXPECT_LE(decoded->MostOff(0, 0, 1000, 1117, 0xFFFFFF), 12);
    EXPECT_LE(decoded->MostOff(0, 1883, 1000, 3000, 0xFFFFFF), 12);
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(CountOf(calls, "Render 3 1000x3000"), 1u);

    // A palette format again: the old limit, so the default size.
    Send(ann, SHOW_SET_FORMAT, {0x02});
    Send(ann, SHOW_GET_SLIDES, Cat({U16(3), U16(3), {0x40}}));
    got = Got(ann);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 3u + 2 + 19940);
}

TEST_F(DeckServeTest, TenUsersAskingForOneSlideMakeOneRender) {
    AttachedUser& ann = Ready();
    std::vector<AttachedUser*> phones;
    for (int i = 0; i < 10; ++i) {
        AttachedUser& phone = Join("Phone " + std::to_string(i));
        Send(phone, SHOW_SET_FORMAT, {SLIDE_FORMAT_JPEG});
        Send(phone, SHOW_SET_SIZE, Cat({U16(320), U16(240)}));
        phones.push_back(&phone);
    }
    for (AttachedUser* phone : phones) Got(*phone);
    Calls();
    // All at once, and Ann in her own format beside them.
    for (AttachedUser* phone : phones) Send(*phone, SHOW_GET_SLIDES, Cat({U16(2), U16(2), {0x40}}));
    Send(ann, SHOW_GET_SLIDES, Cat({U16(2), U16(2), {0x40}}));
    std::vector<Bytes> first;
    for (AttachedUser* phone : phones) {
        const std::vector<Bytes> got = Got(*phone);
        ASSERT_EQ(got.size(), 1u);
        if (first.empty()) first = got;
        EXPECT_EQ(got, first);
    }
    ASSERT_EQ(Got(ann).size(), 1u);
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(CountOf(calls, "Render 2 320x240"), 1u);
    EXPECT_EQ(CountOf(calls, "Render 2 228x171"), 1u);
    // Asked again: nothing is asked of the program at all; with the text, that is.
    Send(*phones[3], SHOW_GET_SLIDES, Cat({U16(2), U16(2), {0x40}}));
    EXPECT_EQ(Got(*phones[3]), first);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    Send(*phones[3], SHOW_GET_SLIDES, Cat({U16(2), U16(2), {0x50}}));
    EXPECT_EQ(Got(*phones[3]).size(), 2u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SlideCount", "SlideAt 2", "Shapes 2"}));
}

TEST_F(DeckServeTest, PenInkASlideCountChangeAShowsEndAndANewPresentationEachDropThePictures) {
    AttachedUser& ann = Ready();
    RunShow(ann);
    auto ask = [&](int slide) {
        Send(ann, SHOW_GET_SLIDES, Cat({U16(slide), U16(slide), {0x40}}));
        EXPECT_EQ(Got(ann).size(), 1u);
    };
    auto renders = [&](int slide) { return CountOf(Calls(), "Render " + std::to_string(slide) + " 228x171"); };
    ask(1);
    ask(1);
    EXPECT_EQ(renders(1), 1u);
    ask(2);
    EXPECT_EQ(renders(2), 1u);

    struct Case {
        const char* name;
        std::function<void()> change;
        bool otherSlideKept;  // slide 2's picture; slide 1 is the one on the show
    };
    // In order, each from the state the one before left.
    const Case cases[] = {
        {"pen stroke", [&] {
             m_desktop.SetFront(kShowWindow);
             Send(ann, WAND_MOVE_TO, Cat({U16(100), U16(100)}));  // no button held: no ink
             Send(ann, SHOW_PEN_DOWN);
             Send(ann, WAND_MOVE_TO, Cat({U16(200), U16(300)}));
             Send(ann, SHOW_PEN_UP);
         }, true},
        {"slide added", [&] {
             OnPluginThread([&] { m_program.Deck(m_deck).slides.push_back(FakeSlide{"New", {}, {}, 0}); });
             m_desktop.SetFront(kEditor);
             Tick();
         }, false},
        {"show ended: the editor may change slides now", [&] { Send(ann, SHOW_END); }, false},
        {"another presentation", [&] {
             Open();
             m_desktop.SetFront(kEditor);
             Tick();
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        Got(ann);
        Calls();
        ask(1);
        EXPECT_EQ(renders(1), 1u);
        ask(2);
        EXPECT_EQ(renders(2), c.otherSlideKept ? 0u : 1u);
        // And kept again.
        ask(1);
        ask(2);
        for (const std::string& call : Calls()) EXPECT_FALSE(call.starts_with("Render")) << call;
    }
}

TEST_F(DeckServeTest, AfterAStepTheSlidesAreRenderedAheadInTheFormatsAskedLately) {
    AttachedUser& ann = Ready();
    AttachedUser& phone = Join("Phone");
    Got(phone);
    RunShow(ann);
    // Nobody has asked for a picture yet: a step renders nothing.
    Send(ann, SHOW_NEXT);
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Current(2)});
    for (const std::string& call : Calls()) EXPECT_FALSE(call.starts_with("Render")) << call;

    // The phone asks for its slide large and the next one small, as the presenter page does.
    Send(phone, SHOW_SET_FORMAT, {SLIDE_FORMAT_JPEG});
    for (auto [slide, width, height] : {std::tuple{2, 640, 480}, {3, 160, 120}}) {
        Send(phone, SHOW_SET_SIZE, Cat({U16(width), U16(height)}));
        Send(phone, SHOW_GET_SLIDES, Cat({U16(slide), U16(slide), {0x40}}));
    }
    Got(phone);
    Calls();
    Send(ann, SHOW_NEXT);
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Current(3)});
    EXPECT_EQ(Got(phone), std::vector<Bytes>{Current(3)});
    // Slide 3 and 4 in both, less what is there already (slide 3 small): three renders, each
    // through the queue after what was waiting.
    const std::vector<std::string> ahead = {"Render 3 640x480", "Render 4 640x480", "Render 4 160x120"};
    std::vector<std::string> calls;
    EXPECT_TRUE(WaitUntil([&] {
        for (const std::string& call : Calls()) calls.push_back(call);
        return std::ranges::all_of(ahead, [&](const std::string& a) { return CountOf(calls, a) == 1; });
    })) << testing::PrintToString(calls);
    EXPECT_EQ(CountOf(calls, "Render 3 160x120"), 0u);
    // The phone asks: nothing more is rendered.
    Send(phone, SHOW_GET_SLIDES, Cat({U16(4), U16(4), {0x40}}));
    Send(phone, SHOW_SET_SIZE, Cat({U16(640), U16(480)}));
    Send(phone, SHOW_GET_SLIDES, Cat({U16(3), U16(3), {0x40}}));
    EXPECT_EQ(Got(phone).size(), 2u);
    for (const std::string& call : Calls()) EXPECT_FALSE(call.starts_with("Render")) << call;
}

// A jump asked by a phone, which asks for the slide right behind it: the show tells the jump
// while the plugin waits for the program's first answer, and that goes out before the slide's
// render. A phone gets the picture before the text; a handheld's order stays the text first.
TEST_F(DeckServeTest, AStepToldWhileASlideIsAskedForGoesFirstAndAPhoneGetsThePictureBeforeTheText) {
    struct Case {
        const char* name;
        uint8_t format;
        std::vector<BYTE> order;
    };
    const Case cases[] = {
        {"four greys", 0x02, {SHOW_CURRENT, SHOW_TEXT, SHOW_IMAGE}},
        {"JPEG", SLIDE_FORMAT_JPEG, {SHOW_CURRENT, SHOW_IMAGE, SHOW_TEXT}},
    };
    AttachedUser& ann = Ready();
    RunShow(ann);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Send(ann, SHOW_GOTO, U16(1));
        Send(ann, SHOW_SET_FORMAT, {c.format});
        // The slide on now in this format: the next slides are rendered ahead in it.
        Send(ann, SHOW_GET_SLIDES, Cat({U16(1), U16(1), {0x40}}));
        Got(ann);
        Calls();
        OnPluginThread([&] {
            m_program.WhileAsked("SlideCount", [&] { m_program.ActivePresentation()->Show()->GoTo(3); });
        });
        Send(ann, SHOW_GET_SLIDES, Cat({U16(3), U16(3), {0x50}}));
        std::vector<BYTE> order;
        for (const Bytes& packet : Got(ann)) order.push_back(packet[0]);
        EXPECT_EQ(order, c.order);
        // Slide 4 is rendered ahead, slide 3 only once.
        std::vector<std::string> calls;
        EXPECT_TRUE(WaitUntil([&] {
            for (const std::string& call : Calls()) calls.push_back(call);
            return std::ranges::any_of(calls, [](const std::string& call) { return call.starts_with("Render 4 "); });
        })) << testing::PrintToString(calls);
        EXPECT_EQ(std::ranges::count_if(calls, [](const std::string& call) { return call.starts_with("Render 3 "); }), 1);
    }
}

// A picture asked for while pictures wait to be rendered ahead is rendered before them.
TEST_F(DeckServeTest, APictureAskedForGoesBeforeTheRendersAhead) {
    AttachedUser& ann = Ready();
    AttachedUser& phone = Join("Phone");
    Send(phone, SHOW_SET_FORMAT, {SLIDE_FORMAT_JPEG});
    Send(phone, SHOW_SET_SIZE, Cat({U16(640), U16(480)}));
    RunShow(ann);
    Send(phone, SHOW_GET_SLIDES, Cat({U16(1), U16(1), {0x40}}));
    Got(phone);
    Calls();
    // The phone's ask comes in after the step has queued slides 2 and 3 to be rendered ahead.
    std::function<void()> ask = [&] { Send(phone, SHOW_GET_SLIDES, Cat({U16(4), U16(4), {0x40}})); };
    OnPluginThread([&] {
        m_program.WhileAsked("Next", [&] {
            PostThreadCallback(m_info.threadId, [](void* f) { (*static_cast<std::function<void()>*>(f))(); }, &ask);
        });
    });
    Send(ann, SHOW_NEXT);
    std::vector<std::string> renders;
    EXPECT_TRUE(WaitUntil([&] {
        for (const std::string& call : Calls())
            if (call.starts_with("Render")) renders.push_back(call);
        return renders.size() == 3;
    })) << testing::PrintToString(renders);
    EXPECT_EQ(renders, (std::vector<std::string>{"Render 4 640x480", "Render 2 640x480", "Render 3 640x480"}));
}

TEST_F(DeckServeTest, AFailedDrawingSendsNoPicture) {
    AttachedUser& ann = Ready();
    Send(ann, SHOW_GET_SLIDES, Cat({U16(1), U16(1), {0x40}}));
    ASSERT_EQ(Got(ann).size(), 1u);
    // Slide 2 cannot be rendered: its text still goes, and never slide 1's picture as slide 2.
    OnPluginThread([&] { m_program.Fail("Render 2"); });
    Send(ann, SHOW_GET_SLIDES, Cat({U16(2), U16(2), {0x50}}));
    const std::vector<Bytes> got = Got(ann);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][0], SHOW_TEXT);
    // A slide the program cannot fetch sends nothing.
    OnPluginThread([&] { m_program.Fail("SlideAt 3"); });
    Send(ann, SHOW_GET_SLIDES, Cat({U16(3), U16(3), {0x50}}));
    EXPECT_EQ(Got(ann), std::vector<Bytes>{});
}

TEST_F(DeckServeTest, ShowStartStepsAndEnd) {
    AttachedUser& ann = Ready(SHOW_OPTION_TITLES);
    AttachedUser& bob = Join("Bob");
    Got(bob);
    m_desktop.Add(kShowWindow, kShowTitle, {0, 0, 1280, 1024});

    // Starting counts as a change: the name and the current slide to all, then the titles to
    // the subscriber (the program is slow to give them while it puts the show up); the show
    // comes to the front.
    Send(ann, SHOW_START);
    EXPECT_EQ(Got(ann), (std::vector<Bytes>{Name("deck.odp"), Current(1), kTitles}));
    EXPECT_EQ(Got(bob), (std::vector<Bytes>{Name("deck.odp"), Current(1)}));
    EXPECT_EQ(m_desktop.Activated(), std::vector<ShowDesktop::WindowId>{kShowWindow});
    const std::vector<std::string> started = Calls();
    EXPECT_NE(std::ranges::find(started, "StartShow 1"), started.end());

    struct Step {
        BYTE command;
        Bytes payload;
        const char* call;
        int current;
    };
    const Step steps[] = {
        {SHOW_NEXT, {}, "Next", 2},
        {SHOW_NEXT, {}, "Next", 3},
        {SHOW_PREVIOUS, {}, "Previous", 2},
        {SHOW_GOTO, U16(4), "GoTo 4", 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.call);
        Send(bob, s.command, s.payload);
        EXPECT_EQ(Got(ann), std::vector<Bytes>{Current(s.current)});
        EXPECT_EQ(Got(bob), std::vector<Bytes>{Current(s.current)});
        const std::vector<std::string> calls = Calls();
        EXPECT_NE(std::ranges::find(calls, s.call), calls.end());
    }
    // A slide the deck does not have changes nothing.
    Send(bob, SHOW_GOTO, U16(9));
    EXPECT_EQ(Got(bob), std::vector<Bytes>{});

    // The end tells everyone that no slide is current.
    Send(ann, SHOW_END);
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Current(0)});
    EXPECT_EQ(Got(bob), std::vector<Bytes>{Current(0)});
    EXPECT_EQ(m_program.ShowSlide(m_deck), -1);
    Send(ann, SHOW_GET_CURRENT);
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Pkt(SHOW_CURRENT, Bytes{0, 0})});
}

TEST_F(DeckServeTest, StartHereStartsAtTheEditorsSlide) {
    AttachedUser& ann = Ready();
    RunShow(ann, 3);
    EXPECT_EQ(m_program.ShowSlide(m_deck), 3);
    Send(ann, SHOW_GET_CURRENT);
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Current(3)});
    // With a show running, "here" is the show's slide.
    OnPluginThread([&] { m_program.SetEditorSlide(m_deck, 1); });
    Send(ann, SHOW_START_HERE);
    Got(ann);
    EXPECT_EQ(m_program.ShowSlide(m_deck), 3);
}

TEST_F(DeckServeTest, ToFrontBringsTheShowWindowUnlessItHasTheFocus) {
    AttachedUser& ann = Ready();
    Send(ann, SHOW_TO_FRONT);  // no show window: nothing to bring
    Got(ann);
    EXPECT_TRUE(m_desktop.Activated().empty());
    RunShow(ann);
    m_desktop.SetFront(kTerminal);
    Send(ann, SHOW_TO_FRONT);
    Got(ann);
    EXPECT_EQ(m_desktop.Activated(), (std::vector<ShowDesktop::WindowId>{kShowWindow, kShowWindow}));
    Send(ann, SHOW_TO_FRONT);  // it has the focus now
    Got(ann);
    EXPECT_EQ(m_desktop.Activated().size(), 2u);
}

TEST_F(DeckServeTest, SubscribersGetTheCurrentSlideInTheirOwnFormat) {
    AttachedUser& ann = Ready(SHOW_OPTION_CURRENT | SHOW_WANT_TEXT | SHOW_WANT_IMAGE);
    AttachedUser& bob = Join("Bob");
    Got(bob);
    Send(ann, SHOW_START);
    std::vector<Bytes> got = Got(ann);
    ASSERT_EQ(got.size(), 4u);  // name, current, text, image
    EXPECT_EQ(got[1], Current(1));
    EXPECT_EQ(got[2], Pkt(SHOW_TEXT, Cat({U16(1), Str("Welcome\n"), {0}, {0}})));
    EXPECT_EQ(got[3][0], SHOW_IMAGE);
    EXPECT_EQ(Got(bob), (std::vector<Bytes>{Name("deck.odp"), Current(1)}));
    // Asking for the current slide sends it again after the number.
    Send(ann, SHOW_GET_CURRENT);
    got = Got(ann);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], Current(1));
    // No slide current: only the number.
    Send(ann, SHOW_END);
    Got(ann);
    Send(ann, SHOW_GET_CURRENT);
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Current(0)});
}

TEST_F(DeckServeTest, Zoom) {
    AttachedUser& ann = Ready(SHOW_WANT_TEXT | SHOW_WANT_IMAGE);
    Send(ann, SHOW_ZOOM, Cat({U16(57), U16(43), U16(114), U16(85)}));  // no slide current: nothing
    EXPECT_EQ(Got(ann), std::vector<Bytes>{});
    RunShow(ann);
    Send(ann, SHOW_ZOOM, Cat({U16(57), U16(43), U16(114), U16(85)}));
    std::vector<Bytes> got = Got(ann);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0][0], SHOW_TEXT);
    EXPECT_EQ(got[1][0], SHOW_ZOOM_IMAGE);
    EXPECT_EQ(got[1].size(), 3u + 2 + 19940);
    std::vector<std::string> calls = Calls();
    EXPECT_NE(std::ranges::find(calls, "Render 1 456x344"), calls.end());
    // A zero-sized rectangle is answered without zoom.
    Send(ann, SHOW_ZOOM, Cat({U16(10), U16(10), U16(0), U16(40)}));
    got = Got(ann);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1][0], SHOW_ZOOM_IMAGE);
    calls = Calls();
    EXPECT_NE(std::ranges::find(calls, "Render 1 228x171"), calls.end());
}

TEST_F(DeckServeTest, PenAndKeysWhileTheShowHasTheFocus) {
    AttachedUser& ann = Ready();
    AttachedUser& bob = Join("Bob");  // pen colour 1: red
    Got(bob);
    RunShow(ann);
    m_desktop.SetFront(kShowWindow);

    Send(bob, SHOW_PEN_DOWN);
    EXPECT_EQ(Input(), std::vector<InputCall>{MouseEventCall(MOUSEEVENTF_LEFTDOWN)});
    OnPluginThread([&] { EXPECT_EQ(m_program.PenColour(), 0xFF0000u); });
    Send(bob, SHOW_PEN_UP);
    EXPECT_EQ(Input(), std::vector<InputCall>{MouseEventCall(MOUSEEVENTF_LEFTUP)});
    // A plain left press in the show draws in the user's colour too.
    Send(ann, WAND_LEFT_DOWN);
    Send(ann, WAND_LEFT_UP);
    OnPluginThread([&] { EXPECT_EQ(m_program.PenColour(), 0x00FF00u); });
    Input();
    // "-" would end the show: it is the next step there, asked of the show.
    Send(ann, WAND_CHAR, Str("-"));
    EXPECT_EQ(Input(), std::vector<InputCall>{});
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Current(2)});

    // Without the focus: no pen, "-" stays, pen commands do nothing at all.
    m_desktop.SetFront(kTerminal);
    Send(ann, WAND_CHAR, Str("-"));
    const std::vector<InputCall> typed = Input();
    ASSERT_FALSE(typed.empty());
    EXPECT_EQ(typed[0], VkKeyScanCall('-'));
    Send(bob, SHOW_PEN_DOWN);
    Send(bob, SHOW_PEN_UP);
    EXPECT_EQ(Input(), std::vector<InputCall>{});
    Send(bob, WAND_LEFT_UP);
    EXPECT_EQ(Input(), std::vector<InputCall>{MouseEventCall(MOUSEEVENTF_LEFTUP)});
    OnPluginThread([&] { m_program.ClearCalls(); });
    Send(bob, WAND_LEFT_DOWN);
    Send(bob, WAND_LEFT_UP);
    for (const std::string& call : Calls()) EXPECT_FALSE(call.starts_with("SetPenColour")) << call;
}

// With a program that tells no show changes, the keys' slide check is what finds the move.
TEST_F(DeckServeTest, KeysThatMayMoveTheShowRunTheSlideCheckWhenItHadTheFocus) {
    m_program.TellNoShowChanges();
    AttachedUser& ann = Ready();
    RunShow(ann);
    struct Case {
        BYTE command;
        Bytes payload;
    };
    const Case cases[] = {{WAND_RIGHT_DOWN, {}}, {WAND_RIGHT_UP, {}}, {WAND_CHAR, Str(" ")}};
    int slide = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.command));
        // The show moves on by itself (as the key would move it on the PC).
        OnPluginThread([&] { m_program.ActivePresentation()->Show()->Next(); });
        ++slide;
        m_desktop.SetFront(kTerminal);
        Send(ann, c.command, c.payload);
        EXPECT_EQ(Got(ann), std::vector<Bytes>{}) << "no focus, no check";
        m_desktop.SetFront(kShowWindow);
        Send(ann, c.command, c.payload);
        EXPECT_EQ(Got(ann), std::vector<Bytes>{Current(slide)});
        OnPluginThread([&] { m_program.ActivePresentation()->Show()->GoTo(1); });
        slide = 1;
        Send(ann, WAND_KEY_LEFT);  // not a checking key
        Got(ann);
        Send(ann, WAND_RIGHT_UP);
        EXPECT_EQ(Got(ann), std::vector<Bytes>{Current(1)});
    }
}

TEST_F(DeckServeTest, StepKeysInTheShowAreTheShowsOwnStepsAndNoneIsLost) {
    AttachedUser& ann = Ready();
    RunShow(ann);
    m_desktop.SetFront(kShowWindow);
    // Back to back, as packets queued while the PC was busy arrive: each is a step of its own.
    Send(ann, WAND_KEY_DOWN);
    Send(ann, WAND_KEY_DOWN);
    Send(ann, WAND_KEY_UP);
    Send(ann, WAND_KEY_DOWN);
    EXPECT_EQ(Got(ann), (std::vector<Bytes>{Current(2), Current(3), Current(2), Current(3)}));
    EXPECT_EQ(Input(), std::vector<InputCall>{});
    std::vector<std::string> steps;
    for (const std::string& call : Calls())
        if (call == "Next" || call == "Previous") steps.push_back(call);
    EXPECT_EQ(steps, (std::vector<std::string>{"Next", "Next", "Previous", "Next"}));

    // Outside the show they stay keys for the window in front.
    m_desktop.SetFront(kTerminal);
    Send(ann, WAND_KEY_DOWN);
    EXPECT_FALSE(Input().empty());
    EXPECT_EQ(m_program.ShowSlide(m_deck), 3);
}

// What the program tells of its shows reaches the users without any look at the show (no timer
// runs here): each step however fast they come, start and end, made at the PC.
TEST_F(DeckServeTest, ShowChangesTheProgramTellsAreSentAtOnce) {
    AttachedUser& ann = Ready(SHOW_OPTION_CURRENT | SHOW_WANT_IMAGE);
    AttachedUser& bob = Join("Bob");
    Got(bob);
    m_desktop.Add(kShowWindow, kShowTitle, {0, 0, 1280, 1024});
    auto atThePc = [&](std::function<void(SlideShow&)> keys) {
        OnPluginThread([&] { keys(*m_program.ActivePresentation()->Show()); });
    };
    auto commands = [&](const std::vector<Bytes>& packets) {
        std::vector<std::pair<BYTE, int>> sent;
        for (const Bytes& p : packets) sent.emplace_back(p[0], p[0] == SHOW_NAME ? -1 : p[3] | p[4] << 8);
        return sent;
    };

    OnPluginThread([&] { m_program.ActivePresentation()->StartShow(2); });
    EXPECT_EQ(commands(Got(ann)), (std::vector<std::pair<BYTE, int>>{{SHOW_NAME, -1}, {SHOW_CURRENT, 2}, {SHOW_IMAGE, 2}}));
    EXPECT_EQ(Got(bob), (std::vector<Bytes>{Name("deck.odp"), Current(2)}));

    atThePc([](SlideShow& show) { show.Next(); });
    EXPECT_EQ(commands(Got(ann)), (std::vector<std::pair<BYTE, int>>{{SHOW_CURRENT, 3}, {SHOW_IMAGE, 3}}));
    // Steps faster than the plugin looks: each is told, the picture only of the last.
    atThePc([](SlideShow& show) {
        show.Next();
        show.Previous();
        show.Previous();
    });
    EXPECT_EQ(commands(Got(ann)), (std::vector<std::pair<BYTE, int>>{{SHOW_CURRENT, 4}, {SHOW_CURRENT, 3}, {SHOW_CURRENT, 2}, {SHOW_IMAGE, 2}}));
    EXPECT_EQ(Got(bob), (std::vector<Bytes>{Current(3), Current(4), Current(3), Current(2)}));
    // A handheld's step is told once, by the program's word.
    Send(bob, SHOW_NEXT);
    EXPECT_EQ(Got(bob), std::vector<Bytes>{Current(3)});
    EXPECT_EQ(commands(Got(ann)), (std::vector<std::pair<BYTE, int>>{{SHOW_CURRENT, 3}, {SHOW_IMAGE, 3}}));

    atThePc([](SlideShow& show) { show.End(); });
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Current(0)});
    EXPECT_EQ(Got(bob), std::vector<Bytes>{Current(0)});
    for (const std::string& call : Calls()) EXPECT_NE(call, "CurrentSlide") << "the show was looked at";
}

// The program answers nothing while it puts a show up and tells the start meanwhile: the start
// goes out as soon as the look at the presentation has its first answer, not once the look has
// asked everything (here the program goes before the look asks the name).
TEST_F(DeckServeTest, AStartToldWhileThePresentationIsLookedAtGoesOutBeforeTheLookAsksMore) {
    AttachedUser& ann = Ready();
    OnPluginThread([&] {
        m_program.WhileAsked("ActivePresentation", [&] { m_program.ActivePresentation()->StartShow(2); });
        m_program.WhileAsked("Name", [&] { m_program.Quit(); });
    });
    Tick();
    const std::vector<Bytes> got = Got(ann);
    EXPECT_NE(std::ranges::find(got, Current(2)), got.end()) << got.size() << " packets, none the start";
}

// A program that may be long in answering is asked by the timer without the plugin waiting: a
// start and an end made at the PC while the question is out go out at once, the timer asks nothing
// more meanwhile (it would wait behind the question), and the look runs once the answer comes.
TEST_F(DeckServeTest, ShowChangesToldWhileTheTimersQuestionIsOutGoOutAtOnce) {
    AttachedUser& ann = Ready();
    OnPluginThread([&] { m_program.AnswerAskedLater(); });
    auto lookAnswered = [&] {
        bool answered = false;
        OnPluginThread([&] { answered = m_program.AnswerAsked(); });
        EXPECT_TRUE(answered) << "no question was out";
        Got(ann);
        const std::vector<std::string> calls = Calls();
        EXPECT_NE(std::ranges::find(calls, "ActivePresentation"), calls.end()) << "the look did not run";
    };

    Tick();
    EXPECT_EQ(Calls(), std::vector<std::string>{"AskActivePresentation"});
    OnPluginThread([&] { m_program.ActivePresentation()->StartShow(2); });
    Calls();
    Tick();
    EXPECT_EQ(Got(ann), (std::vector<Bytes>{Name("deck.odp"), Current(2)}));
    EXPECT_EQ(Calls(), std::vector<std::string>{}) << "asked while the question was out";
    lookAnswered();

    Tick();
    OnPluginThread([&] { m_program.ActivePresentation()->Show()->End(); });
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Current(0)});
    lookAnswered();
    EXPECT_EQ(Got(ann), std::vector<Bytes>{});
}

TEST_F(DeckServeTest, TheProgramIsStartedOnlyOnceAHandheldNeedsIt) {
    m_program.NotStarted();
    Start();
    Tick();
    Tick();
    for (const std::string& call : Calls()) EXPECT_EQ(call, "Connect");
    // A running program would have been attached at once; this one starts for the first user.
    AttachedUser& ann = Join("Ann");
    Got(ann);
    const std::vector<std::string> calls = Calls();
    EXPECT_NE(std::ranges::find(calls, "Connect start"), calls.end());
    OnPluginThread([&] { m_deck = m_program.Open(Deck()); });
    m_desktop.SetFront(kEditor);
    Tick();
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Name("deck.odp")});
}

TEST_F(DeckServeTest, MoveToCoversTheLetterboxedSlide) {
    Start();
    FakeDeck wide = Deck();
    wide.width = 16;
    wide.height = 9;
    m_deck = Open(wide);
    AttachedUser& ann = Join("Ann");
    m_desktop.SetFront(kEditor);
    Tick();
    Got(ann);
    // Before a show the moves pass unchanged.
    Send(ann, WAND_MOVE_TO, Cat({U16(65535), U16(0)}));
    EXPECT_EQ(Input(), std::vector<InputCall>{MouseEventCall(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, 65535, 0)});

    // A 16:9 slide on a 1280 x 1024 screen: 1280 x 720 from row 152.
    RunShow(ann);
    struct Case {
        int x, y, mappedX, mappedY;
    };
    for (const Case& c : {Case{0, 0, 0, 9727}, Case{65535, 65535, 65535, 55807}, Case{32768, 32768, 32768, 32767}}) {
        Send(ann, WAND_MOVE_TO, Cat({U16(c.x), U16(c.y)}));
        EXPECT_EQ(Input(), std::vector<InputCall>{MouseEventCall(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, c.mappedX, c.mappedY)})
            << c.x << ", " << c.y;
    }
    // A show window on the right half of a two-screen desktop, 4:3 slides: pillarboxed.
    Send(ann, SHOW_END);
    Got(ann);
    m_desktop.SetScreen({0, 0, 3840, 1080});
    m_desktop.Add(kShowWindow, kShowTitle, {1920, 0, 1920, 1080});
    m_deck = Open(Deck("other.odp"));  // a fresh presentation: its slides' shape is read anew
    Tick();
    Got(ann);
    Send(ann, SHOW_START);
    Got(ann);
    // 1440 x 1080 from x = 1920 + 240.
    for (const Case& c : {Case{0, 0, 36863, 0}, Case{65535, 65535, 61439, 65535}}) {
        Send(ann, WAND_MOVE_TO, Cat({U16(c.x), U16(c.y)}));
        EXPECT_EQ(Input(), std::vector<InputCall>{MouseEventCall(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, c.mappedX, c.mappedY)})
            << c.x << ", " << c.y;
    }
}

TEST_F(DeckServeTest, ShortPayloadsAreIgnored) {
    AttachedUser& ann = Ready();
    RunShow(ann);
    m_desktop.SetFront(kShowWindow);
    struct Case {
        BYTE command;
        Bytes payload;
    };
    const Case cases[] = {
        {SHOW_GOTO, {3}},
        {SHOW_GET_SLIDES, Cat({U16(1), U16(1)})},
        {SHOW_SET_SIZE, {100, 0, 75}},
        {SHOW_ZOOM, Cat({U16(1), U16(1), U16(1), {1}})},
        {SHOW_PEN_COLOUR, {}},
        {SHOW_SET_OPTIONS, {}},
        {SHOW_SET_FORMAT, {}},
        {WAND_CHAR, {}},
        {WAND_MOVE_TO, {1, 2, 3}},
    };
    Calls();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.command));
        Send(ann, c.command, c.payload);
        EXPECT_EQ(Got(ann), std::vector<Bytes>{});
        EXPECT_EQ(Input(), std::vector<InputCall>{});
    }
    for (const std::string& call : Calls()) EXPECT_FALSE(call.starts_with("GoTo") || call.starts_with("Render")) << call;
    // Size, format and options are as they were.
    Send(ann, SHOW_GET_SLIDES, Cat({U16(1), U16(1), {0x40}}));
    const std::vector<Bytes> got = Got(ann);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 3u + 2 + 19940);
}

TEST_F(DeckServeTest, PenColourOutsideTheTableKeepsTheColour) {
    AttachedUser& ann = Ready();
    RunShow(ann);
    m_desktop.SetFront(kShowWindow);
    Send(ann, SHOW_PEN_COLOUR, {2});
    Send(ann, SHOW_PEN_COLOUR, {8});
    Send(ann, SHOW_PEN_COLOUR, {255});
    Send(ann, SHOW_PEN_DOWN);
    OnPluginThread([&] { EXPECT_EQ(m_program.PenColour(), 0x0000FFu); });  // blue
}

TEST_F(DeckServeTest, PresentationChanges) {
    AttachedUser& ann = Ready(SHOW_OPTION_TITLES);
    AttachedUser& bob = Join("Bob");
    Got(bob);
    m_desktop.SetFront(kEditor);
    RunShow(ann, 2);
    Got(bob);

    // Another document of the same name is another presentation: name, titles, and the
    // current slide back to none.
    FakeDeck twin = Deck();
    twin.slides.pop_back();
    const uint64_t other = Open(twin);
    m_desktop.SetFront(kEditor);
    Tick();
    const Bytes threeTitles = Pkt(SHOW_TITLES, Str(std::string("Welcome\0Slide 2\0Quarterly Results\0", 34)));
    EXPECT_EQ(Got(ann), (std::vector<Bytes>{Name("deck.odp"), threeTitles, Current(0)}));
    EXPECT_EQ(Got(bob), (std::vector<Bytes>{Name("deck.odp"), Current(0)}));

    // A slide added: the titles again, to subscribers only.
    OnPluginThread([&] { m_program.Deck(other).slides.push_back(FakeSlide{"New", {}, {}, 0xFFFFFF}); });
    Tick();
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Pkt(SHOW_TITLES, Str(std::string("Welcome\0Slide 2\0Quarterly Results\0New\0", 38)))});
    EXPECT_EQ(Got(bob), std::vector<Bytes>{});

    // A moment without an active document (as right after a show ends) is no change.
    OnPluginThread([&] { m_program.Fail("ActivePresentation", 1); });
    Tick();
    EXPECT_EQ(Got(bob), std::vector<Bytes>{});
    Tick();
    EXPECT_EQ(Got(bob), std::vector<Bytes>{});

    // The followed one closes: the other open one is followed; then none is open at all.
    // The first deck's show is still on slide 2.
    OnPluginThread([&] { m_program.Close(other); });
    Tick();
    EXPECT_EQ(Got(ann), (std::vector<Bytes>{Name("deck.odp"), kTitles, Current(2)}));
    EXPECT_EQ(Got(bob), (std::vector<Bytes>{Name("deck.odp"), Current(2)}));
    OnPluginThread([&] { m_program.Close(m_deck); });
    Tick();
    EXPECT_EQ(Got(ann), (std::vector<Bytes>{Name(""), Current(0)}));
    EXPECT_EQ(Got(bob), (std::vector<Bytes>{Name(""), Current(0)}));
    Tick();
    EXPECT_EQ(Got(bob), std::vector<Bytes>{});
}

TEST_F(DeckServeTest, AShowEndedOnThePcTellsEveryone) {
    AttachedUser& ann = Ready();
    RunShow(ann, 3);
    m_desktop.SetFront(kShowWindow);
    OnPluginThread([&] { m_program.ActivePresentation()->Show()->End(); });
    m_desktop.SetFront(kEditor);
    Tick();
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Current(0)});
    Tick();
    EXPECT_EQ(Got(ann), std::vector<Bytes>{});
}

TEST_F(DeckServeTest, TheProgramGoneAndBack) {
    AttachedUser& ann = Ready();
    RunShow(ann, 2);
    OnPluginThread([&] { m_program.Quit(); });
    Tick();
    EXPECT_EQ(Got(ann), (std::vector<Bytes>{Name(""), Current(0)}));
    Tick();  // tries again, quietly
    EXPECT_EQ(Got(ann), std::vector<Bytes>{});
    Send(ann, SHOW_NEXT);
    Send(ann, SHOW_GET_NAME);
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Name("")});

    OnPluginThread([&] {
        m_program.ComeBack();
        m_deck = m_program.Open(Deck("again.odp"));
    });
    Tick();
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Name("again.odp")});
    const std::vector<std::string> calls = Calls();
    EXPECT_NE(std::ranges::find(calls, "Connect start"), calls.end());
}

TEST_F(DeckServeTest, ADeckClosedWithAnotherWindowInFrontIsToldWithinASecond) {
    AttachedUser& ann = Ready(SHOW_OPTION_TITLES);
    m_desktop.SetFront(kTerminal);
    OnPluginThread([&] { m_program.Close(m_deck); });
    for (int tick = 1; tick < CDeckServe::kAwayCheckTicks; ++tick) Tick();
    EXPECT_EQ(Got(ann), std::vector<Bytes>{});
    Tick();
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Name("")});
    // With nothing followed, a program away from the front is left alone.
    Calls();
    for (int tick = 0; tick < 2 * CDeckServe::kAwayCheckTicks; ++tick) Tick();
    EXPECT_EQ(Calls(), std::vector<std::string>{});
}

// What a handheld asks while the program hangs (its calls fail, then it counts as gone) or is
// gone is answered once it is back; a slide that fails on a program that still answers is not
// asked again.
TEST_F(DeckServeTest, SlidesAskedWhileTheProgramCannotBeReachedAreSentOnceItIsBack) {
    AttachedUser& ann = Ready();
    auto sent = [&] {
        std::vector<std::pair<BYTE, int>> packets;
        for (const Bytes& p : Got(ann)) packets.emplace_back(p[0], p[0] == SHOW_NAME ? -1 : p[3] | p[4] << 8);
        return packets;
    };
    OnPluginThread([&] { m_program.Fail("Render 1", 1); });
    Send(ann, SHOW_GET_SLIDES, Cat({U16(1), U16(1), {0x40}}));
    EXPECT_EQ(sent(), (std::vector<std::pair<BYTE, int>>{}));
    OnPluginThread([&] { m_program.Quit(); });
    Send(ann, SHOW_GET_SLIDES, Cat({U16(2), U16(3), {0x50}}));  // fails on the program
    Tick();                                                     // found gone
    Send(ann, SHOW_GET_SLIDES, Cat({U16(4), U16(4), {0x40}}));  // asked while it is gone
    EXPECT_EQ(sent(), (std::vector<std::pair<BYTE, int>>{{SHOW_NAME, -1}}));
    OnPluginThread([&] {
        m_program.ComeBack();
        m_deck = m_program.Open(Deck());
    });
    Tick();
    EXPECT_EQ(sent(), (std::vector<std::pair<BYTE, int>>{{SHOW_NAME, -1},
                                                         {SHOW_TEXT, 2},
                                                         {SHOW_IMAGE, 2},
                                                         {SHOW_TEXT, 3},
                                                         {SHOW_IMAGE, 3},
                                                         {SHOW_IMAGE, 4}}));
    Tick();
    EXPECT_EQ(sent(), (std::vector<std::pair<BYTE, int>>{})) << "answered once";
}

// A program that hangs fails the presentation check first: the deck is dropped while the
// program still counts as there, and a slide asked then is kept as well.
TEST_F(DeckServeTest, ASlideAskedAfterAHungCheckDroppedTheDeckIsSentOnceTheProgramIsBack) {
    AttachedUser& ann = Ready();
    OnPluginThread([&] {
        m_program.Fail("ActivePresentation", 1);
        m_program.Fail("Name", 1);
    });
    Tick();
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Name("")});
    OnPluginThread([&] { m_program.Quit(); });
    Send(ann, SHOW_GET_SLIDES, Cat({U16(4), U16(4), {0x40}}));
    Tick();
    EXPECT_EQ(Got(ann), std::vector<Bytes>{});
    OnPluginThread([&] {
        m_program.ComeBack();
        m_deck = m_program.Open(Deck());
    });
    Tick();
    std::vector<Bytes> got = Got(ann);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], Name("deck.odp"));
    EXPECT_EQ(got[1][0], SHOW_IMAGE);
    EXPECT_EQ(got[1][3] | got[1][4] << 8, 4) << "slide 4";
}

TEST_F(DeckServeTest, TheTimerPollsOnlyWhileTheProgramIsInFront) {
    Start(CDeckServe::kTimerMs);
    AttachedUser& ann = Join("Ann");
    Got(ann);
    Open();
    m_desktop.SetFront(kEditor);
    EXPECT_TRUE(WaitUntil([&] {
        for (const Bytes& p : Got(ann))
            if (p == Name("deck.odp")) return true;
        return false;
    }));
}

TEST_F(DeckServeTest, AHeldButtonIsLetGoWhenItsUserLeavesOrThePluginEnds) {
    AttachedUser& ann = Ready();
    AttachedUser& bob = Join("Bob");
    Got(bob);
    Send(ann, WAND_LEFT_DOWN);
    Input();
    bob.Leave();  // not the holder
    EXPECT_EQ(Input(), std::vector<InputCall>{});
    ann.Leave();
    EXPECT_EQ(Input(), std::vector<InputCall>{MouseEventCall(MOUSEEVENTF_LEFTUP)});

    AttachedUser& cy = Join("Cy");
    Send(cy, WAND_LEFT_DOWN);
    Input();
    m_users.clear();  // Cy leaves: released
    EXPECT_EQ(Input(), std::vector<InputCall>{MouseEventCall(MOUSEEVENTF_LEFTUP)});

    AttachedUser& dee = Join("Dee");
    Send(dee, WAND_LEFT_DOWN);
    Input();
    PostThreadMessage(m_info.threadId, WM_QUIT, 0, 0);
    EXPECT_EQ(WaitForSingleObject(m_info.threadHandle, 10000), WAIT_OBJECT_0);
    CloseHandle(m_info.threadHandle);
    m_started = false;
    const std::vector<InputCall> calls = m_input.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), MouseEventCall(MOUSEEVENTF_LEFTUP));
}

// On a Wayland desktop the program itself tells which of its windows has the focus and brings
// its show to the front; the X desktop, which cannot see them there, is not believed.
class DeckServeProgramWindowsTest : public DeckServeTest {
protected:
    static constexpr uint64_t kOwnEditor = 1, kOwnShow = 2;

    void SetUp() override {
        DeckServeTest::SetUp();
        m_answers = WindowAnswers::Program;
    }
    // The program's windows: its editor, and its show when one runs; `active` has the focus
    // (0: another program's window).
    void ProgramWindows(bool show, uint64_t active) {
        std::vector<ProgramWindow> windows{{kOwnEditor, kEditorTitle, WindowRole::Program, active == kOwnEditor, true, true}};
        if (show) windows.push_back({kOwnShow, kShowTitle, WindowRole::Show, active == kOwnShow, true, true});
        OnPluginThread([&] { m_program.SetWindows(windows); });
    }
    bool Called(const std::vector<std::string>& calls, const std::string& call) {
        return std::ranges::find(calls, call) != calls.end();
    }
};

TEST_F(DeckServeProgramWindowsTest, FocusFollowsTheProgramsOwnWindows) {
    AttachedUser& ann = Ready();
    RunShow(ann);
    // The X desktop claims the show is in front; the program says another window is.
    m_desktop.SetFront(kShowWindow);
    ProgramWindows(true, 0);
    struct Case {
        const char* front;
        uint64_t active;
        bool showFocus;
    };
    for (Case c : {Case{"another program", 0, false}, Case{"the editor", kOwnEditor, false}, Case{"the show", kOwnShow, true}}) {
        SCOPED_TRACE(c.front);
        ProgramWindows(true, c.active);
        Send(ann, WAND_CHAR, Str("-"));
        const std::vector<InputCall> typed = Input();
        // In the show "-" is its next step; elsewhere it is typed.
        EXPECT_EQ(typed.empty(), c.showFocus);
        OnPluginThread([&] { m_program.ActivePresentation()->Show()->GoTo(1); });
        Got(ann);
    }
    // A program that cannot be asked has no window in front.
    OnPluginThread([&] { m_program.Fail("ActiveWindow"); });
    Send(ann, WAND_CHAR, Str("-"));
    EXPECT_FALSE(Input().empty());
    EXPECT_TRUE(m_desktop.Activated().empty());
}

TEST_F(DeckServeProgramWindowsTest, TheTimerChecksWhileTheProgramHasTheFocus) {
    AttachedUser& ann = Ready();
    m_desktop.SetFront(kEditor);  // not believed
    ProgramWindows(false, 0);
    Tick();
    EXPECT_FALSE(Called(Calls(), "ActivePresentation"));
    ProgramWindows(false, kOwnEditor);
    Tick();
    EXPECT_TRUE(Called(Calls(), "ActivePresentation"));
    Got(ann);
}

TEST_F(DeckServeProgramWindowsTest, ToFrontAsksTheProgramToRaiseItsShowUnlessItHasTheFocus) {
    AttachedUser& ann = Ready();
    ProgramWindows(false, kOwnEditor);
    Send(ann, SHOW_TO_FRONT);  // no show window: nothing to raise
    Got(ann);
    EXPECT_FALSE(Called(Calls(), "RaiseWindow 2"));
    RunShow(ann);
    ProgramWindows(true, 0);
    Send(ann, SHOW_TO_FRONT);
    Got(ann);
    EXPECT_TRUE(Called(Calls(), "RaiseWindow 2"));
    // Raised, the show has the focus: a step key is the show's own step.
    Send(ann, WAND_KEY_DOWN);
    EXPECT_EQ(Got(ann), std::vector<Bytes>{Current(2)});
    EXPECT_EQ(Input(), std::vector<InputCall>{});
    Send(ann, SHOW_TO_FRONT);
    Got(ann);
    EXPECT_FALSE(Called(Calls(), "RaiseWindow 2"));
    EXPECT_TRUE(m_desktop.Activated().empty());
}

}  // namespace
