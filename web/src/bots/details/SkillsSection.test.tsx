// @vitest-environment jsdom
// A bot's skills over a scripted command transport: the section runs one operation at a time and
// its controls wait meanwhile, in the details row's dialog and in an installed skill's dialog.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { setInvoke } from "../../bindings/runtime";
import { SkillsInline, SkillsRow } from "./SkillsSection";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));

let calls: string[];
// Commands whose answer waits until the test lets it go.
let held: Record<string, () => void>;
const inventory = [{ name: "review", enabled: true, description: "Reviews a change" }];

beforeEach(() => {
  calls = [];
  held = {};
  setInvoke(async (command) => {
    calls.push(command);
    if (command in held) await new Promise<void>((go) => (held[command] = go));
    if (command === "bots_skills_inventory" || command === "bots_skill_set_enabled") return inventory;
    if (command === "bots_skill_inspect") return { name: "review", digest: "d1", files: ["SKILL.md"], markdown: "# Review" };
    return null;
  });
});
afterEach(cleanup);

const running = (command: string) => expect.poll(() => typeof held[command] === "function" && calls.includes(command)).toBe(true);
const disabled = (name: string) => (screen.getByRole("button", { name, hidden: true }) as HTMLButtonElement).disabled;

it("while a switch runs in the details row's dialog, Done and the other controls wait", async () => {
  held.bots_skill_set_enabled = () => {};
  render(<SkillsRow bot="ana" />);
  fireEvent.click(await screen.findByRole("button", { name: /Skills.*1 assigned/ }));
  fireEvent.click(screen.getByRole("switch", { name: "Enable review" }));
  await running("bots_skill_set_enabled");
  for (const name of ["Done", "Add skill", "Preview review", "Remove review"]) expect(disabled(name), name).toBe(true);
  expect((screen.getByRole("switch", { name: "Enable review" }) as HTMLButtonElement).disabled).toBe(true);
  await act(async () => held.bots_skill_set_enabled());
  await expect.poll(() => disabled("Done")).toBe(false);
});

it("while an installed skill is removed from its dialog, Remove and Close wait", async () => {
  held.bots_skill_remove = () => {};
  render(<SkillsInline bot="ana" />);
  fireEvent.click(await screen.findByRole("button", { name: /review/ }));
  const dialog = await screen.findByRole("dialog", { name: "review" });
  fireEvent.click(screen.getByRole("button", { name: "Remove" }));
  await running("bots_skill_remove");
  expect(disabled("Remove")).toBe(true);
  expect(disabled("Close")).toBe(true);
  fireEvent.click(screen.getByRole("button", { name: "Remove" }));
  expect(calls.filter((c) => c === "bots_skill_remove")).toHaveLength(1);
  await act(async () => held.bots_skill_remove());
  await expect.poll(() => dialog.isConnected).toBe(false);
});
