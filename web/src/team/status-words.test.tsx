// @vitest-environment jsdom
// A plain shell's status reads the same on its team-map card and in the context panel's agents and
// details.
import * as Tooltip from "@radix-ui/react-tooltip";
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../bindings/runtime";
import type { TerminalInfo } from "../ipc/types";
import { useTerminalStore } from "../stores/terminal-store";
import { MemberCard } from "./MemberCard";
import { memberFromSnapshot, withStatuses, type Member } from "./member-status";
import { MemberDetails, TeamOverview } from "./TeamSections";
import { useTeamStore } from "./team-store";
import type { TeamMember } from "./team-types";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));

beforeAll(() => {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} }));
  setInvoke(async () => []);
});

afterEach(cleanup);

const snapshot = (fields: Partial<TeamMember>): TeamMember => ({
  id: "m1",
  worktree: "/w",
  kind: "agent",
  role: "Shell",
  harness: null,
  botId: null,
  parentId: null,
  orchestrator: false,
  task: "",
  acceptance: "",
  taskState: null,
  dependsOn: [],
  dispatchState: null,
  executionWorktree: null,
  sessionId: "s1",
  expanded: false,
  workerState: null,
  lastMessage: null,
  ...fields,
});

const session = (fields: Partial<TerminalInfo>): TerminalInfo =>
  ({ id: "s1", worktreePath: "/w", command: null, shell: "bash", running: true, hibernated: false, exitCode: null, startedAt: 1000, harness: null, agentStatus: null, restorable: false, title: null, ...fields }) as TerminalInfo;

function cardName(member: Member, info: TerminalInfo): string {
  const { container } = render(
    <MemberCard member={member} session={info} presets={[]} now={1000_000} hasChildren={false} expanded={false} selected={false}
      open={false} active onScreen resizeLive={false} focused={false} onHandleDown={() => {}} onGripDown={() => {}} />,
    { wrapper: ({ children }) => <Tooltip.Provider>{children}</Tooltip.Provider> },
  );
  const name = container.querySelector("[data-team-id]")?.getAttribute("aria-label") ?? "";
  cleanup();
  return name;
}

describe("status words", () => {
  it("a plain shell whose session runs reads one word on its card and in the panel", () => {
    const info = session({});
    const [member] = withStatuses([memberFromSnapshot(snapshot({}))], [info]);
    useTerminalStore.setState({ sessions: [info] });
    useTeamStore.setState({ members: [member] });
    const word = cardName(member, info).split(", ")[1];
    expect(word).toBeTruthy();

    render(<TeamOverview worktree="/w" />);
    expect(screen.getByRole("button", { name: `${member.role}, ${word}` })).toBeTruthy();
    cleanup();
    render(<Tooltip.Provider><MemberDetails member={member} /></Tooltip.Provider>);
    expect(screen.getByText(word)).toBeTruthy();
  });
});
