// A page's link to one plugin through the host: the WebSocket at /ws, the connect packet first,
// and a new connection whenever the old one is lost (a phone that slept, a network that
// changed), until the host says the phone is not paired.
import { connectPacket, decodePacket, encodePacket, LINK_ACCEPTED, LINK_NO_PLUGIN } from "./framing.js";

const NOT_PAIRED = 1008;

export class PluginLink {
  // onPacket(command, payload) for the plugin's packets; onState(state) with "connecting",
  // "open", "no-plugin", "lost" (trying again) or "not-paired".
  constructor(plugin, user, { onPacket, onState }) {
    this.plugin = plugin;
    this.user = user;
    this.onPacket = onPacket;
    this.onState = onState;
    this.socket = null;
    this.retryMs = 500;
    this.stopped = false;
    document.addEventListener("visibilitychange", () => {
      if (document.visibilityState === "visible" && !this.socket && !this.stopped) this.start();
    });
  }

  start() {
    clearTimeout(this.retry);
    this.onState("connecting");
    const socket = new WebSocket(`wss://${location.host}/ws`);
    socket.binaryType = "arraybuffer";
    this.socket = socket;
    socket.onopen = () => socket.send(connectPacket(this.plugin, this.user));
    socket.onmessage = (event) => {
      const packet = decodePacket(event.data);
      if (!packet) return;
      if (packet.command === LINK_ACCEPTED) {
        this.retryMs = 500;
        this.onState("open");
      } else if (packet.command === LINK_NO_PLUGIN) {
        this.stopped = true;
        this.onState("no-plugin");
      } else {
        this.onPacket(packet.command, packet.payload);
      }
    };
    socket.onclose = (event) => {
      if (this.socket !== socket) return;
      this.socket = null;
      if (event.code === NOT_PAIRED) this.stopped = true;
      if (this.stopped) {
        if (event.code === NOT_PAIRED) this.onState("not-paired");
        return;
      }
      this.onState("lost");
      if (document.visibilityState === "visible") this.retry = setTimeout(() => this.start(), this.retryMs);
      this.retryMs = Math.min(this.retryMs * 2, 8000);
    };
  }

  // False while there is no open link.
  send(command, payload) {
    if (!this.socket || this.socket.readyState !== WebSocket.OPEN) return false;
    this.socket.send(encodePacket(command, payload));
    return true;
  }
}

// What a state means to the user, for the status line every plugin page has.
export const STATE_TEXT = {
  connecting: "Connecting to the PC…",
  open: "Connected",
  "no-plugin": "The PC does not have this plugin.",
  lost: "Connection lost; trying again…",
  "not-paired": "This phone is not paired with the PC any more. Pair it again from the PC.",
};

// The user name the pages connect with, kept on the phone.
export function userName() {
  return localStorage.getItem("tavolin.name") || "Phone";
}
