// @vitest-environment jsdom
// The Connections tab over a scripted command transport: a relay key must be complete, and an add
// that finds two new connections says so instead of opening one.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it } from "vitest";
import type { ConnectionAction, ConnectionView } from "../bindings/commands";
import { setInvoke } from "../bindings/runtime";
import { BotConnectionsPanel } from "./BotConnectionsPanel";

const relayed = (id: string): ConnectionView => ({ id, relay: "https://relay.example", url: `https://relay.example/h/${id}`, kind: "generic", repo: "", enabled: false, tested: false, recent: [] });
let connections: ConnectionView[];
let actions: ConnectionAction[];

beforeEach(() => {
  connections = [];
  actions = [];
  setInvoke(async (command, args) => {
    if (command === "bots_connections") {
      const request = args.request as ConnectionAction;
      actions.push(request);
      // Another window adds a connection while this one creates its own.
      if (request.action === "create") connections = [relayed("mine"), relayed("theirs")];
      return { connections, signingSecret: request.action === "create" ? "s".repeat(64) : null };
    }
    if (command === "bots_catalog") return { accounts: [], prompt: null, repositories: [], officialGithubReady: true, remoteRevoked: false };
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
  fireEvent.change(key, { target: { value: "k".repeat(64) } });
  fireEvent.click(create);
  await screen.findByText("Connections changed during setup. Open the new connection and rotate its secret.");
  expect(actions.find((a) => a.action === "create")).toEqual({ action: "create", relay: "https://relay.example", token: "k".repeat(64), kind: "generic", repo: "" });
  expect(screen.getAllByRole("button", { name: /Signed webhook/ })).toHaveLength(2);
  expect(screen.queryByText("Shown once. Copy it before closing this setup.")).toBeNull();
});
