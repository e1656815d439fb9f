// What DeckServe asks about windows: which of the presentation program's windows is in front,
// bringing its show to the front, and where the show sits. The X desktop answers where it sees
// the program's windows; on a Wayland desktop, which hides them from other programs, the program
// itself answers.
#pragma once

#include <memory>

#include "presentation.h"
#include "show_desktop.h"

class WindowQuestions {
public:
    virtual ~WindowQuestions() = default;
    // The role of the window in front: Other when none of the program's windows is.
    virtual WindowRole FrontRole() = 0;
    virtual void BringShowToFront() = 0;
    // Where the show's window sits on the screen; false when none shows or its place is unknown.
    virtual bool ShowGeometry(ScreenRect& rect) = 0;
};

enum class WindowAnswers {
    Desktop,  // the X desktop's windows, told apart by the program
    Program,  // the program's own windows, as it tells them
};

// Both keep references to what they are given.
std::unique_ptr<WindowQuestions> CreateDesktopWindowQuestions(ShowDesktop& desktop, PresentationProgram& program);
std::unique_ptr<WindowQuestions> CreateProgramWindowQuestions(PresentationProgram& program);
