// CDeckServe: the slide-show plugin's thread. It follows the presentation active in the user's
// presentation program, tells every user its name, titles and current slide, prepares slides in
// each user's picture format, and carries out the users' show commands; pointer and key packets
// go on to the remote-control base, adjusted while the show has the focus.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base_wand_serve.h"
#include "presentation.h"
#include "show_desktop.h"
#include "slide_encoder.h"
#include "slide_picture_cache.h"
#include "window_questions.h"

class CDeckServe : public CBaseWandServe {
public:
    static constexpr UINT kTimerMs = 100;
    // While the program is not in front, the followed presentation is looked at once a second.
    static constexpr int kAwayCheckTicks = 10;
    // Posted to its own thread: the next picture to render ahead, after what is queued already.
    static constexpr UINT kRenderAheadMessage = WM_USER + 1;
    // Posted by the program's own thread when it has show changes to tell; an id of its own, as
    // the message map hands each id to the first handler listed for it.
    static constexpr UINT kShowChangedMessage = WM_USER + 2;
    // Posted by the program's own thread when the timer's question of the active presentation
    // has its answer: the checks then run on it.
    static constexpr UINT kCheckAnsweredMessage = WM_USER + 3;
    // The picture sizes and formats of each user's latest asks that slides are rendered ahead in:
    // a phone's slide and its small next slide.
    static constexpr size_t kAheadFormatsPerUser = 2;

    // Owns its input, program and desktop; `answers` says who tells which window is in front.
    CDeckServe(std::unique_ptr<InputBackend> input, std::unique_ptr<PresentationProgram> program,
               std::unique_ptr<ShowDesktop> desktop, WindowAnswers answers = WindowAnswers::Desktop);
    // Uses what the caller keeps alive; `timerMs` 0 starts no timer (a test then ticks it).
    CDeckServe(InputBackend& input, PresentationProgram& program, ShowDesktop& desktop, UINT timerMs = kTimerMs,
               WindowAnswers answers = WindowAnswers::Desktop);
    ~CDeckServe() override;

    const MessageMap* GetMessageMap() const override;
    BOOL InitInstance() override;
    int ExitInstance() override;

private:
    // A SHOW_GET_SLIDES range, first no lower than 1.
    struct SlideRequest {
        int first = 1, last = 0;
        uint32_t what = 0;
    };
    // A picture's format and size, as a user last asked for one.
    struct PictureFormat {
        uint8_t format = 0;
        int width = 0, height = 0;
        friend bool operator==(const PictureFormat&, const PictureFormat&) = default;
    };
    struct AheadPicture {
        int slide = 0;
        PictureFormat format;
    };
    struct SlideUser {
        const UserRecord* user = nullptr;
        int32_t penColour = -1;
        uint32_t options = 0;
        SlideEncoder encoder;
        // Asked while the program could not be reached; answered once it is back with a
        // presentation.
        std::vector<SlideRequest> unanswered;
        std::vector<PictureFormat> pictureFormats;  // latest first, at most kAheadFormatsPerUser
    };
    // What a presentation check found, for the broadcast that follows it.
    enum CheckResult : unsigned {
        kNoChange = 0,
        kNameChanged = 1,    // name to all, titles to subscribers
        kTitlesChanged = 2,  // titles to subscribers
        kCurrentReset = 4,   // the current slide went back to none: SHOW_CURRENT 0 to all
    };
    struct PointerMapping {
        double offsetX = 0, offsetY = 0, scaleX = 1, scaleY = 1;
    };

    void OnPacketFromUser(WPARAM wParam, LPARAM lParam);
    void OnAbout(WPARAM wParam, LPARAM lParam);
    void OnPreferences(WPARAM wParam, LPARAM lParam);
    void OnUserJoined(WPARAM wParam, LPARAM lParam);
    void OnUserLeft(WPARAM wParam, LPARAM lParam);
    void OnTimer(WPARAM wParam, LPARAM lParam);
    void OnRenderAhead(WPARAM wParam, LPARAM lParam);
    void OnShowChanged(WPARAM wParam, LPARAM lParam);
    void OnCheckAnswered(WPARAM wParam, LPARAM lParam);

    SlideUser* Find(const UserRecord* user);
    SlideUser& Join(const UserRecord* user);
    // A pointer or key command on its way to the base, changed as the show needs.
    void PassOn(SlideUser& user, BYTE* packet, bool showHadFocus);

