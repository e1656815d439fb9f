#include "presentation_watch.h"

#include "desktop_session.h"
#include "office_bridge_client.h"
#include "office_presentation_windows.h"
#include "program_presentation_windows.h"

namespace {

// Asked on the host's main thread: an office that does not answer in this long counts as gone.
constexpr auto kWatchCallLimit = std::chrono::seconds(5);

}  // namespace

std::unique_ptr<PresentationWindows> CreatePresentationWindows() {
    if (CurrentDesktopSession() == DesktopSession::Wayland)
        return std::make_unique<ProgramPresentationWindows>(
            std::make_unique<OfficeBridgeClient>(DefaultOfficeBridgeProgram(), kWatchCallLimit));
    return std::make_unique<OfficePresentationWindows>();
}
