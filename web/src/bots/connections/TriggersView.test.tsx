// @vitest-environment jsdom
// The triggers view over a scripted command transport: an older trigger's skill linked into its
// instructions, a skill inserted from the suggestions, and a failed-workflow trigger saved without
// its pull-request fields, Escape closing only the suggestion list and then going back, and a webhook's payload paths
// suggested from its last delivery.
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { BotTriggerView, TriggerConfig, TriggerRequest } from "../../bindings/commands";
import { setInvoke } from "../../bindings/runtime";
import { BotDialog } from "../shared/bot-dialogs";
import { TriggersView } from "./TriggersView";
import { emptyConfig } from "./trigger-rules";
import { expectCharLimit } from "../../lib/testing/char-limit";

let view: BotTriggerView;
let saved: TriggerRequest[];
const old: TriggerConfig = { ...emptyConfig(), name: "Reviews", sourceId: "s-gh", events: ["github.pull_request.opened"], instructions: "Review it.", skill: "code-review" };

beforeEach(() => {
  saved = [];
  view = {
    triggers: [{ id: "t1", enabled: true, config: old }],
    sources: [{ id: "s-gh", label: "acme/api", kind: "githubEvents", active: true }],
    runs: [],
    projectionCleanupPending: false,
  };
  setInvoke(async (command, args) => {
    if (command === "bots_triggers") {
      const request = args.request as TriggerRequest;
      if (request.action !== "list") saved.push(request);
      return view;
    }
    if (command === "bots_skills_inventory")
      return [
        { name: "code-review", description: "Reviews code", enabled: true },
        { name: "triage", description: "Sorts revisions", enabled: true },
        { name: "deploy", description: "Ships", enabled: false },
      ];
    if (command === "bots_catalog") return { accounts: [], prompt: null, repositories: [], officialGithubReady: true, remoteRevoked: false };
    return null;
  });
});
afterEach(cleanup);

async function editOld() {
  render(<TriggersView botId="ana" onBack={() => {}} />);
  fireEvent.click(await screen.findByRole("button", { name: "Edit trigger: Reviews" }));
  return screen.getByRole("textbox", { name: "Instructions" }) as HTMLTextAreaElement;
}

it("links an older trigger's skill and inserts a suggested one with Enter", async () => {
  const field = await editOld();
  expect(field.value).toBe("Review it.\n\nskill://code-review");
  const typed = "Review it.\n\nskill://code-review then /rev";
  fireEvent.change(field, { target: { value: typed } });
  field.setSelectionRange(typed.length, typed.length);
  fireEvent.select(field);
  const options = () => within(screen.getByRole("listbox", { name: "Enabled skills" })).queryAllByRole("option");
  await vi.waitFor(() => expect(options().map((o) => o.textContent)).toEqual(["code-review Reviews code", "triage Sorts revisions"]));
  fireEvent.keyDown(field, { key: "ArrowDown" });
  fireEvent.keyDown(field, { key: "Enter" });
  expect(field.value).toBe("Review it.\n\nskill://code-review then skill://triage ");
  fireEvent.click(screen.getByRole("button", { name: "Save trigger" }));
  await screen.findByRole("button", { name: "Edit trigger: Reviews" });
  expect(saved).toEqual([{ action: "save", id: "t1", config: { ...old, instructions: "Review it.\n\nskill://code-review then skill://triage", skill: null, allowPublish: false, checkProfile: null, webhookPayload: null } }]);
});

it("saves a failed-workflow trigger with its branch but without the pull-request fields", async () => {
  view.triggers[0].config = { ...old, skill: null, label: "needs-review", ignoreDrafts: true, allowPublish: true, targetBranch: "main" };
  await editOld();
  fireEvent.click(screen.getByRole("button", { name: "Workflow failed" }));
  fireEvent.click(screen.getByRole("button", { name: "Pull request opened" }));
  expect(screen.queryByText("GitHub permissions")).toBeNull();
  expect(screen.queryByRole("textbox", { name: "Pull request label" })).toBeNull();
  expect(screen.getByRole("textbox", { name: "Branch" })).toHaveProperty("value", "main");
  fireEvent.click(screen.getByRole("button", { name: "Save trigger" }));
  await screen.findByRole("button", { name: "Edit trigger: Reviews" });
  expect(saved[0]).toMatchObject({ config: { events: ["github.workflow_run.failed"], targetBranch: "main", label: null, ignoreDrafts: false, allowPublish: false, checkProfile: null } });
});

it("while a save runs, the way back waits with the form", async () => {
  const field = await editOld();
  await vi.waitFor(() => expect(screen.getByRole("button", { name: "Save trigger" })).toHaveProperty("disabled", false));
  setInvoke(() => new Promise(() => {}));
  fireEvent.click(screen.getByRole("button", { name: "Save trigger" }));
  await vi.waitFor(() => expect(field.matches(":disabled")).toBe(true));
  for (const name of ["Back to triggers", "Cancel", "Save trigger"]) expect(screen.getByRole("button", { name }), name).toHaveProperty("disabled", true);
});

