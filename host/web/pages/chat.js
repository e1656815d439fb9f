// TavolinChat on a phone: who is here, lines to everyone or to one, joins and leaves.
import { PluginLink, STATE_TEXT, userName } from "./connection.js";
import { decodeWindows1252, encodeWindows1252, splitName, withName } from "./framing.js";

const JOINED = 33, LEFT = 34, TO_ALL = 35, TO_ONE = 36;

const members = document.getElementById("members");
const lines = document.getElementById("lines");
const to = document.getElementById("to");
const text = document.getElementById("text");
const hint = document.getElementById("hint");
const status = document.getElementById("status");
const me = userName();
const here = new Set();
// The members already here are announced as the link opens; only later ones join.
let openedAt = 0;

function showMembers() {
  members.replaceChildren(...[...here].sort().map((name) => {
    const item = document.createElement("li");
    item.textContent = name;
    return item;
  }));
  const chosen = to.value;
  to.replaceChildren(new Option("Everyone", ""), ...[...here].filter((n) => n !== me).sort().map((n) => new Option(n, n)));
  to.value = here.has(chosen) ? chosen : "";
}

function addLine(kind, who, words) {
  const line = document.createElement("li");
  line.className = kind;
  const name = document.createElement("b");
  name.textContent = who;
  line.append(name, document.createTextNode(words));
  lines.append(line);
  line.scrollIntoView({ block: "end" });
}

const link = new PluginLink("TavolinChat", me, {
  onState(state) {
    status.textContent = STATE_TEXT[state];
    document.body.dataset.state = state;
    // A new link starts with nobody known: the members come as joins right after the host takes
    // the link, and may come in before its acceptance does.
    if (state === "connecting") {
      openedAt = Date.now();
      here.clear();
      showMembers();
    }
  },
  onPacket(command, payload) {
    const named = splitName(payload);
    if (!named) return;
    if (command === JOINED) {
      if (!here.has(named.name) && Date.now() - openedAt > 500) addLine("event", named.name, " joined");
      here.add(named.name);
      showMembers();
    } else if (command === LEFT) {
      here.delete(named.name);
      showMembers();
      addLine("event", named.name, " left");
    } else if (command === TO_ALL) {
      addLine("line", named.name, ": " + decodeWindows1252(named.rest));
    } else if (command === TO_ONE) {
      addLine("private", named.name, " (privately): " + decodeWindows1252(named.rest));
    }
  },
});

document.getElementById("send").addEventListener("submit", (event) => {
  event.preventDefault();
  const { bytes, dropped } = encodeWindows1252(text.value);
  hint.hidden = !dropped;
  hint.textContent = dropped ? `${dropped} character${dropped > 1 ? "s" : ""} the PC cannot show left out` : "";
  if (!bytes.length) return;
  const sent = to.value ? link.send(TO_ONE, withName(to.value, bytes)) : link.send(TO_ALL, bytes);
  if (sent) text.value = "";
});

link.start();
