/*
 * Turns a ListenerState into the sentences that tell the user about the network listeners. Both
 * functions look first at `allowed` and at whether the handheld port is open; a plugin port that
 * failed is mentioned only by ListeningText.
 */
#include "listener_state.h"

namespace {
// "a", "a or b", "a, b or c".
std::string Alternatives(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        // With three items, i = 1 puts ", " before "b" and i = 2, the last, puts " or " before
        // "c". One item gets no separator, and an empty list gives an empty text.
        if (i > 0) text += i + 1 == items.size() ? " or " : ", ";
        text += items[i];
    }
    return text;
}
}  // namespace

std::string HandheldsConnectText(const ListenerState& state, bool allowed) {
    if (!allowed) return "Network connections are off";
    if (!state.handheld)
        return "Network connections are off: port " + std::to_string(HANDHELD_PORT) + " could not be opened";
    std::string where = state.address;
    // Bound to every address on a PC without a network: only the PC itself reaches it.
    if (where.empty()) where = state.pcAddresses.empty() ? "127.0.0.1" : Alternatives(state.pcAddresses);
    return "Handhelds connect to " + where + ", port " + std::to_string(HANDHELD_PORT);
}

std::string ListeningText(const ListenerState& state, bool allowed) {
    if (!allowed || !state.handheld) return "Not listening on the network";
    const std::string on = state.address.empty() ? "every address" : state.address;
    const std::string plugins = state.plugin ? "network plugins on port " + std::to_string(PLUGIN_PORT)
                                             : "network plugins off (port " + std::to_string(PLUGIN_PORT) +
                                                   " could not be opened)";
    return "Listening on " + on + ": handhelds on port " + std::to_string(HANDHELD_PORT) + ", " + plugins;
}
