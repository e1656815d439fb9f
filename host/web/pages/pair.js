// The pairing page: shows the code the PC shows too and waits for the PC's answer. On Yes the
// host has set this phone's cookie and the plugins' page opens.
const status = document.getElementById("status");
const code = document.getElementById("code");
const hint = document.getElementById("hint");

// The token works once; it leaves the address so that it is not kept in the history.
history.replaceState(null, "", "/pair");

const endings = {
  refused: "The PC did not allow this phone.",
  lapsed: "Nobody answered on the PC in time.",
  unknown: "This pairing is over.",
};

async function poll() {
  let state = "unknown";
  try {
    const reply = await fetch("/pair/state", { cache: "no-store" });
    const answer = await reply.json();
    state = answer.state;
    if (state === "waiting") code.textContent = answer.code;
  } catch {
    state = "waiting";  // the PC is briefly out of reach; ask again
  }
  if (state === "approved") {
    location.replace("/");
  } else if (state === "waiting") {
    setTimeout(poll, 1000);
  } else {
    status.textContent = endings[state] ?? endings.unknown;
    code.textContent = "";
    hint.textContent = "Pair again from the PC to try once more.";
  }
}

poll();
