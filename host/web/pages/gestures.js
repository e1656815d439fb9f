// Touch gestures of the presenter page: a quick horizontal swipe steps the show, two fingers
// pinching change the notes' font size.

// A swipe: mostly sideways, far enough and quick enough to be meant; left is the next slide.
export const SWIPE_MIN_PX = 50;
export const SWIPE_MAX_MS = 800;

export function swipeStep(dx, dy, ms) {
  if (ms > SWIPE_MAX_MS || Math.abs(dx) < SWIPE_MIN_PX || Math.abs(dx) < 2 * Math.abs(dy)) return null;
  return dx < 0 ? "next" : "previous";
}

export const FONT_MIN_PX = 12;
export const FONT_MAX_PX = 48;

export function clampFont(px) {
  return Math.max(FONT_MIN_PX, Math.min(FONT_MAX_PX, Math.round(px)));
}

// The font size while two fingers that began `startDistance` apart are `distance` apart.
export function pinchFont(startPx, startDistance, distance) {
  if (!(startDistance > 0) || !(distance > 0)) return clampFont(startPx);
  return clampFont((startPx * distance) / startDistance);
}
