// Bringing a card into view by panning the map: only as far as needed, never zooming, and a card
// larger than the room shows the part that matters.
import { describe, expect, it } from "vitest";
import { revealCamera } from "./map-geometry";

describe("revealing a card", () => {
  // A 1000 × 600 view with 18 px at the sides and 52 px above and below kept clear.
  const area = { x: 18, y: 52, width: 964, height: 496 };
  const card = { x: 0, y: 0, width: 480, height: 300 };
  it.each([
    ["already inside stays", { zoom: 1, x: 100, y: 100 }, card, { zoom: 1, x: 100, y: 100 }],
    ["left of the view comes in at the left", { zoom: 1, x: -600, y: 100 }, card, { zoom: 1, x: 18, y: 100 }],
    ["below the view comes up to the bottom", { zoom: 1, x: 100, y: 900 }, card, { zoom: 1, x: 100, y: 248 }],
    ["right of the view, zoomed, comes in at the right", { zoom: 0.5, x: 1200, y: 60 }, card, { zoom: 0.5, x: 742, y: 60 }],
    ["above and under the toolbar comes down", { zoom: 1, x: 100, y: 10 }, card, { zoom: 1, x: 100, y: 52 }],
  ])("%s", (_name, camera, part, want) => {
    expect(revealCamera(camera, card, part, area)).toEqual(want);
  });

  it("shows the focused part of a card larger than the room, at its start", () => {
    const big = { x: 0, y: 0, width: 480, height: 300 };
    const room = { x: 18, y: 52, width: 300, height: 200 };
    // The card's last button at its top right: across, the button comes in; down, the card's top.
    const button = { x: 440, y: 4, width: 24, height: 24 };
    expect(revealCamera({ zoom: 1, x: -1000, y: -1000 }, big, button, room)).toEqual({ zoom: 1, x: -422, y: 48 });
    // A part larger than the room too keeps its start in view.
    expect(revealCamera({ zoom: 2, x: 0, y: 0 }, big, big, room)).toEqual({ zoom: 2, x: 18, y: 52 });
  });
});
