// Element boxes on the page: where an element rests once it has stopped moving (cards glide, the
// camera animates, the docked panel slides in), and how two boxes lie to each other.
import { until } from "./vesk.mjs";

/** The box of an element once two reads in a row agree within half a pixel. */
export async function restingBox(locator, { what = "the element to come to rest", interval = 50 } = {}) {
  let last = null;
  return until(async () => {
    const box = await locator.boundingBox();
    const same = last !== null && box !== null && ["x", "y", "width", "height"].every((k) => Math.abs(box[k] - last[k]) < 0.5);
    last = box;
    return same ? box : null;
  }, { what, interval });
}

export const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/** True when `inner` lies within `outer`, give or take half a pixel. */
export const inside = (inner, outer) =>
  inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 && inner.x + inner.width <= outer.x + outer.width + 0.5 && inner.y + inner.height <= outer.y + outer.height + 0.5;
