// @vitest-environment jsdom
// A bot's details over a scripted command transport: the profile's own Save, a default project whose
// repository is gone or that cannot be read, and the deletion's impact.
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../../bindings/runtime";
import { expectCharLimit } from "../../lib/testing/char-limit";
import { useWorkspaceStore } from "../../stores/workspace-store";
import type { BotDetail } from "../shared/bots-api";
import { toast } from "sonner";
import { BotDetails } from "./BotDetails";
import { EMPTY_CONVERSATION, useConversationStore } from "../conversation/bot-conversation-store";
import { useBotsStore } from "../page/bots-store";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));
const SETTLED = { timeout: 10000 };
let detail: BotDetail;
let calls: [string, Record<string, unknown>][];
const MEMORY = { text: "- likes tea", lines: 1, bytes: 11, loadedLines: 1, maxLines: 200, maxBytes: 65536 };
let memory: () => unknown;
let defaultProject: () => unknown;

beforeEach(() => {
  detail = { id: "b1", name: "Bento", title: "Reviews pull requests", color: "sky", provider: "claude", model: null, instructions: "Help.", folder: "/h/bots/bento", team: null };
  calls = [];
  memory = () => MEMORY;
  defaultProject = () => "gone";
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    bots_get: () => detail,
    bots_memory: () => memory(),
    bots_grants: () => [{ id: "r1", name: "app" }],
    bots_default_project: () => defaultProject(),
    bots_allowed_commands: () => ["git status"],
    bots_skills_inventory: () => [],
    bots_list: () => [],
    bots_update_profile: (args) => {
      const profile = args.profile as { name: string; title: string | null };
      detail = { ...detail, ...profile };
      return detail;
    },
    bots_models: () => ({ state: "unavailable", models: [], detail: null }),
    bots_approval_mode: () => "ask",
    bots_update_setup: (args) => {
      detail = { ...detail, ...(args.setup as object) };
      return detail;
    },
    bots_delete_impact: () => ({ members: [{ role: "Lead", under: 3 }, { role: "Reviewer", under: 0 }], runningWorkers: 1 }),
  };
  setInvoke(async (command, args) => {
    calls.push([command, args]);
    const answer = answers[command];
    if (!answer) throw { kind: "internal", message: `no ${command}` };
    return answer(args);
  });
  useWorkspaceStore.setState({ repos: [{ id: "r1", name: "app", path: "/w/app", missing: false } as never] });
  useBotsStore.setState({ bots: [], selectedId: "b1" });
  useConversationStore.setState({ threads: {} });
});

afterEach(cleanup);

/** The text that names why a field is refused, as its description says it. */
const describedBy = (field: HTMLElement) => document.getElementById(field.getAttribute("aria-describedby") ?? "")?.textContent ?? null;

