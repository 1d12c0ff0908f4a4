// @vitest-environment jsdom
// A member's details in the context panel: a bot member shows its avatar and its work in this
// worktree, the files toggle of a report shows only when its turn lists files and starts closed for
// each member, and a file of the turn that cannot be read is said with a toast.
import * as Tooltip from "@radix-ui/react-tooltip";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeAll, expect, it, vi } from "vitest";
import { setInvoke } from "../bindings/runtime";
import { useBotsStore } from "../bots/page/bots-store";
import { memberFromSnapshot, withStatuses } from "./member-status";
import { MemberDetails, TeamOverview } from "./TeamSections";
import { useTeamStore } from "./team-store";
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
    if (command === "read_file") throw { kind: "notFound", message: "no such file" };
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

const shown = (fields: Partial<TeamMember>) => <Tooltip.Provider><MemberDetails member={member(fields)} /></Tooltip.Provider>;
const details = (fields: Partial<TeamMember>) => render(shown(fields));

it.each([
  { name: "a loaded bot in its colour", bots: [{ id: "ana", name: "Ana", color: "sky" }], fill: "#3686c4" },
  { name: "a bot not loaded in graphite", bots: [], fill: "#617083" },
])("the header draws $name", ({ bots, fill }) => {
  useBotsStore.setState({ bots: bots as never });
  const { container } = details({ kind: "bot", botId: "ana", role: "Ana" });
  const header = container.querySelector("h3")!.parentElement!.parentElement!;
  expect(header.querySelector("path[fill]")?.getAttribute("fill")).toBe(fill);
  expect(header.querySelector(".lucide-bot")).toBeNull();
});

it("opens the files toggle closed for each member, and a file that cannot be read says so", async () => {
  turnFiles = [{ kind: "modified", path: "src/a.ts", originalPath: null }];
  const report = { lastMessage: { id: "r1", kind: "done", body: "Finished", createdAt: 1 } as never, parentId: "lead" };
  const view = details({ ...report, id: "a" });
  const toggle = async () => screen.findByRole("button", { name: /Files from this turn/ });
  fireEvent.click(await toggle());
  expect((await toggle()).getAttribute("aria-expanded")).toBe("true");
  view.rerender(shown({ ...report, id: "b", role: "Other", lastMessage: { id: "r2", kind: "done", body: "Other report", createdAt: 2 } as never }));
  await screen.findByText("Other report");
  expect((await toggle()).getAttribute("aria-expanded")).toBe("false");

  fireEvent.click(await toggle());
  fireEvent.click(await screen.findByRole("button", { name: "Open src/a.ts in Changes" }));
  await waitFor(() => expect(toast.error).toHaveBeenCalledWith("The file could not be opened in Changes."));
});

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

it("the overview draws an agent without harness, a plain shell too, as a robot", () => {
  useTeamStore.setState({ members: [member({ id: "s1", role: "Shell", sessionId: "t1" })] });
  render(<TeamOverview worktree="/w" />);
  expect(screen.getByRole("button", { name: /^Shell, / }).querySelector(".lucide-bot")).not.toBeNull();
});
