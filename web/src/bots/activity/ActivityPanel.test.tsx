// @vitest-environment jsdom
// A bot's activity panel over a scripted command transport: the requests and held tool calls
// waiting in its open conversation, its team work grouped with a detail view, and its background commands.
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { BotWorkItem } from "../../bindings/commands";
import { setInvoke } from "../../bindings/runtime";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { BotActivityPanel, ChannelActivityPanel } from "./ActivityPanel";
import { useConversationStore } from "../conversation/bot-conversation-store";
import { useBotInspectorStore } from "../page/bot-inspector-store";
import { useDecisionTargetStore } from "./decision-target-store";
import { useToolApprovalJumpStore } from "./tool-approval-jump-store";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));
const SETTLED = { timeout: 5000 };
const KEY = "bot:ana:t1";

const item = (id: string, status: BotWorkItem["status"], extra: Partial<BotWorkItem> = {}): BotWorkItem => ({
  id,
  memberId: `m${id}`,
  role: "tester",
  task: `task ${id}`,
  acceptance: "",
  teamWorktree: "/w/app",
  executionWorktree: "/w/app",
  sessionId: null,
  origin: null,
  status,
  dependsOn: [],
  reports: [],
  ...extra,
});

let calls: [string, Record<string, unknown>][];

beforeAll(() => {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} }));
});

beforeEach(() => {
  calls = [];
  setInvoke(async (command, args) => {
    calls.push([command, args]);
    if (command === "bots_work")
      return [
        item("1", "needsYou"),
        item("2", "done"),
        item("3", "working", {
          acceptance: "tests pass",
          executionWorktree: "/w/exec",
          reports: [{ id: "p", kind: "done", body: "line one\nline two", createdAt: 1, hasChanges: true } as never],
        }),
      ];
    if (command === "bots_running_commands") return [{ session: "s1", command: "npm test", running: true, startedAt: 1, output: "" }];
    if (command === "bots_mcp_pending") return [{ id: "c1", server: "fs", tool: "write_file", target: "npx fs", fingerprint: "ab", argumentsText: "{}" }];
    return null;
  });
  useWorkspaceStore.setState({
    repos: [{ id: "r1", name: "app", path: "/w/app", missing: false } as never],
    worktrees: { r1: [{ path: "/w/app", name: "app", branch: "main", head: null, baseRef: null, isMain: true, locked: false, prunable: false }] },
  });
  useConversationStore.setState((s) => ({
    threads: {
      ...s.threads,
      [KEY]: { ...(s.threads[KEY] ?? {}), pendingRequests: [{ id: "q1", author: "bot", text: "", at: 1, request: { state: "pending" } as never }] } as never,
    },
  }));
});

afterEach(cleanup);

describe("the activity panel of a bot", () => {
  it("lists the waiting request, the grouped work and the running commands", async () => {
    render(<BotActivityPanel bot={{ id: "ana", name: "Ana", color: "sky" }} thread="t1" />);
    useBotInspectorStore.setState({ drawer: true });
    fireEvent.click(screen.getByRole("button", { name: "Open request" }));
    expect(useDecisionTargetStore.getState().target).toEqual({ thread: KEY, message: "q1" });
    expect(useBotInspectorStore.getState().drawer).toBe(false);
    fireEvent.click(await screen.findByRole("button", { name: "Go to tool approval: write_file" }));
    expect(useToolApprovalJumpStore.getState().target).toBe("c1");
    expect(calls).toContainEqual(["bots_mcp_pending", { bot: "ana", conversation: { kind: "thread", id: "t1" } }]);
    expect(within(screen.getByRole("region", { name: "Needs you" })).getByRole("heading").textContent).toBe("Needs you2");

    expect(await screen.findByText("Workers needing attention", undefined, SETTLED)).toBeTruthy();
    expect(screen.getByText("In progress")).toBeTruthy();
    expect(screen.getByText("Completed or stopped · 1")).toBeTruthy();
    expect(screen.getByText("Needs you · app · main · This computer")).toBeTruthy();

    fireEvent.click(await screen.findByRole("button", { name: "Stop npm test" }, SETTLED));
    await waitFor(() => expect(calls).toContainEqual(["bots_stop_command", { id: "ana", session: "s1" }]));
    expect(screen.getByText("Running")).toBeTruthy();
  });

  it("shows a row's detail with its locations, acceptance and reports", async () => {
    render(<BotActivityPanel bot={{ id: "ana", name: "Ana", color: "sky" }} thread={null} />);
    fireEvent.click(await screen.findByText("task 3", undefined, SETTLED));
    expect(screen.getByRole("heading", { name: "task 3" })).toBeTruthy();
    expect(screen.getByText("In progress · tester")).toBeTruthy();
    expect(screen.getByText("Checkout unavailable")).toBeTruthy();
    expect(screen.getByText("Team worktree")).toBeTruthy();
    expect(screen.getByText("tests pass")).toBeTruthy();
    expect(screen.getByText("line one line two", { normalizer: (t) => t.replace(/\s+/g, " ") })).toBeTruthy();
    expect(screen.getByRole("button", { name: "View changes" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Back to context" }));
    expect(screen.getByText("Workers needing attention")).toBeTruthy();
  });

  it("with no work but a finished trigger run, does not say that no work was assigned", async () => {
    let runs: unknown[] = [];
    setInvoke(async (command, args) => {
      calls.push([command, args]);
      if (command === "bots_work") return [];
      if (command === "bots_running_commands") return [];
      if (command === "bots_triggers") return { triggers: [{ id: "t1", enabled: true, config: { name: "Triage" } }], sources: [], runs };
      return null;
    });
    const first = render(<BotActivityPanel bot={{ id: "ana", name: "Ana", color: "sky" }} thread={null} />);
    await screen.findByText("No work has been assigned yet.", undefined, SETTLED);
    first.unmount();
    runs = [{ id: "r1", triggerId: "t1", event: "webhook.received", status: "succeeded", at: 1, conversation: null }];
    render(<BotActivityPanel bot={{ id: "ana", name: "Ana", color: "sky" }} thread={null} />);
    await screen.findByText("Triage", undefined, SETTLED);
    await waitFor(() => expect(calls.some(([command]) => command === "bots_work")).toBe(true));
    await waitFor(() => expect(screen.queryByText("Reading work…")).toBeNull());
    expect(screen.queryByText("No work has been assigned yet.")).toBeNull();
  });
});

describe("the activity panel of a channel", () => {
  it("shows one work list per member, each for the channel's origin", async () => {
    const members = ["ana", "bob", "cy"].map((id) => ({ id, name: id.toUpperCase(), color: "sky" }));
    render(<ChannelActivityPanel channel="c1" members={members} />);
    for (const member of members) expect(await screen.findByRole("region", { name: member.name }, SETTLED)).toBeTruthy();
    await waitFor(() =>
      expect(calls.filter(([command]) => command === "bots_work").map(([, args]) => args)).toEqual([
        { bot: "ana", origin: "bot:ana:ch-c1" },
        { bot: "bob", origin: "bot:bob:ch-c1" },
        { bot: "cy", origin: "bot:cy:ch-c1" },
      ]),
    );
  });
});
