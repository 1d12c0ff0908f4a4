// @vitest-environment jsdom
// The Connections tab over a scripted command transport: a relay key must be complete, an add that
// finds two new connections says so instead of opening one, and a connection's setup fits its kind;
// an add form's Cancel closes the dialog, and the event webhook form keeps the chosen repository's receivers.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { ConnectionAction, ConnectionView } from "../../bindings/commands";
import { setInvoke } from "../../bindings/runtime";
import { BotConnectionsPanel } from "./BotConnectionsPanel";
import { GitHubEventsForm } from "./GitHubWebhookForms";
import { useTriggerRequestStore } from "./trigger-request-store";
import { expectCharLimit } from "../../lib/testing/char-limit";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));

const relayed = (id: string): ConnectionView => ({ id, relay: "https://relay.example", url: `https://relay.example/h/${id}`, kind: "generic", repo: "", enabled: false, tested: false, recent: [] });
let connections: ConnectionView[];
let actions: ConnectionAction[];
let triggerSources: string[];

beforeEach(() => {
  connections = [];
  actions = [];
  triggerSources = [];
  useTriggerRequestStore.setState({ request: null });
  setInvoke(async (command, args) => {
    if (command === "bots_triggers")
      return { triggers: triggerSources.map((sourceId, i) => ({ id: `t${i}`, enabled: true, config: { sourceId } })), sources: [], runs: [] };
    if (command === "bots_connections") {
      const request = args.request as ConnectionAction;
      actions.push(request);
      // Another window adds a connection while this one creates its own.
      if (request.action === "create") connections = [relayed("mine"), relayed("theirs")];
      return { connections, signingSecret: request.action === "create" ? "s".repeat(64) : null };
    }
    if (command === "bots_catalog") return { accounts: [], prompt: null, repositories: [], officialGithubReady: true, remoteRevoked: false };
    if (command === "open_link") throw { kind: "internal", message: "no browser" };
    return null;
  });
});
afterEach(cleanup);

it("needs a 64-character relay key and reports connections that changed during setup", async () => {
  render(<BotConnectionsPanel botId="ana" />);
  await screen.findByText("No connections yet");
  fireEvent.click(screen.getByRole("button", { name: "Add connection" }));
  fireEvent.click(screen.getByRole("button", { name: /Signed custom webhook/ }));
  fireEvent.click(screen.getByRole("radio", { name: /External relay/ }));
  fireEvent.change(screen.getByRole("textbox", { name: "Relay URL" }), { target: { value: " https://relay.example " } });
  const key = screen.getByLabelText("Relay admin key");
  const create = screen.getByRole("button", { name: "Create paused" });
  fireEvent.change(key, { target: { value: "k".repeat(63) } });
  expect(create).toHaveProperty("disabled", true);
  // Characters, not UTF-16 units: 32 letters outside the basic plane are 32, and 64 of them fit.
  fireEvent.change(key, { target: { value: "\u{1D400}".repeat(32) } });
  expect(create).toHaveProperty("disabled", true);
  expectCharLimit(key as HTMLInputElement, 64);
  expect(create).toHaveProperty("disabled", false);
  fireEvent.change(key, { target: { value: "k".repeat(64) } });
  fireEvent.click(create);
  await screen.findByText("Connections changed during setup. Open the new connection and rotate its secret.");
  expect(actions.find((a) => a.action === "create")).toEqual({ action: "create", relay: "https://relay.example", token: "k".repeat(64), kind: "generic", repo: "" });
  expect(screen.getAllByRole("button", { name: /Signed webhook/ })).toHaveLength(2);
  expect(screen.queryByText("Shown once. Copy it before closing this setup.")).toBeNull();
});

it("a webhook that no trigger uses says so, and Add a trigger asks for a trigger on it", async () => {
  connections = [{ ...relayed("hook"), enabled: true, tested: true }, { ...relayed("used"), enabled: true, tested: true }];
  triggerSources = ["used"];
  render(<BotConnectionsPanel botId="ana" />);
  fireEvent.click((await screen.findAllByRole("button", { name: /Signed webhook/ }))[1]);
  await screen.findByText("Events appear in Activity.");
  await new Promise((resolve) => setTimeout(resolve, 50));
  expect(screen.queryByText("No trigger uses this webhook yet, so its events start no run.")).toBeNull();
  fireEvent.click(screen.getByRole("button", { name: "Back to connections" }));
  fireEvent.click((await screen.findAllByRole("button", { name: /Signed webhook/ }))[0]);
  await screen.findByText("No trigger uses this webhook yet, so its events start no run.");
  fireEvent.click(screen.getByRole("button", { name: "Add a trigger" }));
  expect(useTriggerRequestStore.getState().request).toEqual({ bot: "ana", sourceId: "hook" });
});

