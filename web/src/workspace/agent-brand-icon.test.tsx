// @vitest-environment jsdom
// The agent marks come from the icon file the native pointer overlay reads too.
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { AgentBrandIcon } from "./AgentBrandIcon";
import agentIcons from "./agent-icons.json";

afterEach(cleanup);

describe("AgentBrandIcon", () => {
  it("draws each icon of the file with its view box, paths and colours", () => {
    for (const [harness, icon] of Object.entries(agentIcons)) {
      const { container } = render(<AgentBrandIcon harness={harness} />);
      const svg = container.querySelector("svg");
      expect(svg?.getAttribute("viewBox")).toBe(`0 0 ${icon.width} ${icon.height}`);
      const paths = [...container.querySelectorAll("path")].map((p) => [p.getAttribute("fill"), p.getAttribute("d")]);
      expect(paths).toEqual(icon.paths.map((p) => [p.fill, p.d]));
      cleanup();
    }
  });

  it("keeps the drawn omp mark and falls back for names that are no icon", () => {
    expect(render(<AgentBrandIcon harness="omp" />).container.querySelectorAll("rect")).toHaveLength(4);
    cleanup();
    const fallback = render(<AgentBrandIcon harness="constructor" />).container;
    expect(fallback.querySelector("svg")?.getAttribute("viewBox")).toBe("0 0 24 24");
    expect(fallback.querySelector("svg")?.classList.contains("lucide")).toBe(true);
  });
});
