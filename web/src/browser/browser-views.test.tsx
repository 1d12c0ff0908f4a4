// @vitest-environment jsdom
// The browser's views over a scripted command transport: the tab list of a worktree, the engine
// notice, taking over and giving back, the agent's notice, the recording panel and its skill form,
// and where the native page is placed.
import * as Tooltip from "@radix-ui/react-tooltip";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useBotsStore } from "../bots/page/bots-store";
import type { RecordingState } from "./browser-api";
import { INITIAL_STATE, useBrowserStore } from "./browser-store";
import { BrowserView } from "./BrowserView";
import { placementKey } from "./page-placement";
import { RecordingPanel } from "./RecordingPanel";
import { skillFormProblem } from "./skill-form";
import { TabList } from "./TabList";
import { pageInfo, runningState, scriptedBackend, type Answers } from "./test-backend";

let answers: Answers;
let calls: { command: string; args: Record<string, unknown> }[];
const commandsCalled = (command: string) => calls.filter((c) => c.command === command).map((c) => c.args);
const running = runningState;
const info = pageInfo;
const wrap = (node: ReactNode) => render(<Tooltip.Provider>{node}</Tooltip.Provider>);

beforeEach(() => {
  answers = {};
  calls = scriptedBackend(answers, true);
});
afterEach(cleanup);

describe("the tab list", () => {
  it("lists the worktree's tabs with their state; pressing one shows it, its close button closes it", async () => {
    useBrowserStore.setState({
      state: running({ page: 2 }),
      pages: [
        info(2, { agent: "claude", agentPage: true, holder: "person", detached: true }),
        info(1, { loading: true, title: "" }),
        info(3, { owner: { kind: "bot", id: "helper" } }),
      ],
      thumbnails: { 2: "iVBORw0KGgo=" },
    });
    answers.browser_page_show = () => Promise.resolve(running({ page: 1 }));
    wrap(<TabList worktreePath="/w" />);
    expect(screen.getByText("2 tabs")).toBeTruthy();
    const buttons = screen.getAllByRole("button").filter((b) => !b.getAttribute("aria-label"));
    expect(buttons.map((b) => b.textContent)).toEqual([
      expect.stringContaining("New tab"),
      expect.stringMatching(/^New tab.*Loading$/),
      expect.stringMatching(/^Page 2.*Claude Code is working.*In its own window.*You are using this tab.*Agent's tab$/),
    ]);
    expect(buttons[2].getAttribute("aria-current")).toBe("page");
    expect(buttons[2].querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,iVBORw0KGgo=");
    fireEvent.click(buttons[1]);
    await waitFor(() => expect(useBrowserStore.getState().state.page).toBe(1));
    fireEvent.click(screen.getByRole("button", { name: "Close Page 2" }));
    expect(commandsCalled("browser_page_close")).toEqual([{ page: 2 }]);
    fireEvent.click(buttons[0]);
    expect(commandsCalled("browser_page_new")).toEqual([{ worktreePath: "/w", url: null }]);
  });

  it("without tabs says so and offers a new one", () => {
    useBrowserStore.setState({ pages: [info(3, { owner: { kind: "bot", id: "helper" } })] });
    wrap(<TabList worktreePath="/w" />);
    expect(screen.getByText("No browser tabs in this worktree")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "New tab" })).toHaveLength(1);
  });
});