it("a relayed webhook's setup has no local instructions, and GitHub's webhook settings that cannot open say so", async () => {
  const direct = { ...relayed("direct"), relay: "", localUrl: "http://127.0.0.1:4000/h/direct", tested: true, enabled: true };
  const ci = { ...relayed("ci"), kind: "github" as const, repo: "acme/api", tested: true, enabled: true };
  connections = [relayed("hook"), direct, ci];
  render(<BotConnectionsPanel botId="ana" />);
  const setupText = /Send signed JSON to the local URL/;
  const open = async (index: number, name: RegExp) => {
    fireEvent.click((await screen.findAllByRole("button", { name }))[index]);
    fireEvent.click(await screen.findByText("Webhook setup"));
  };
  await open(0, /Signed webhook/);
  expect(screen.queryByText(setupText)).toBeNull();
  fireEvent.click(screen.getByRole("button", { name: "Back to connections" }));
  await open(0, /Direct webhook/);
  expect(screen.getByText(setupText)).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Back to connections" }));
  await open(0, /acme\/api/);
  fireEvent.click(screen.getByRole("button", { name: "Open GitHub webhook settings" }));
  await vi.waitFor(() => expect(vi.mocked(toast.error)).toHaveBeenCalledWith("Could not open GitHub.", { description: "no browser" }));
});

it("Escape in the catalogue's search clears it, then leaves it, and only then closes the dialog", async () => {
  render(<BotConnectionsPanel botId="ana" />);
  await screen.findByText("No connections yet");
  fireEvent.click(screen.getByRole("button", { name: "Add connection" }));
  const search = screen.getByRole("textbox", { name: "Search connections" });
  const dialog = screen.getByRole("dialog");
  fireEvent.change(search, { target: { value: "nothing like it" } });
  fireEvent.keyDown(search, { key: "Escape" });
  expect(search).toHaveProperty("value", "");
  expect(screen.getByRole("button", { name: /Signed custom webhook/ })).toBeTruthy();
  fireEvent.keyDown(search, { key: "Escape" });
  expect(document.activeElement).toBe(dialog);
  expect(dialog.isConnected).toBe(true);
  fireEvent.keyDown(dialog, { key: "Escape" });
  expect(screen.queryByRole("dialog")).toBeNull();
});

it("Cancel in an add form closes the whole dialog", async () => {
  render(<BotConnectionsPanel botId="ana" />);
  await screen.findByText("No connections yet");
  fireEvent.click(screen.getByRole("button", { name: "Add connection" }));
  fireEvent.click(screen.getByRole("button", { name: /Signed custom webhook/ }));
  fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
  expect(screen.queryByRole("dialog")).toBeNull();
});

it("the event webhook form offers the chosen repository's receivers, and a new receiver's fields beneath them", async () => {
  const answers = new Map<string, (connections: ConnectionView[]) => void>();
  setInvoke(async (command, args) => {
    if (command === "bots_catalog") {
      const grants = ["one", "two"].map((id) => ({ id, label: `acme/${id}`, canComment: false }));
      const account = { id: "gh", provider: "github", label: "acme", assigned: true, officialGithub: false, repository: null, grants, usedBy: [] };
      return { accounts: [account], prompt: null, repositories: [], officialGithubReady: true, remoteRevoked: false, signInEndpoints: [] };
    }
    const request = args.request as ConnectionAction;
    if (command === "bots_connections" && request.action === "reusableGitHubEvents")
      return new Promise((resolve) => answers.set(request.repositoryId, (found) => resolve({ connections: found, signingSecret: null })));
    return null;
  });
  const onClose = vi.fn();
  render(<GitHubEventsForm bot="ana" connections={[]} onBusy={() => {}} onCreated={() => {}} onClose={onClose} returnFocus={() => null} onManageAccess={() => {}} />);
  const choose = async (label: string) => {
    fireEvent.click(await screen.findByRole("button", { name: /^GitHub repository:/ }));
    fireEvent.click(screen.getByRole("option", { name: label }));
  };
  await choose("acme/one");
  await choose("acme/two");
  await vi.waitFor(() => expect(answers.size).toBe(2));
  answers.get("two")!([{ ...relayed("b"), relay: "https://two.example" }]);
  await screen.findByRole("button", { name: "Use webhook on https://two.example" });
  // The first repository's answer comes last and is dropped.
  answers.get("one")!([{ ...relayed("a"), relay: "https://one.example" }]);
  await new Promise((resolve) => setTimeout(resolve, 20));
  expect(screen.queryByRole("button", { name: "Use webhook on https://one.example" })).toBeNull();
  expect(screen.queryByText("Looking for webhooks on this Vesk host…")).toBeNull();

  fireEvent.click(screen.getByRole("button", { name: "Or set up a new receiver" }));
  const section = screen.getByRole("heading", { name: "Use an existing webhook" }).parentElement!;
  expect(section.contains(screen.getByRole("textbox", { name: "Relay URL" }))).toBe(true);
  expect(screen.getByRole("button", { name: "Use webhook on https://two.example" })).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
  expect(onClose).toHaveBeenCalledOnce();
});