    // ---- the presentation program ----
    // Only with `mayStart` may the program be started; one running is attached to either way.
    bool Connect(bool mayStart);
    void ProgramGone();
    unsigned PresentationCheck();
    bool SlideCheck();
    // What the program told of its shows by itself, told to the users at once: each slide the
    // show put up, its start and its end. False when it told nothing. A change of another
    // presentation has it looked at, unless the look is what is under way.
    bool ApplyShowChanges(bool lookAtOthers = true);
    void ShowEnded();
    void RunChecks();
    // The timer's checks: once the program has answered, where it can answer without the thread
    // waiting, so that what it tells of its shows meanwhile goes out at once.
    void CheckWhenAnswered();
    // Asks the program for the active presentation, its answer to come as kCheckAnsweredMessage;
    // false when it is to be asked directly.
    bool AskForCheck();
    void ResetPresentationState();
    void DropPresentation();
    // The running show of the followed presentation, cached; null when none runs.
    SlideShow* Show();
    bool ShowHasFocus();
    bool ProgramInFront();
    void BringShowToFront();
    void StartShow(bool atEditorSlide);
    int EditorSlideNumber(Presentation& presentation);
    void EndShow();
    void Step(void (SlideShow::*step)());
    void GoTo(int slide);
    void AfterStep();
    void SetPen(const SlideUser& user);
    void ComputePointerMapping();
    double SlideAspect();

    // ---- what users are sent ----
    void Send(const UserRecord* user, BYTE command, std::span<const uint8_t> payload);
    void SendName(const UserRecord* user);
    void SendCurrent(const UserRecord* user);
    std::optional<std::vector<uint8_t>> BuildTitles();
    // False when the program failed to give something asked for.
    bool SendSlide(SlideUser& user, int number, uint32_t what, const std::optional<ZoomRequest>& zoom = std::nullopt);
    // SHOW_IMAGE (SHOW_ZOOM_IMAGE when zoomed): the slide number, then the picture's bytes.
    void PostPicture(const UserRecord* user, int number, const std::vector<uint8_t>& picture, bool zoomed);
    // Sends the slides of `request`; what the program cannot be reached for is kept for later.
    void SendSlides(SlideUser& user, SlideRequest request);
    void AnswerUnanswered();
    // The picture from the cache, or rendered, drawn and kept there; a zoomed one is not kept.
    // Null when the program or the drawing failed.
    SlidePictureCache::Picture MakePicture(SlideEncoder& encoder, int number, Slide* slide,
                                           const std::optional<ZoomRequest>& zoom);
    SlidePictureKey KeyOf(const SlideEncoder& encoder, int number) const;
    // The current slide and the next in every format users asked for lately, one at a time
    // through the thread's queue, so that commands waiting go first, also those that came after.
    void RenderAhead();
    // The show drew on the current slide: its pictures are no longer what it shows.
    void InkOnCurrentSlide();
    void BroadcastPresentation(unsigned changes);
    void BroadcastSlide();
    // The current slide to everyone; its picture to subscribers only with `slides`.
    void BroadcastCurrent(int number, bool slides);

    std::unique_ptr<PresentationProgram> m_ownedProgram;
    std::unique_ptr<ShowDesktop> m_ownedDesktop;
    PresentationProgram& m_program;
    ShowDesktop& m_desktop;
    std::unique_ptr<WindowQuestions> m_windows;
    UINT m_timerMs;

    std::vector<std::unique_ptr<SlideUser>> m_users;
    uintptr_t m_timerId = 0;
    int m_ticksAway = 0;  // timer ticks since the last check with the program not in front
    bool m_connected = false;
    bool m_showsTold = false;  // the program tells its show changes by itself
    bool m_checkAsked = false;  // the timer's checks wait for the program's answer
    std::unique_ptr<Presentation> m_presentation;
    uint64_t m_identity = 0;
    std::string m_name;       // Windows-1252, as sent
    int m_slideCount = -1;    // -1 until read
    double m_slideAspect = 0; // width ÷ height of the followed presentation's slides; 0 until read
    std::unique_ptr<SlideShow> m_show;
    std::unique_ptr<Slide> m_currentSlide;
    int m_currentNumber = 0;
    std::vector<std::string> m_titles;  // index n: slide n's title; 0 unused
    bool m_showRunning = false;
    PointerMapping m_mapping;
    bool m_mappingSet = false;
    // The user whose press holds the left button down, so it is let go when that user leaves.
    const UserRecord* m_leftHolder = nullptr;
    SlidePictureCache m_pictures;
    std::vector<AheadPicture> m_ahead;  // in the order they are rendered
    bool m_aheadPosted = false;
    SlideEncoder m_aheadEncoder;
};
