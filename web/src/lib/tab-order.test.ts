// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { controlBeside } from "./tab-order";

afterEach(() => document.body.replaceChildren());

describe("the control beside a place outside the tab order", () => {
  it("is the first one after it or the last one before it, skipping what Tab skips, and wraps at the ends", () => {
    document.body.innerHTML = `
      <button id="first">first</button>
      <button id="before">before</button>
      <div id="place"><button>inside</button></div>
      <button disabled>disabled</button>
      <div inert><button>inert</button></div>
      <span tabindex="-1">not a stop</span>
      <input id="after">
      <div id="end"></div>`;
    const at = (id: string) => document.getElementById(id)!;
    expect(controlBeside(at("place"), true)?.id).toBe("after");
    expect(controlBeside(at("place"), false)?.id).toBe("before");
    expect(controlBeside(at("end"), true)?.id).toBe("first");
    expect(controlBeside(at("end"), false)?.id).toBe("after");
    expect(controlBeside(at("first"), false)?.id).toBe("after");
  });
});
