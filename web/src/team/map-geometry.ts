// Screen-side geometry of the map: where a line meets a card's edge, the points of each line
// style, and whether a card is on screen.
import type { Camera, Point, Size } from "./team-layout";

export type Rect = Point & Size;

export const centreOf = (r: Rect): Point => ({ x: r.x + r.width / 2, y: r.y + r.height / 2 });

/** Where the line from the box's centre towards `target` leaves the box. */
export function edgePoint(box: Rect, target: Point): Point {
  const c = centreOf(box);
  const dx = target.x - c.x;
  const dy = target.y - c.y;
  if (dx === 0 && dy === 0) return c;
  const scale = Math.min(dx === 0 ? Infinity : box.width / 2 / Math.abs(dx), dy === 0 ? Infinity : box.height / 2 / Math.abs(dy));
  return { x: c.x + dx * scale, y: c.y + dy * scale };
}

/** A right-angled path downwards from the parent's bottom to the child's top. */
export function treePath(parent: Rect, child: Rect): Point[] {
  const from = { x: parent.x + parent.width / 2, y: parent.y + parent.height };
  const to = { x: child.x + child.width / 2, y: child.y };
  const mid = (from.y + to.y) / 2;
  return from.x === to.x ? [from, to] : [from, { x: from.x, y: mid }, { x: to.x, y: mid }, to];
}

/** A straight line between the facing sides of two boxes, at mid height. */
export function sidePath(from: Rect, to: Rect): Point[] {
  const rightward = centreOf(to).x > centreOf(from).x;
  return [
    { x: rightward ? from.x + from.width : from.x, y: from.y + from.height / 2 },
    { x: rightward ? to.x : to.x + to.width, y: to.y + to.height / 2 },
  ];
}

/** A straight line from edge to edge along the centres. */
export function straightPath(from: Rect, to: Rect): Point[] {
  return [edgePoint(from, centreOf(to)), edgePoint(to, centreOf(from))];
}

export const pathData = (points: Point[]) => points.map((p, i) => `${i === 0 ? "M" : "L"}${p.x},${p.y}`).join(" ");

/** Whether a card drawn with the camera overlaps the viewport with positive area. */
export function isOnScreen(box: Rect, camera: Camera, viewport: Size): boolean {
  const left = box.x * camera.zoom + camera.x;
  const top = box.y * camera.zoom + camera.y;
  const right = left + box.width * camera.zoom;
  const bottom = top + box.height * camera.zoom;
  return right > 0 && bottom > 0 && left < viewport.width && top < viewport.height;
}

/** Whether a card drawn with the camera lies wholly inside an area at the viewport's top left. */
export function isWhollyInside(box: Rect, camera: Camera, area: Size): boolean {
  const left = box.x * camera.zoom + camera.x;
  const top = box.y * camera.zoom + camera.y;
  return left >= 0 && top >= 0 && left + box.width * camera.zoom <= area.width && top + box.height * camera.zoom <= area.height;
}

/** The camera after zooming by `factor` around a point of the viewport. */
export function zoomAround(camera: Camera, factor: number, at: Point, limits: { min: number; max: number }): Camera {
  const zoom = Math.min(limits.max, Math.max(limits.min, camera.zoom * factor));
  const ratio = zoom / camera.zoom;
  return { zoom, x: at.x - (at.x - camera.x) * ratio, y: at.y - (at.y - camera.y) * ratio };
}

/** How far to move one axis so that [start, end) lies in [low, high): a span longer than the room keeps its start in. */
function shiftInto(start: number, end: number, low: number, high: number): number {
  if (start < low || end - start > high - low) return low - start;
  return end > high ? high - end : 0;
}

/**
 * The camera panned, not zoomed, just far enough that the card drawn with it lies inside `area` (in
 * the viewport's pixels). On an axis where the card is larger than the area, `part` (the piece of
 * the card that matters, in map units) is brought in instead.
 */
export function revealCamera(camera: Camera, card: Rect, part: Rect, area: Rect): Camera {
  const axis = (start: number, length: number, partStart: number, partLength: number, offset: number, low: number, room: number) => {
    const [from, size] = length * camera.zoom <= room ? [start, length] : [partStart, partLength];
    const screen = from * camera.zoom + offset;
    return offset + shiftInto(screen, screen + size * camera.zoom, low, low + room);
  };
  return {
    zoom: camera.zoom,
    x: axis(card.x, card.width, part.x, part.width, camera.x, area.x, area.width),
    y: axis(card.y, card.height, part.y, part.height, camera.y, area.y, area.height),
  };
}
