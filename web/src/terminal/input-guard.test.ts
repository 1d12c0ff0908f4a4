// @vitest-environment jsdom
// Keys reach a session only while its view is live: on the page, in the selected worktree, not
// inert and visible.
import { afterEach, describe, expect, it } from "vitest";
import { useWorkspaceStore } from "../stores/workspace-store";
import { isHostLive, WORKTREE_ATTRIBUTE } from "./terminal-hosts";

afterEach(() => {
  document.body.innerHTML = "";
});

function place(markup: string): HTMLElement {
  document.body.innerHTML = markup;
  return document.getElementById("host") as HTMLElement;
}

describe("the input guard", () => {
  it.each([
    { name: "in the selected worktree", markup: `<div ${WORKTREE_ATTRIBUTE}="/a"><div id="host"></div></div>`, live: true },
    { name: "in another worktree", markup: `<div ${WORKTREE_ATTRIBUTE}="/b"><div id="host"></div></div>`, live: false },
    { name: "outside any worktree container", markup: `<div id="host"></div>`, live: true },
    { name: "under an inert ancestor", markup: `<div inert ${WORKTREE_ATTRIBUTE}="/a"><div id="host"></div></div>`, live: false },
    { name: "hidden by visibility", markup: `<div ${WORKTREE_ATTRIBUTE}="/a" style="visibility: hidden"><div id="host"></div></div>`, live: false },
  ])("$name: live $live", ({ markup, live }) => {
    useWorkspaceStore.setState({ selectedWorktreePath: "/a" });
    expect(isHostLive(place(markup))).toBe(live);
  });

  it("refuses a host that left the page", () => {
    const host = place(`<div id="host"></div>`);
    host.remove();
    expect(isHostLive(host)).toBe(false);
  });
});
