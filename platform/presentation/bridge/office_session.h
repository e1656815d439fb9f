// LibreOffice Impress over UNO, as the office bridge serves it: attaching to the user's office
// through a named UNO pipe (or making it accept on one), and everything the slide-show plugin
// asks of its presentations. Every failure is raised as PresentationError.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "presentation.h"

struct OfficeSessionOptions {
    std::string pipeName;        // the UNO pipe the office accepts on
    std::string profile;         // a user installation to start the office with; empty: the user's own
    std::string program = "soffice";
    // An office started by us gets this long to begin accepting before another start is tried.
    std::chrono::milliseconds startInterval = std::chrono::seconds(20);
};

// The pipe a user's office accepts the bridge on: TAVOLIN_OFFICE_PIPE, else one per user.
std::string DefaultOfficePipeName();

// One of the office's top-level windows: `flags` holds OfficeWindowFlag bits.
struct OfficeWindow {
    uint64_t id = 0;
    uint8_t flags = 0;
    std::string title;
};

class OfficeSession {
public:
    explicit OfficeSession(OfficeSessionOptions options);
    ~OfficeSession();
    OfficeSession(const OfficeSession&) = delete;
    OfficeSession& operator=(const OfficeSession&) = delete;

    // Attaches to the office when it answers on the pipe; otherwise starts it accepting (at most
    // once an interval) and answers false at once. Without `mayStart` only an office already
    // running is made to accept; none is started, nor ever one without a display to show it on.
    bool Connect(bool mayStart = true);
    bool Alive() const;
    // From the next Connect on, every show's start, slides and end go to `report`, called from
    // the office's calls into the bridge (other threads than the caller's), in order.
    void WatchShows(std::function<void(const ShowChange&)> report);
    // The bridge's client has gone: an office this session started and nobody has a document
    // open in is ended; any other stays as it is.
    void EndOwnUnusedOffice();

    // The current presentation document. With none current (the focus elsewhere, or a show
    // just ended), the one this bridge followed last while it is open, else the open one at
    // `followed`, the location a bridge before this one followed.
    std::optional<uint64_t> ActivePresentation(const std::string& followed);
    std::string Name(uint64_t presentation);
    // The document's location (its URL), empty for one never saved.
    std::string Location(uint64_t presentation);
    int SlideCount(uint64_t presentation);
    void CheckSlide(uint64_t presentation, int slide);
    int EditorSlide(uint64_t presentation);
    void StartShow(uint64_t presentation, int firstSlide);
    bool ShowRunning(uint64_t presentation);

    std::optional<std::string> Title(uint64_t presentation, int slide);
    std::vector<Shape> Shapes(uint64_t presentation, int slide);
    std::vector<Shape> NotesShapes(uint64_t presentation, int slide);
    RenderedPicture Render(uint64_t presentation, int slide, int width, int height);

    int CurrentSlide(uint64_t presentation);
    // A step is checked at once (no show running, no such slide) and given back to be taken once
    // the caller has answered, so that the caller hears of the step from the show itself while
    // the office is still taking it. A step waits for the one before to land.
    using ShowStep = std::function<void()>;
    ShowStep Next(uint64_t presentation);
    ShowStep Previous(uint64_t presentation);
    ShowStep GoTo(uint64_t presentation, int slide);
    // The show is told ended at once; the office ends it when the step is taken.
    ShowStep End(uint64_t presentation);
    void SetPenColour(uint64_t presentation, uint32_t rgb);

    // The office's top-level windows as it tells them itself, for a desktop that hides them from
    // other programs. A window keeps its id while it exists.
    std::vector<OfficeWindow> Windows();
    // The one that has the focus; none while another program's window is in front.
    std::optional<OfficeWindow> ActiveWindow();
    void RaiseWindow(uint64_t window);

private:
    struct Uno;
    void StartOffice();
    void ReapOffice();
    // The office's processes (on our profile, when one is set), the ones seen going left out.
    std::vector<pid_t> OfficeProcesses() const;
    bool OfficeRunning() const { return !OfficeProcesses().empty(); }

    OfficeSessionOptions m_options;
    std::unique_ptr<Uno> m_uno;
    std::shared_ptr<std::atomic<bool>> m_gone;
    pid_t m_office = -1;  // the office program we started, until it ends
    bool m_officeOurs = false;  // m_office is an office of its own, not a hand-over to a running one
    // An office that quits lingers a while: it is not one to ask to accept again.
    std::vector<pid_t> m_attachedTo;  // the office's processes when we attached
    std::vector<pid_t> m_departed;
    std::optional<std::chrono::steady_clock::time_point> m_lastStart;
};
