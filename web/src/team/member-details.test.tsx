// @vitest-environment jsdom
// A member's details in the context panel: a bot member shows its work in this worktree, and the
// files toggle of a report shows only when its turn lists files.
import * as Tooltip from "@radix-ui/react-tooltip";
import { cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, expect, it, vi } from "vitest";
import { setInvoke } from "../bindings/runtime";
import { useBotsStore } from "../bots/page/bots-store";
import { memberFromSnapshot, withStatuses } from "./member-status";
import { MemberDetails } from "./TeamSections";
import type { TeamMember } from "./team-types";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));
// No events arrive: each subscription is accepted and never called.
vi.mock("../ipc/bridge", () => ({ listen: () => Promise.resolve(() => {}), once: vi.fn(), emit: vi.fn(), emitTo: vi.fn() }));

let turnFiles: unknown[] = [];

beforeAll(() => {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} }));
  const work = (id: string, teamWorktree: string) => ({
    id, memberId: `m${id}`, role: `tester ${id}`, task: `task ${id}`, acceptance: "", teamWorktree, executionWorktree: teamWorktree,
    sessionId: null, origin: null, status: "working", dependsOn: [], reports: [],
  });
  setInvoke(async (command) => {
    if (command === "bots_work") return [work("1", "/w"), work("2", "/elsewhere")];
    if (command === "team_turn_changes") return { startedAt: 1, endedAt: 2, shared: false, truncated: false, files: turnFiles };
    return [];
  });
});

afterEach(cleanup);

const member = (fields: Partial<TeamMember>) =>
  withStatuses([memberFromSnapshot({
    id: "m1", worktree: "/w", kind: "agent", role: "Worker", harness: null, botId: null, parentId: null, orchestrator: false, task: "",
    acceptance: "", taskState: null, dependsOn: [], dispatchState: null, executionWorktree: null, sessionId: null, expanded: false,
    workerState: null, lastMessage: null, ...fields,
  })], [])[0];

const details = (fields: Partial<TeamMember>) => render(<Tooltip.Provider><MemberDetails member={member(fields)} /></Tooltip.Provider>);

it("shows a loaded bot's work for the member's worktree, in its compact form", async () => {
  useBotsStore.setState({ bots: [{ id: "ana", name: "Ana", color: "sky" } as never] });
  details({ kind: "bot", botId: "ana", role: "Ana" });
  const list = await screen.findByRole("region", { name: "Activity" });
  expect(await within(list).findByText(/task 1/)).toBeTruthy();
  expect(within(list).queryByText(/task 2/)).toBeNull();
  cleanup();
  useBotsStore.setState({ bots: [] });
  details({ kind: "bot", botId: "ana", role: "Ana" });
  expect(screen.queryByRole("region", { name: "Activity" })).toBeNull();
});

it.each([
  { files: [], toggle: false },
  { files: [{ kind: "modified", path: "src/a.ts", originalPath: null }], toggle: true },
])("a report whose turn lists $files.length files shows the toggle: $toggle", async ({ files, toggle }) => {
  turnFiles = files;
  details({ lastMessage: { id: "r1", kind: "done", body: "Finished", createdAt: 1 } as never, parentId: "lead" });
  await screen.findByText("Finished");
  await new Promise((done) => setTimeout(done, 50));
  expect(screen.queryByRole("button", { name: /Files from this turn/ }) !== null).toBe(toggle);
});