describe("the browser view", () => {
  it("shows the engine notice for a missing engine, and installing starts the open view", async () => {
    useBrowserStore.setState({ engine: null, engineError: null, failure: { kind: "browserEngineMissing", message: "the browser engine is not installed" } });
    answers.browser_engine_install = () => Promise.resolve({ state: "ready", version: "1", path: "/e" });
    answers.browser_open = () => Promise.resolve(running({ page: null }));
    wrap(<BrowserView worktreePath="/w" />);
    expect(screen.getByText("The browser needs its engine")).toBeTruthy();
    expect(screen.getByText(/downloaded once/)).toBeTruthy();
    expect(screen.getByText("cmake --build build --target browser_engine_archive").parentElement?.textContent).toMatch(/^Building Vesk from source\? Run:/);
    fireEvent.click(screen.getByRole("button", { name: "Download the engine" }));
    expect(await screen.findByText("No tab is open")).toBeTruthy();
    expect(commandsCalled("browser_engine_install")).toEqual([{ force: false }]);
  });

  it.each([
    ["outdated", "The installed engine was made for another version of Vesk. Download the one that matches.", "Update the engine"],
    ["missing", "The browser runs as a separate program that is downloaded once and kept on this computer.", "Download the engine"],
  ] as const)("an %s engine's notice has its body and button without asking for the engine's status", (state, body, press) => {
    const kind = state === "outdated" ? "browserEngineOutdated" : "browserEngineMissing";
    useBrowserStore.setState({ engine: null, engineError: null, engineBusy: false, failure: { kind, message: "no engine" } });
    wrap(<BrowserView worktreePath="/w" />);
    expect(screen.getByText(body)).toBeTruthy();
    expect(screen.getByRole("button", { name: press })).toBeTruthy();
  });

  it("a start that failed otherwise shows its message and tries again", async () => {
    useBrowserStore.setState({ failure: { kind: "browser", message: "Chromium was not found; install the chromium package" } });
    answers.browser_open = () => Promise.resolve({ ...INITIAL_STATE, status: "failed", error: "the browser engine stopped" });
    wrap(<BrowserView worktreePath="/w" />);
    expect(screen.getByText("Chromium was not found; install the chromium package")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByText("the browser engine stopped")).toBeTruthy();
    expect(commandsCalled("browser_open")).toEqual([{ url: null }]);
  });

  it("takes over an agent's tab, gives it back, and shows the agent's last action", async () => {
    useBrowserStore.setState({ state: running(), pages: [info(1, { agentPage: true })] });
    answers.browser_page_recording_state = () => Promise.resolve({ status: "idle", markdown: "", agentReadsPage: true, bot: null });
    answers.browser_page_take_control = () => {
      useBrowserStore.getState().applyControl(1, "person");
      return Promise.resolve(null);
    };
    wrap(<BrowserView worktreePath="/w" />);
    // The activity event names the agent as it is shown.
    useBrowserStore.getState().noteAgentAction(1, "Claude Code", "Clicked e3.");
    expect((await screen.findByRole("status")).textContent).toBe("Claude Code is in control · Clicked e3.");
    fireEvent.click(screen.getByRole("button", { name: "Take over this tab" }));
    fireEvent.click(await screen.findByRole("button", { name: "Give back to the agent" }));
    expect(screen.getByText("You are using this tab. The agent waits until you give it back.")).toBeTruthy();
    expect(commandsCalled("browser_page_hand_back")).toEqual([{ page: 1 }]);
    expect(await screen.findByRole("button", { name: "Record steps" })).toBeTruthy();
  });

  it("follows the selected worktree: another worktree's page is not placed, this one's newest tab is shown", async () => {
    useBrowserStore.setState({ state: running({ page: 2 }), pages: [info(2, { owner: { kind: "workspace", worktreePath: "/a" } })] });
    const { rerender } = wrap(<BrowserView worktreePath="/b" />);
    expect(screen.getByRole("heading", { name: "No tab is open" })).toBeTruthy();
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    expect(commandsCalled("browser_place")).toEqual([]);
    expect(commandsCalled("browser_page_show")).toEqual([]);

    answers.browser_page_show = () => Promise.resolve(running({ page: 5 }));
    useBrowserStore.setState({
      pages: [info(2, { owner: { kind: "workspace", worktreePath: "/a" } }), info(3, { owner: { kind: "workspace", worktreePath: "/b" } }), info(5, { owner: { kind: "workspace", worktreePath: "/b" } })],
    });
    rerender(<Tooltip.Provider><BrowserView worktreePath="/b" /></Tooltip.Provider>);
    await waitFor(() => expect(commandsCalled("browser_page_show")).toEqual([{ page: 5 }]));
    await waitFor(() => expect(screen.queryByRole("heading", { name: "No tab is open" })).toBeNull());
  });

  it("New tab in the empty view gives the keyboard to the new tab's address field, which starts empty", async () => {
    useBrowserStore.setState({ state: running({ page: null }) });
    answers.browser_page_new = async () => {
      useBrowserStore.getState().apply(running({ page: 4, url: "about:blank" }));
      return null;
    };
    wrap(<BrowserView worktreePath="/w" />);
    fireEvent.click(screen.getAllByRole("button", { name: "New tab" }).find((button) => button.getAttribute("type") === "submit")!);
    const field = screen.getByRole("textbox", { name: "Web address" }) as HTMLInputElement;
    await waitFor(() => expect(document.activeElement).toBe(field));
    expect(commandsCalled("browser_page_new")).toEqual([{ worktreePath: "/w", url: null }]);
    expect(field.value).toBe("");
  });

  it("a crashed page says so in its view and its tab, and reloads", async () => {
    useBrowserStore.setState({ state: running({ page: 1, crashed: true }), pages: [info(1, { crashed: true, owner: { kind: "workspace", worktreePath: "/w" } })] });
    wrap(<BrowserView worktreePath="/w" />);
    expect(screen.getByRole("heading", { name: "This page crashed." })).toBeTruthy();
    const reloads = screen.getAllByRole("button", { name: "Reload" });
    expect(reloads).toHaveLength(2);  // the toolbar's and the notice's
    fireEvent.click(reloads[1]);
    await waitFor(() => expect(commandsCalled("browser_reload")).toEqual([{ ignoreCache: false }]));
    cleanup();
    wrap(<TabList worktreePath="/w" />);
    expect(screen.getAllByRole("button").some((b) => /Crashed$/.test(b.textContent ?? ""))).toBe(true);
  });

  it("in preview mode offers no tab, agent or window controls, and a lost tunnel reconnects", () => {
    useBrowserStore.setState({ state: running(), pages: [info(1, { agentPage: true })] });
    let reconnects = 0;
    wrap(<BrowserView preview={{ onReturn: () => {}, recovery: { reconnecting: false, detail: "ssh: timeout", reconnect: () => (reconnects += 1) } }} />);
    expect(screen.getByRole("button", { name: "Back to previews" })).toBeTruthy();
    for (const name of ["Select browser tab", "Take over this tab", "Open in a separate window", "Let the agent use this tab", "The agent uses this tab"])
      expect(screen.queryByRole("button", { name })).toBeNull();
    expect(screen.getByRole("textbox", { name: "Web address" }).hasAttribute("readonly")).toBe(true);
    expect(screen.getByText("ssh: timeout")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Reload" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Reconnect" }));
    expect(reconnects).toBe(1);
  });

  it.each([
    ["nothing in the way", { left: 100, top: 40, width: 800, height: 600 }, false, [], "100|40|800|600"],
    ["the right panel open", { left: 100, top: 40, width: 800, height: 600 }, false, [650.5, 700], "100|40|550.5|600"],
    ["an overlay left of the area", { left: 100, top: 40, width: 800, height: 600 }, false, [50], "100|40|800|600"],
    ["an overlay at the left edge", { left: 100, top: 40, width: 800, height: 600 }, false, [100], "hidden"],
    ["a dialog open", { left: 100, top: 40, width: 800, height: 600 }, true, [], "hidden"],
    ["no area", null, false, [], "hidden"],
    ["an empty area", { left: 0, top: 0, width: 0, height: 600 }, false, [], "hidden"],
  ] as const)("placement with %s is %j", (_name, area, blocked, lefts, key) => {
    expect(placementKey(area, blocked, lefts)).toBe(key);
  });
});