describe("bot details", () => {
  it("saves a cleared title as null through the profile's own Save, keeping the instructions' draft", async () => {
    render(<BotDetails botId="b1" />);
    const title = await screen.findByRole("textbox", { name: "Title" }, SETTLED);
    expect(screen.queryByRole("button", { name: "Save" })).toBeNull();
    fireEvent.change(title, { target: { value: "   " } });
    fireEvent.change(screen.getByRole("textbox", { name: "Instructions" }), { target: { value: "Help more." } });
    fireEvent.click(screen.getAllByRole("button", { name: "Save" })[0]);
    await waitFor(() => expect(calls.find(([c]) => c === "bots_update_profile")?.[1]).toEqual({ id: "b1", profile: { name: "Bento", title: null } }), SETTLED);
    // The instructions' own draft outlives the profile's save.
    await waitFor(() => expect(screen.getAllByRole("button", { name: "Save" })).toHaveLength(1));
    expect((screen.getByRole("textbox", { name: "Instructions" }) as HTMLTextAreaElement).value).toBe("Help more.");
  });

  // A rename the back end refuses is not offered: the name rule creation checks holds here too, and
  // its text says why beside the field (a hidden character has no such text).
  const RULE = "the bot name needs 1 to 40 characters, with letters or digits";
  it.each([
    ["Bento 2", true, null],
    ["  Bento  ", true, null],
    ["ボット", false, RULE],
    ["!!!", false, RULE],
    ["Ben\u202eto", false, null],
    ["Ben\u2028to", false, null],
    ["Ben\x07to", false, null],
    ["   ", false, RULE],
    ["", false, RULE],
  ])("renaming to %j offers Save: %s", async (typed, offered, said) => {
    render(<BotDetails botId="b1" />);
    const field = await screen.findByRole("textbox", { name: "Name" }, SETTLED);
    fireEvent.change(field, { target: { value: typed } });
    // Only the title changed for a name that trims to the saved one.
    if (typed.trim() === "Bento") fireEvent.change(screen.getByRole("textbox", { name: "Title" }), { target: { value: "Reads" } });
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(!offered);
    expect(describedBy(field)).toBe(said);
  });

  // The rename refuses a title with a hidden character as it does such a name.
  it.each([
    ["Reads", true],
    ["Re\u202eads", false],
    ["Re\x1bads", false],
    ["Reads\u2028", true],
  ])("titling it %j offers Save: %s", async (typed, offered) => {
    render(<BotDetails botId="b1" />);
    fireEvent.change(await screen.findByRole("textbox", { name: "Title" }, SETTLED), { target: { value: typed } });
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(!offered);
  });

  it("switching the engine in Usage clears the model and tells what changes; Cancel leaves the bot", async () => {
    detail = { ...detail, model: "opus-custom" };
    render(<BotDetails botId="b1" />);
    fireEvent.click(await screen.findByRole("button", { name: /^Usage.*opus-custom/ }, SETTLED));
    const usage = await screen.findByRole("dialog", { name: "Usage" });
    // A model the catalogue does not list stays as its own choice, even without a catalogue.
    const model = within(usage).getByRole("combobox", { name: "Model" }) as HTMLSelectElement;
    expect(model.value).toBe("opus-custom");
    expect(Array.from(model.options).map((o) => o.textContent)).toEqual(["Engine default", "opus-custom"]);
    expect(within(usage).queryByText(/Saving doesn't send any messages/)).toBeNull();
    fireEvent.click(within(usage).getByRole("radio", { name: "ChatGPT / Codex" }));
    expect((within(usage).getByRole("combobox", { name: "Model" }) as HTMLSelectElement).value).toBe("");
    expect(within(usage).getByText(/Saving doesn't send any messages/)).toBeTruthy();
    fireEvent.click(within(usage).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Usage" })).toBeNull());
    expect(calls.some(([c]) => c === "bots_update_setup")).toBe(false);

    fireEvent.click(screen.getByRole("button", { name: /^Usage/ }));
    const again = await screen.findByRole("dialog", { name: "Usage" });
    fireEvent.click(within(again).getByRole("radio", { name: "ChatGPT / Codex" }));
    fireEvent.change(within(again).getByRole("textbox", { name: "Team label" }), { target: { value: " infra " } });
    fireEvent.click(within(again).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Usage" })).toBeNull(), SETTLED);
    expect(calls.find(([c]) => c === "bots_update_setup")?.[1]).toEqual({ id: "b1", setup: { provider: "chatgpt", model: null, team: "infra" } });
    expect(await screen.findByRole("button", { name: /^Usage.*ChatGPT \/ Codex · Engine default/ })).toBeTruthy();
  });

  it("shows a default project that is gone as unavailable, and it cannot be saved again", async () => {
    render(<BotDetails botId="b1" />);
    fireEvent.click(await screen.findByRole("button", { name: /Default project.*Project unavailable/ }, SETTLED));
    const dialog = await screen.findByRole("dialog", { name: "Default project" });
    const select = within(dialog).getByRole("combobox", { name: "Default project" }) as HTMLSelectElement;
    await waitFor(() => expect(select.disabled).toBe(false), SETTLED);
    expect(select.value).toBe("gone");
    const save = within(dialog).getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(select, { target: { value: "r1" } });
    expect(save.disabled).toBe(false);
  });

  it("says a default project that cannot be read with its own text, in the row, the dialog and a toast", async () => {
    defaultProject = () => {
      throw { kind: "io", message: "disk gone" };
    };
    render(<BotDetails botId="b1" />);
    const row = await screen.findByRole("button", { name: /Default project.*Could not load the default project/ }, SETTLED);
    expect(toast.error).toHaveBeenCalledWith("Could not load the default project", { description: "disk gone" });
    expect(toast.error).not.toHaveBeenCalledWith("Could not save the default project", expect.anything());
    vi.mocked(toast.error).mockClear();
    fireEvent.click(row);
    const dialog = await screen.findByRole("dialog", { name: "Default project" });
    expect(await within(dialog).findByText("disk gone", undefined, SETTLED)).toBeTruthy();
    expect(toast.error).toHaveBeenCalledWith("Could not load the default project", { description: "disk gone" });
  });

  it("lists what deleting the bot takes with it", async () => {
    render(<BotDetails botId="b1" />);
    fireEvent.click(await screen.findByRole("button", { name: "Delete bot" }, SETTLED));
    const confirm = await screen.findByRole("alertdialog", { name: "Delete Bento?" });
    expect(await within(confirm).findByText("Lead · +3 under it", undefined, SETTLED)).toBeTruthy();
    expect(within(confirm).getByText("Reviewer")).toBeTruthy();
    expect(within(confirm).getByText("1 running worker will be stopped")).toBeTruthy();
  });

  it("cannot delete the bot while one of its conversations is replying, and says why; MCP servers come last", async () => {
    useConversationStore.setState({
      threads: { "bot:other:t1": { ...EMPTY_CONVERSATION, thinking: true }, "bot:b1:t2": { ...EMPTY_CONVERSATION, thinking: true } },
    });
    const { container } = render(<BotDetails botId="b1" />);
    const remove = (await screen.findByRole("button", { name: "Delete bot" }, SETTLED)) as HTMLButtonElement;
    expect(remove.disabled).toBe(true);
    expect(screen.getByText("Wait for the reply to finish, then delete the bot.")).toBeTruthy();
    useConversationStore.setState({ threads: { "bot:b1:t2": EMPTY_CONVERSATION } });
    await waitFor(() => expect(remove.disabled).toBe(false));
    expect(screen.queryByText("Wait for the reply to finish, then delete the bot.")).toBeNull();
    const rows = [...container.querySelectorAll("button")].map((b) => b.textContent ?? "");
    const mcp = rows.findIndex((t) => t.startsWith("MCP servers"));
    expect(mcp).toBeGreaterThan(rows.findIndex((t) => t.startsWith("Commands")));
    expect(rows[mcp + 1]).toBe("Delete bot");
  });

  it("counts each field's limit in characters, so a letter outside the basic plane counts once", async () => {
    render(<BotDetails botId="b1" />);
    await screen.findByRole("textbox", { name: "Title" }, SETTLED);
    for (const [name, most] of [["Name", 40], ["Title", 120], ["Instructions", 8000]] as const) {
      expectCharLimit(screen.getByRole("textbox", { name }) as HTMLInputElement, most);
    }
    fireEvent.click(screen.getByRole("button", { name: /^Usage/ }));
    expectCharLimit(within(await screen.findByRole("dialog", { name: "Usage" })).getByRole("textbox", { name: "Team label" }) as HTMLInputElement, 24);
    fireEvent.click(within(screen.getByRole("dialog", { name: "Usage" })).getByRole("button", { name: "Cancel" }));
    fireEvent.click(await screen.findByRole("button", { name: /^Memories.*saved/ }, SETTLED));
    expectCharLimit((await within(await screen.findByRole("dialog", { name: "Memories" })).findByRole("textbox", { name: "Memories" })) as HTMLTextAreaElement, 262_144);
  });

  it("edits the memories only once they have loaded, and offers nothing to save when they cannot load", async () => {
    let loaded!: (view: typeof MEMORY) => void;
    memory = () => new Promise((resolve) => (loaded = resolve));
    render(<BotDetails botId="b1" />);
    fireEvent.click(await screen.findByRole("button", { name: /^Memories.*Loading memories…/ }, SETTLED));
    const dialog = await screen.findByRole("dialog", { name: "Memories" });
    expect(within(dialog).queryByRole("textbox")).toBeNull();
    expect(within(dialog).queryByRole("button", { name: "Save" })).toBeNull();
    expect(within(dialog).getByRole("status").textContent).toBe("Loading memories…");
    loaded(MEMORY);
    const text = (await within(dialog).findByRole("textbox", { name: "Memories" })) as HTMLTextAreaElement;
    expect(text.value).toBe("- likes tea");
    expect((within(dialog).getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
    cleanup();

    memory = () => Promise.reject({ kind: "internal", message: "disk gone" });
    render(<BotDetails botId="b1" />);
    fireEvent.click(await screen.findByRole("button", { name: /^Memories.*Could not load the bot's memories/ }, SETTLED));
    const failed = await screen.findByRole("dialog", { name: "Memories" });
    expect(within(failed).getByRole("alert").textContent).toBe("Could not load the bot's memories");
    expect(within(failed).queryByRole("textbox")).toBeNull();
    expect(within(failed).queryByRole("button", { name: "Save" })).toBeNull();
  });
});
