// @vitest-environment jsdom
// The "MCP approvals" tab over a scripted command transport.
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, it } from "vitest";
import type { ServerRule } from "../../bindings/commands";
import { setInvoke } from "../../bindings/runtime";
import { McpApprovalRules, McpServerRule } from "./McpApprovalRules";

let rules: ServerRule[];
let calls: [string, Record<string, unknown>][];

beforeEach(() => {
  calls = [];
  rules = [
    { server: "fs", mode: "none", tools: [] },
    { server: "web", mode: "all", tools: [] },
  ];
  setInvoke(async (command, args) => {
    calls.push([command, args]);
    if (command === "bots_mcp_set_rule") {
      const tools = (args.tools as string[]).slice().sort();
      rules = rules.map((r) => (r.server === args.server ? { server: r.server, mode: args.mode as ServerRule["mode"], tools } : r));
    }
    return rules;
  });
});
afterEach(cleanup);

it("saves a tools rule for one server and shows it back", async () => {
  render(<McpApprovalRules bot="ana" />);
  fireEvent.click(await screen.findByRole("button", { name: /fs/ }));
  expect(screen.getByRole("button", { name: "Save rule" })).toHaveProperty("disabled", true);
  fireEvent.change(screen.getByRole("combobox", { name: "Ask before running" }), { target: { value: "tools" } });
  const field = screen.getByRole("textbox", { name: "Tools to ask about" });
  fireEvent.change(field, { target: { value: "write_file, bad/name" } });
  expect(screen.getByText("These are not tool names: bad/name")).toBeTruthy();
  expect(screen.getByRole("button", { name: "Save rule" })).toHaveProperty("disabled", true);
  fireEvent.change(field, { target: { value: "write_file read_file write_file" } });
  fireEvent.click(screen.getByRole("button", { name: "Save rule" }));
  await waitFor(() => expect(screen.getByRole("button", { name: /fs/ }).textContent).toContain("Ask for 2 tools"));
  expect(calls).toContainEqual(["bots_mcp_set_rule", { bot: "ana", server: "fs", mode: "tools", tools: ["write_file", "read_file"] }]);
  expect(screen.getByRole("button", { name: /web/ }).textContent).toContain("Every tool");
});

it("one server's rule is titled Tool approval, offers its tested tools, and says when the server is gone", async () => {
  const tested = ["echo", "fetch", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10"];
  const { unmount } = render(<McpServerRule bot="ana" server="web" suggestions={tested} />);
  const row = await screen.findByRole("button", { name: /Tool approval/ });
  expect(row.textContent).toContain("Every tool");
  expect(screen.queryByText("Choose when each MCP server should ask you.")).toBeNull();
  fireEvent.click(row);
  fireEvent.change(screen.getByRole("combobox", { name: "Ask before running" }), { target: { value: "tools" } });
  const offered = () => within(screen.getByRole("group", { name: "Tools found in the connection test" })).getAllByRole("button").map((b) => b.textContent);
  expect(offered()).toEqual(tested.slice(0, 8));
  fireEvent.click(within(screen.getByRole("group", { name: "Tools found in the connection test" })).getByRole("button", { name: "fetch" }));
  expect(screen.getByRole("textbox", { name: "Tools to ask about" })).toHaveProperty("value", "fetch");
  // A listed tool is no longer offered; the next one takes its place.
  expect(offered()).toEqual(["echo", ...tested.slice(2, 9)]);
  unmount();

  render(<McpServerRule bot="ana" server="gone" suggestions={[]} />);
  expect(await screen.findByText("This server is no longer configured.")).toBeTruthy();
  expect(screen.queryByText("Loading tool approvals…")).toBeNull();
});
