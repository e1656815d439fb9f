// A stand-in for office-bridge that speaks its wire and misbehaves as TAVOLIN_STUB_MODE says, so
// the client's tests can show that no broken bridge takes its caller down.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "bridge_protocol.h"

namespace {

void SendEvent(int channel, ShowChange::Kind kind, int slide) {
    SendBridgeFrame(channel, ShowEventFrame(ShowChange{kind, 7, slide}).Body());
}

}  // namespace

int main() {
    const char* named = std::getenv("TAVOLIN_STUB_MODE");
    std::string mode = named ? named : "";
    int channel = STDOUT_FILENO;
    int activeAsked = 0;
    while (std::optional<std::vector<uint8_t>> frame = ReceiveBridgeFrame(channel, -1)) {
        BridgeReader request(*frame);
        auto op = BridgeOp(request.U8());
        BridgeWriter reply;
        reply.U8(uint8_t(BridgeStatus::Ok));
        switch (op) {
        case BridgeOp::Connect:
            if (mode == "slow-connect") std::this_thread::sleep_for(std::chrono::milliseconds(400));
            reply.U8(1);
            if (!SendBridgeFrame(channel, reply.Body())) return 1;
            // Told unasked, after the answer.
            if (mode == "events") SendEvent(channel, ShowChange::Kind::Started, 1);
            continue;
        case BridgeOp::Alive: reply.U8(1); break;
        case BridgeOp::Ping: break;
        case BridgeOp::ActivePresentation:
            // As an office putting a show up: it tells the start, then answers a while later.
            if (mode == "busy" && ++activeAsked > 1) {
                SendEvent(channel, ShowChange::Kind::Started, 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            if (mode == "silent" && activeAsked++ > 0) continue;
            reply.U8(1);
            reply.U64(7);
            reply.String("file:///stub.odp");
            break;
        default:
            if (mode == "silent") continue;
            if (mode == "events") SendEvent(channel, ShowChange::Kind::Slide, 2);
            if (mode == "bad-event") {
                BridgeWriter broken;
                broken.U8(uint8_t(BridgeStatus::Event));
                broken.U8(9);
                SendBridgeFrame(channel, broken.Body());
            }
            if (mode == "exit") return 0;
            if (mode == "huge-frame") {
                uint8_t length[4] = {0xFF, 0xFF, 0xFF, 0xFF};
                (void)!write(channel, length, 4);
                continue;
            }
            // An office that would refuse the slide's check: what is asked without one still works.
            if (mode == "failure" || (mode == "refused-check" && op == BridgeOp::CheckSlide)) {
                reply = BridgeWriter();
                reply.U8(uint8_t(BridgeStatus::Failed));
                reply.String("the office is busy");
                break;
            }
            if (op == BridgeOp::Name) reply.String(mode == "busy" ? "asked " + std::to_string(activeAsked) : "stub.odp");
            if (op == BridgeOp::Shapes) reply.U32(1000000);  // with nothing after it
            if (op == BridgeOp::Render) {
                request.U64();
                request.I32();
                int width = request.I32(), height = request.I32();
                reply.I32(mode == "big-picture" ? width + 1 : width);
                reply.I32(height);
                std::vector<uint32_t> pixels(size_t(width) * height - (mode == "short-picture" ? 1 : 0), 0xFFFFFFFF);
                reply.Bytes(pixels.data(), pixels.size() * 4);
            }
        }
        if (!SendBridgeFrame(channel, reply.Body())) return 1;
        if (mode == "events" && op == BridgeOp::Name) SendEvent(channel, ShowChange::Kind::Ended, 0);
    }
    return 0;
}