it("cannot save instructions that name five skills", async () => {
  const field = await editOld();
  fireEvent.change(field, { target: { value: "skill://a skill://b skill://c skill://d skill://e" } });
  expect(screen.getByText("Use up to four skills in these instructions.")).toBeTruthy();
  expect(screen.getByRole("button", { name: "Save trigger" })).toHaveProperty("disabled", true);
});

it("Escape closes only the suggestion list, then goes back from the triggers view without closing the dialog", async () => {
  let closed = false;
  let back = 0;
  render(
    <BotDialog title="Configuration" description="" onClose={() => (closed = true)} onEscape={() => back++}>
      <TriggersView botId="ana" onBack={() => back++} />
    </BotDialog>,
  );
  fireEvent.click(await screen.findByRole("button", { name: "Edit trigger: Reviews" }));
  const field = screen.getByRole("textbox", { name: "Instructions" }) as HTMLTextAreaElement;
  fireEvent.change(field, { target: { value: "/rev" } });
  field.setSelectionRange(4, 4);
  fireEvent.select(field);
  await screen.findByRole("listbox", { name: "Enabled skills" });
  fireEvent.keyDown(field, { key: "Escape" });
  expect(screen.queryByRole("listbox", { name: "Enabled skills" })).toBeNull();
  expect(back).toBe(0);
  fireEvent.keyDown(field, { key: "Escape" });
  expect(back).toBe(1);
  expect(closed).toBe(false);
});

it("opened for a webhook, a new trigger has that webhook and its event chosen, and says what runs", async () => {
  view = { ...view, triggers: [], sources: [...view.sources, { id: "s-hook", label: "Support form", kind: "generic", active: true }] };
  render(<TriggersView botId="ana" onBack={() => {}} newForSource="s-hook" />);
  await screen.findByRole("heading", { name: "New trigger" });
  expect((screen.getByRole("combobox", { name: "Connection" }) as HTMLSelectElement).value).toBe("generic");
  expect(screen.getByText("Source: Support form")).toBeTruthy();
  expect(screen.getByText("1 selected")).toBeTruthy();
  expect(screen.getByText("When the event matches, the bot starts a new conversation with these instructions and the event's details.")).toBeTruthy();
  fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "Triage" } });
  fireEvent.change(screen.getByRole("textbox", { name: "Instructions" }), { target: { value: "Sort it." } });
  fireEvent.click(screen.getByRole("button", { name: "Save" }));
  await vi.waitFor(() => expect(saved).toHaveLength(1));
  expect(saved[0]).toMatchObject({ action: "save", id: null, config: { sourceId: "s-hook", events: ["webhook.received"] } });
});

it("suggests the field paths of the webhook's last delivery for typed payload paths", async () => {
  const fields = ["/deploy", "/deploy/status", "/a~1b"];
  view = { ...view, triggers: [], sources: [{ id: "s-hook", label: "Direct webhook", kind: "generic", active: true, lastDeliveryFields: fields }, { id: "s-new", label: "Signed webhook", kind: "generic", active: true }] };
  const { container } = render(<TriggersView botId="ana" onBack={() => {}} newForSource="s-hook" />);
  await screen.findByRole("heading", { name: "New trigger" });
  fireEvent.click(screen.getByText("Webhook payload"));
  fireEvent.click(screen.getByRole("button", { name: "Continue without example" }));
  fireEvent.click(screen.getByRole("button", { name: "Add filter" }));
  const note = "Field suggestions come from the last delivery received.";
  expect(screen.getByText(note)).toBeTruthy();
  const field = screen.getByRole("combobox", { name: "Filter field 1" }) as HTMLInputElement;
  const list = container.querySelector(`datalist[id="${field.getAttribute("list")}"]`);
  expect([...(list?.querySelectorAll("option") ?? [])].map((o) => [o.value, o.textContent])).toEqual([
    ["/deploy", "deploy"],
    ["/deploy/status", "deploy.status"],
    ["/a~1b", "a/b"],
  ]);
  fireEvent.change(field, { target: { value: "/deploy/status" } });
  fireEvent.click(screen.getByRole("button", { name: "Continue" }));
  fireEvent.click(screen.getByRole("button", { name: "Add context field" }));
  expect(screen.getByText(note)).toBeTruthy();
  expect(screen.getByRole("combobox", { name: "Context field 1" }).getAttribute("list")).toBe(field.getAttribute("list"));

  // A source without a delivery offers nothing and says nothing of it.
  fireEvent.change(screen.getByRole("combobox", { name: "Event source" }), { target: { value: "s-new" } });
  expect(screen.queryByText(note)).toBeNull();
  expect(container.querySelector("datalist")).toBeNull();
  expect(screen.getByText("Webhook payload")).toBeTruthy();
});

it("holds the isolated test profile to 64 characters, not 64 UTF-16 units", async () => {
  await editOld();
  expectCharLimit(screen.getByRole("textbox", { name: /^Isolated test profile/, hidden: true }) as HTMLInputElement, 64);
});
