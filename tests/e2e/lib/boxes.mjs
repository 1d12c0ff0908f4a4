// Element boxes on the page: where an element rests once it has stopped moving (cards glide, the
// camera animates, the docked panel slides in), and how two boxes lie to each other.
import { until } from "./vesk.mjs";

const agree = (a, b) => ["x", "y", "width", "height"].every((k) => Math.abs(a[k] - b[k]) < 0.5);

/**
 * The box of an element once it has stayed put, give or take half a pixel, through the frames the
 * page drew over `still` ms, `frames` of them at least. The frames count, not the time alone: a
 * page that draws late shows a move it has begun (a camera glide starting on its next frame) only
 * when it draws, and two reads far apart in time can fall between the same two frames.
 */
export async function restingBox(locator, { what = "the element to come to rest", still = 150, frames = 8 } = {}) {
  return until(async () => {
    const rest = await locator.evaluate(
      (element, { still, frames }) => {
        const read = () => element.getBoundingClientRect();
        const first = read();
        const same = (box) => ["x", "y", "width", "height"].every((k) => Math.abs(box[k] - first[k]) < 0.5);
        return new Promise((resolve) => {
          let start = null;
          let drawn = 0;
          const give = (answer) => {
            clearTimeout(timer);
            resolve(answer);
          };
          // A page that draws no frame for long is asked again.
          const timer = setTimeout(() => resolve(null), 5000);
          const frame = (now) => {
            if (!same(read())) return give(null);
            start ??= now;
            drawn++;
            if (drawn >= frames && now - start >= still) return give({ x: first.x, y: first.y, width: first.width, height: first.height });
            requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        });
      },
      { still, frames },
    );
    if (rest === null) return null;
    // The box as the browser reports it, where the element rested.
    const box = await locator.boundingBox();
    return box !== null && agree(box, rest) ? box : null;
  }, { what, interval: 50 });
}

export const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/** True when `inner` lies within `outer`, give or take half a pixel. */
export const inside = (inner, outer) =>
  inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 && inner.x + inner.width <= outer.x + outer.width + 0.5 && inner.y + inner.height <= outer.y + outer.height + 0.5;
