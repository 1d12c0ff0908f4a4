// The camera's glides and the focus that waits for one, drawn in frames 16 ms apart.
import { describe, expect, it } from "vitest";
import { CameraMotion, type Frames } from "./camera-motion";
import type { Camera } from "./team-layout";

function scene(at: Camera) {
  let time = 0;
  let next = 1;
  let steps = new Map<number, (now: number) => void>();
  const frames: Frames = {
    request: (step) => {
      steps.set(next, step);
      return next++;
    },
    cancel: (id) => void steps.delete(id),
    now: () => time,
  };
  let camera = at;
  let focus: string | null = null;
  const revealed: string[] = [];
  const motion = new CameraMotion<string>({ get: () => camera, set: (c) => (camera = c) }, (t) => revealed.push(t), (t) => t === focus, frames);
  return {
    motion,
    revealed,
    camera: () => camera,
    /** The card takes the focus; answers whether it waits for the glide. */
    focusCard: () => motion.waitFor((focus = "card")),
    focusOutside: () => void (focus = null),
    draw(ms: number) {
      for (const end = time + ms; time < end; ) {
        time += 16;
        const due = [...steps.values()];
        steps = new Map();
        for (const step of due) step(time);
      }
    },
  };
}

type Scene = ReturnType<typeof scene>;
const still: Camera = { zoom: 0.6625, x: -419.9125, y: 70.625 };

describe("a focus that comes during a camera glide", () => {
  it.each<[string, (m: Scene) => void, string[]]>([
    ["stays", () => {}, ["card"]],
    ["goes out of the map", (m) => m.focusOutside(), []],
    ["is followed by the user's own move", (m) => m.motion.user(still), []],
  ])("waits for the glide's end, then is brought into view when it %s", (_, meanwhile, shown) => {
    const m = scene(still);
    m.motion.move({ ...still, x: 300 }, true);
    m.draw(100);
    expect(m.focusCard()).toBe(true);
    expect(m.revealed).toEqual([]);
    meanwhile(m);
    m.draw(300);
    expect(m.revealed).toEqual(shown);
  });

  it.each<[string, (m: Scene) => void]>([
    ["a jump (a fit, a search pick)", (m) => m.motion.move({ ...still, x: 50 }, false)],
    ["a stop (focus mode, a resize grip)", (m) => m.motion.stop()],
  ])("is let go when %s takes over from the glide, and not brought into view by a later one", (_, takeOver) => {
    const m = scene(still);
    m.motion.move({ ...still, x: 300 }, true);
    m.draw(100);
    expect(m.focusCard()).toBe(true);
    takeOver(m);
    m.motion.move({ ...still, x: -200 }, true);
    m.draw(400);
    expect(m.revealed).toEqual([]);
  });

  it("is not held back by a glide to where the camera already is", () => {
    // The end of a glide brings a focus into view with a target that differs from the camera by a rounding.
    const m = scene(still);
    m.motion.move({ ...still, x: -419.91249999999997 }, true);
    expect(m.motion.gliding).toBe(false);
    expect(m.focusCard()).toBe(false);

    // Such a glide that stops one under way ends it: the focus that waited for it is brought into view.
    m.motion.move({ ...still, x: 300 }, true);
    m.draw(100);
    expect(m.focusCard()).toBe(true);
    m.motion.move(m.camera(), true);
    expect(m.revealed).toEqual(["card"]);
    expect(m.motion.gliding).toBe(false);
  });
});