describe("recording", () => {
  const recording = (extra: Partial<RecordingState>): RecordingState => ({ status: "idle", markdown: "", agentReadsPage: true, bot: null, ...extra });

  it("stays hidden while idle, not held and readable; a page the agent cannot read shows it with Share", async () => {
    let state = recording({});
    answers.browser_page_recording_state = () => Promise.resolve(state);
    const { unmount } = wrap(<RecordingPanel page={1} holding={false} />);
    await waitFor(() => expect(commandsCalled("browser_page_recording_state")).toHaveLength(1));
    expect(screen.queryByText("The agent can read this page")).toBeNull();
    unmount();
    state = recording({ agentReadsPage: false });
    wrap(<RecordingPanel page={1} holding={false} />);
    fireEvent.click(await screen.findByRole("button", { name: "Share with the agent" }));
    await waitFor(() => expect(commandsCalled("browser_page_share")).toEqual([{ page: 1 }]));
    expect((screen.getByRole("button", { name: "Record steps" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a draft of a bot's page saves to that bot without offering a choice", async () => {
    let state = recording({ status: "draft", markdown: "1. Click the button \"Send\".", bot: "helper" });
    answers.browser_page_recording_state = () => Promise.resolve(state);
    answers.browser_page_recording_save_skill = () => {
      state = recording({});
      return Promise.resolve(null);
    };
    wrap(<RecordingPanel page={4} holding />);
    const save = (await screen.findByRole("button", { name: "Save as skill" })) as HTMLButtonElement;
    expect(screen.queryByText("Bot that keeps the skill")).toBeNull();
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Skill name"), { target: { value: "send-form" } });
    expect(screen.getByRole("alert").textContent).toBe("Describe the skill in 1 to 1024 characters.");
    fireEvent.change(screen.getByLabelText("What the skill is for"), { target: { value: "Sends the form." } });
    expect((screen.getByLabelText("Steps") as HTMLTextAreaElement).value).toBe("1. Click the button \"Send\".");
    fireEvent.click(save);
    expect(await screen.findByText("Saved as the skill send-form.")).toBeTruthy();
    expect(commandsCalled("browser_page_recording_save_skill")).toEqual([
      { page: 4, bot: "helper", name: "send-form", description: "Sends the form.", body: "1. Click the button \"Send\"." },
    ]);
  });

  it("a draft without a bot offers the bots store's bots, or says there are none; a failed read says only its error", async () => {
    answers.browser_page_recording_state = () => Promise.resolve(recording({ status: "draft", markdown: "1. Press Enter." }));
    answers.bots_list = () => Promise.resolve([]);
    const { unmount } = wrap(<RecordingPanel page={4} holding />);
    expect(await screen.findByText("No bots yet. Create one to keep this skill.")).toBeTruthy();
    unmount();

    const bento = { id: "b1", name: "Bento", color: "sky", provider: "claude", model: null, team: null };
    answers.bots_list = () => Promise.resolve([bento]);
    const second = wrap(<RecordingPanel page={4} holding />);
    expect(await screen.findByRole("option", { name: "Bento" })).toBeTruthy();
    expect(useBotsStore.getState().bots).toEqual([bento]);
    second.unmount();

    useBotsStore.setState({ bots: null });
    answers.bots_list = () => Promise.reject({ kind: "io", message: "the bots folder cannot be read" });
    wrap(<RecordingPanel page={4} holding />);
    expect((await screen.findByRole("alert")).textContent).toBe("the bots folder cannot be read");
    expect(screen.queryByText("No bots yet. Create one to keep this skill.")).toBeNull();
    expect(screen.getByLabelText("Bot that keeps the skill").tagName).toBe("SELECT");
  });

  it.each([
    ["a".repeat(65), "Fine.", "1. Step", "Use lowercase letters, digits and hyphens for the name."],
    ["Upper", "Fine.", "1. Step", "Use lowercase letters, digits and hyphens for the name."],
    ["", "Fine.", "1. Step", "Use lowercase letters, digits and hyphens for the name."],
    ["ok", "   ", "1. Step", "Describe the skill in 1 to 1024 characters."],
    ["ok", "é".repeat(1025), "1. Step", "Describe the skill in 1 to 1024 characters."],
    ["ok", "Fine.", " \n ", "The steps are empty or longer than 64 KB."],
    ["ok", "Fine.", "x".repeat(65537), "The steps are empty or longer than 64 KB."],
    ["a".repeat(64), "é".repeat(1024), "x".repeat(65536), null],
  ])("name %#: the problem is %j", (name, description, steps, problem) => {
    expect(skillFormProblem(name, description, steps)).toBe(problem);
  });
});
