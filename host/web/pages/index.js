// The first page: the plugins the PC has, each opening its page where there is one.
import { userName } from "./connection.js";

const PAGES = {
  TavolinChat: { page: "/chat.html", title: "Chat", about: "Talk with the others connected to the PC" },
  DeckServe: { page: "/presenter.html", title: "Presenter", about: "Run the slide show: slides, notes, pen and timer" },
  WandServe: { page: "/touchpad.html", title: "Touch Pad", about: "Move the PC's pointer, click and type" },
};

const name = document.getElementById("name");
name.value = userName();
name.addEventListener("change", () => localStorage.setItem("tavolin.name", name.value.trim() || "Phone"));

const list = document.getElementById("plugins");
const status = document.getElementById("status");

try {
  const reply = await fetch("/plugins.json", { cache: "no-store" });
  const { plugins } = await reply.json();
  for (const plugin of plugins) {
    const known = PAGES[plugin];
    const entry = document.createElement(known ? "a" : "div");
    entry.className = known ? "plugin button" : "plugin unavailable";
    if (known) entry.href = known.page;
    const title = document.createElement("strong");
    title.textContent = known ? known.title : plugin;
    const about = document.createElement("span");
    about.textContent = known ? known.about : "No page for phones";
    entry.append(title, about);
    list.append(entry);
  }
  if (!plugins.length) status.textContent = "The PC has no plugins.";
} catch {
  status.textContent = "The PC did not answer. Reload to try again.";
}
