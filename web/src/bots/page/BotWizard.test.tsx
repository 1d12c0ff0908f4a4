// @vitest-environment jsdom
// The creation wizard over a scripted command transport: the steps gate Next, switching the engine
// clears the model, a failed creation keeps the draft, and a created bot is selected.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../../bindings/runtime";
import { useDialogStore } from "../../stores/dialog-store";
import type { BotModelCatalog } from "../shared/bots-api";
import { useBotsStore } from "./bots-store";
import { BotWizard } from "./BotWizard";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));
const SETTLED = { timeout: 10000 };
let created: unknown[];
let failCreate: string | null;

const catalogs: Record<string, BotModelCatalog> = {
  claude: { state: "unavailable", models: [], detail: "claude is not installed" },
  chatgpt: { state: "ready", models: [{ id: "gpt-x", name: "GPT X", description: "The big one." }], detail: null },
};

beforeEach(() => {
  created = [];
  failCreate = null;
  setInvoke(async (command, args) => {
    if (command === "bots_models") return catalogs[args.provider as string];
    if (command === "bots_create") {
      if (failCreate !== null) throw { kind: "invalidBot", message: failCreate };
      created.push(args.bot);
      return { id: "new-1", name: "Bento", color: "sky", provider: "chatgpt", model: null, team: null };
    }
    if (command === "bots_list") return [{ id: "new-1", name: "Bento", color: "sky", provider: "chatgpt", model: null, team: null }];
    throw { kind: "internal", message: `no ${command}` };
  });
  useBotsStore.setState({ bots: [], selectedId: null });
  useDialogStore.setState({ botWizardOpen: true });
});

afterEach(cleanup);

const next = () => screen.getByRole("button", { name: "Next" });

describe("creation wizard", () => {
  it("walks the four steps and creates the bot", async () => {
    render(<BotWizard />);
    expect((next() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "?!" } });
    expect((next() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: " Bento " } });
    fireEvent.click(screen.getByRole("button", { name: "Sky" }));
    fireEvent.click(next());

    expect(await screen.findByText("Step 2 of 4")).toBeTruthy();
    // Without a catalog the picker offers only the engine's default, and no model can be typed; the
    // status line says why.
    expect(await screen.findByText(/Claude's model list is unavailable.*claude is not installed/, undefined, SETTLED)).toBeTruthy();
    const unlisted = screen.getByRole("combobox", { name: "Model" }) as HTMLSelectElement;
    expect(Array.from(unlisted.options).map((o) => o.textContent)).toEqual(["Engine default"]);
    expect(screen.queryByRole("textbox", { name: "Model" })).toBeNull();
    fireEvent.click(screen.getByRole("radio", { name: "ChatGPT / Codex" }));
    const model = (await screen.findByRole("combobox", { name: "Model" }, SETTLED)) as HTMLSelectElement;
    expect(model.value).toBe("");
    expect(screen.getByText("Engine default uses the first model listed for this account: GPT X.")).toBeTruthy();
    fireEvent.change(model, { target: { value: "gpt-x" } });
    expect(screen.getByText("The big one.")).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: "Claude (CLI)" }));
    expect(((await screen.findByRole("combobox", { name: "Model" }, SETTLED)) as HTMLSelectElement).value).toBe("");
    fireEvent.click(screen.getByRole("radio", { name: "ChatGPT / Codex" }));
    fireEvent.click(next());

    fireEvent.change(await screen.findByRole("textbox", { name: "Instructions" }), { target: { value: "  You help.  " } });
    fireEvent.click(next());
    expect(await screen.findByText("Ready to add it to the team?")).toBeTruthy();
    expect(screen.getByText("Engine default")).toBeTruthy();

    failCreate = "A bot named Bento already exists";
    fireEvent.click(screen.getByRole("button", { name: "Add to the team" }));
    expect(await screen.findByText("Could not create the bot: A bot named Bento already exists", undefined, SETTLED)).toBeTruthy();
    failCreate = null;
    fireEvent.click(screen.getByRole("button", { name: "Add to the team" }));
    await waitFor(() => expect(useDialogStore.getState().botWizardOpen).toBe(false), SETTLED);
    expect(created).toEqual([{ name: "Bento", color: "sky", provider: "chatgpt", model: null, instructions: "You help.", team: null }]);
    expect(useBotsStore.getState().selectedId).toBe("new-1");
  });

  // The name rule's own text says why Next waits; an empty field says nothing yet, and a hidden
  // character, whose refusal no rule text describes, neither.
  it.each([
    ["Bento", false, null],
    ["Аня", true, "the bot name needs 1 to 40 characters, with letters or digits"],
    ["   ", true, "the bot name needs 1 to 40 characters, with letters or digits"],
    ["Ben\u202eto", true, null],
    ["", true, null],
  ])("the name %j keeps Next disabled: %s, saying %j", (typed, waits, said) => {
    render(<BotWizard />);
    const field = screen.getByRole("textbox", { name: "Name" });
    fireEvent.change(field, { target: { value: typed } });
    expect((next() as HTMLButtonElement).disabled).toBe(waits);
    expect(document.getElementById(field.getAttribute("aria-describedby") ?? "")?.textContent ?? null).toBe(said);
  });

  it("counts the name and team limits in characters, so letters outside the basic plane count once", () => {
    render(<BotWizard />);
    // U+1D400 is a letter that a string's length counts twice.
    const letters = (n: number) => "\u{1D400}".repeat(n);
    const cases = [
      { field: "Name", typed: letters(41), kept: letters(40) },
      { field: "Team label", typed: letters(25), kept: letters(24) },
      // An ASCII letter names the bot's folder.
      { field: "Name", typed: `B${letters(38)}😀`, kept: `B${letters(38)}😀` },
    ];
    for (const { field, typed, kept } of cases) {
      const input = screen.getByRole("textbox", { name: field }) as HTMLInputElement;
      fireEvent.change(input, { target: { value: typed } });
      expect(input.value, field).toBe(kept);
    }
    expect((next() as HTMLButtonElement).disabled).toBe(false);
  });
});
