// The presenter's clocks: the time of day, the time since the show started, and a countdown
// that turns to a warning at five minutes left and to over at zero.

export const WARNING_MS = 5 * 60 * 1000;

// "m:ss" below an hour, "h:mm:ss" from there; a negative time gets a minus sign.
export function formatDuration(ms) {
  const sign = ms < 0 ? "−" : "";
  const total = Math.floor(Math.abs(ms) / 1000);
  const h = Math.floor(total / 3600), m = Math.floor((total % 3600) / 60), s = total % 60;
  const pad = (n) => String(n).padStart(2, "0");
  return sign + (h ? `${h}:${pad(m)}:${pad(s)}` : `${m}:${pad(s)}`);
}

export function countdownState(leftMs) {
  if (leftMs <= 0) return "over";
  if (leftMs <= WARNING_MS) return "warning";
  return "normal";
}

// Started when the show starts and stopped when it ends; the countdown is optional.
export class ShowClock {
  constructor() {
    this.startedAt = null;
    this.countdownMs = 0;
  }

  // The show is running or not; a show that goes on running keeps its start.
  running(on, now) {
    if (on && this.startedAt === null) this.startedAt = now;
    if (!on) this.startedAt = null;
  }

  setCountdown(minutes) {
    this.countdownMs = minutes > 0 ? minutes * 60 * 1000 : 0;
  }

  elapsed(now) {
    return this.startedAt === null ? 0 : now - this.startedAt;
  }

  // null without a countdown; before the show starts it shows all its time.
  countdown(now) {
    if (!this.countdownMs) return null;
    const left = this.countdownMs - this.elapsed(now);
    return { text: formatDuration(Math.ceil(left / 1000) * 1000), state: countdownState(left) };
  }
}
