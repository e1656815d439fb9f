// office-bridge: serves the slide-show plugin's presentation calls on LibreOffice over UNO, in a
// process of its own so that UNO's runtime never lives in the host. It talks on the descriptor
// it was given as standard output (a socket its client made) and ends when the client goes.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <com/sun/star/uno/Exception.hpp>

#include "bridge_protocol.h"
#include "office_session.h"

namespace css = com::sun::star;
using rtl::OUStringToOString;

namespace {

void Serve(OfficeSession& session, BridgeReader& request, BridgeWriter& reply, OfficeSession::ShowStep& after) {
    auto op = BridgeOp(request.U8());
    if (op == BridgeOp::Ping) return;
    if (op == BridgeOp::Connect) return reply.U8(session.Connect(request.U8() != 0) ? 1 : 0);
    if (op == BridgeOp::Alive) return reply.U8(session.Alive() ? 1 : 0);
    if (op == BridgeOp::ActivePresentation) {
        std::optional<uint64_t> active = session.ActivePresentation(request.String());
        reply.U8(active ? 1 : 0);
        reply.U64(active.value_or(0));
        return reply.String(active ? session.Location(*active) : "");
    }
    auto windowEntry = [&](const OfficeWindow& window) {
        reply.U64(window.id);
        reply.U8(window.flags);
        reply.String(window.title);
    };
    if (op == BridgeOp::OfficeWindows) {
        std::vector<OfficeWindow> windows = session.Windows();
        reply.U32(uint32_t(windows.size()));
        for (const OfficeWindow& window : windows) windowEntry(window);
        return;
    }
    if (op == BridgeOp::ActiveOfficeWindow) {
        std::optional<OfficeWindow> active = session.ActiveWindow();
        reply.U8(active ? 1 : 0);
        if (active) windowEntry(*active);
        return;
    }
    if (op == BridgeOp::RaiseWindow) return session.RaiseWindow(request.U64());
    uint64_t presentation = request.U64();
    switch (op) {
    case BridgeOp::Name: return reply.String(session.Name(presentation));
    case BridgeOp::SlideCount: return reply.I32(session.SlideCount(presentation));
    case BridgeOp::EditorSlide: return reply.I32(session.EditorSlide(presentation));
    case BridgeOp::ShowRunning: return reply.U8(session.ShowRunning(presentation) ? 1 : 0);
    case BridgeOp::CurrentSlide: return reply.I32(session.CurrentSlide(presentation));
    case BridgeOp::Next: after = session.Next(presentation); return;
    case BridgeOp::Previous: after = session.Previous(presentation); return;
    case BridgeOp::End: after = session.End(presentation); return;
    case BridgeOp::SetPenColour: return session.SetPenColour(presentation, request.U32());
    default: break;
    }
    int slide = request.I32();
    switch (op) {
    case BridgeOp::CheckSlide: return session.CheckSlide(presentation, slide);
    case BridgeOp::StartShow: return session.StartShow(presentation, slide);
    case BridgeOp::GoTo: after = session.GoTo(presentation, slide); return;
    case BridgeOp::Title: {
        std::optional<std::string> title = session.Title(presentation, slide);
        reply.U8(title ? 1 : 0);
        return reply.String(title.value_or(""));
    }
    case BridgeOp::Shapes: return reply.ShapeList(session.Shapes(presentation, slide));
    case BridgeOp::NotesShapes: return reply.ShapeList(session.NotesShapes(presentation, slide));
    case BridgeOp::Render: {
        int width = request.I32();
        int height = request.I32();
        RenderedPicture picture = session.Render(presentation, slide, width, height);
        reply.I32(picture.width);
        reply.I32(picture.height);
        return reply.Bytes(picture.pixels.data(), picture.pixels.size() * sizeof(uint32_t));
    }
    default: throw PresentationError("the office bridge does not know that call");
    }
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    // What the office's libraries print must not land in the middle of a reply.
    int channel = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (channel < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;

    OfficeSessionOptions options;
    options.pipeName = DefaultOfficePipeName();
    if (const char* profile = std::getenv("TAVOLIN_OFFICE_PROFILE")) options.profile = profile;
    if (const char* program = std::getenv("TAVOLIN_OFFICE_PROGRAM"); program && *program) options.program = program;

    std::unique_ptr<OfficeSession> session;
    std::string startFailure;
    try {
        session = std::make_unique<OfficeSession>(options);
    } catch (const css::uno::Exception& e) {
        startFailure = "UNO cannot start: " + std::string(OUStringToOString(e.Message, RTL_TEXTENCODING_UTF8).getStr());
    }

    // Show events come from the office's calls, on other threads than the replies.
    std::mutex sending;
    if (session) {
        session->WatchShows([&sending, channel](const ShowChange& change) {
            std::lock_guard lock(sending);
            SendBridgeFrame(channel, ShowEventFrame(change).Body());
        });
    }

    while (std::optional<std::vector<uint8_t>> frame = ReceiveBridgeFrame(channel, -1)) {
        BridgeWriter reply;
        reply.U8(uint8_t(BridgeStatus::Ok));
        OfficeSession::ShowStep after;
        try {
            if (!session) throw PresentationError(startFailure);
            BridgeReader request(*frame);
            Serve(*session, request, reply, after);
        } catch (const css::uno::Exception& e) {
            reply = BridgeWriter();
            reply.U8(uint8_t(BridgeStatus::Failed));
            reply.String(OUStringToOString(e.Message, RTL_TEXTENCODING_UTF8).getStr());
        } catch (const std::exception& e) {
            reply = BridgeWriter();
            reply.U8(uint8_t(BridgeStatus::Failed));
            reply.String(e.what());
        }
        {
            std::lock_guard lock(sending);
            if (!SendBridgeFrame(channel, reply.Body())) break;
        }
        // The step the reply has promised; the show tells what it does.
        if (after) {
            try {
                after();
            } catch (const std::exception&) {
            } catch (const css::uno::Exception&) {
            }
        }
    }
    // The host has gone (or dropped this bridge): what it alone started and used goes with it.
    if (session) {
        try {
            session->EndOwnUnusedOffice();
        } catch (const std::exception&) {
        }
    }
    // UNO's threads and the office's bridge are not wound down: the process simply ends.
    std::fflush(stderr);
    _exit(0);
}
