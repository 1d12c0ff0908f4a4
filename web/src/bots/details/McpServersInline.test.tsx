// @vitest-environment jsdom
// The Tools tab's MCP servers and the details row over a scripted command transport; each section
// runs one operation at a time.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { BotMcpServer } from "../../bindings/commands";
import { setInvoke } from "../../bindings/runtime";
import { McpServersInline, McpServersRow } from "./McpServersInline";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));

let servers: BotMcpServer[];
let calls: [string, Record<string, unknown>][];
// Commands whose answer waits until the test lets it go.
let held: Record<string, () => void>;

beforeEach(() => {
  calls = [];
  held = {};
  servers = [{ name: "fs", kind: "command", target: "npx" }];
  setInvoke(async (command, args) => {
    calls.push([command, args]);
    if (command in held) await new Promise<void>((go) => (held[command] = go));
    if (command === "bots_mcp_servers") return servers;
    if (command === "bots_mcp_review")
      return { servers: [{ name: "fs", kind: "url", target: "https://mcp.example.com" }], replacing: ["fs"], digest: "d1" };
    if (command === "bots_mcp_add_reviewed") return (servers = [{ name: "fs", kind: "url", target: "https://mcp.example.com" }]);
    if (command === "bots_mcp_probe") return { status: "connected", tools: ["echo", "add"] };
    if (command === "bots_mcp_remove") return (servers = []);
    if (command === "bots_mcp_rules" || command === "bots_mcp_set_rule") return [{ server: "fs", mode: "none", tools: [] }];
    return null;
  });
});
afterEach(cleanup);

it("adds a reviewed server, tests one and removes it after asking", async () => {
  render(<McpServersInline bot="ana" />);
  expect((await screen.findByRole("button", { name: /fs/ })).textContent).toContain("Local");

  fireEvent.click(screen.getByRole("button", { name: "Add server" }));
  const review = screen.getByRole("button", { name: "Review connection" });
  expect(review).toHaveProperty("disabled", true);
  fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "fs" } });
  fireEvent.change(screen.getByRole("textbox", { name: "Server URL" }), { target: { value: "https://mcp.example.com/mcp" } });
  fireEvent.click(review);
  expect(await screen.findByText("Replaces a server with this name.")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Save server" }));
  expect((await screen.findByRole("button", { name: /fs/ })).textContent).toContain("HTTP");
  const config = '{"mcpServers":{"fs":{"type":"http","url":"https://mcp.example.com/mcp"}}}';
  expect(calls).toContainEqual(["bots_mcp_add_reviewed", { id: "ana", config, digest: "d1" }]);

  fireEvent.click(screen.getByRole("button", { name: /fs/ }));
  expect(screen.getByText("Not tested")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Test connection: fs" }));
  expect(await screen.findByText("Connected · 2 tools")).toBeTruthy();
  expect(screen.getByRole("list", { name: "Available tools" }).textContent).toBe("echoadd");
  fireEvent.click(screen.getByRole("button", { name: "Remove" }));
  expect(calls.some(([c]) => c === "bots_mcp_remove")).toBe(false);
  expect(screen.getByText("fs will no longer be available to this bot.")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Remove" }));
  await screen.findByText("MCP servers");
  await expect.poll(() => screen.queryByRole("button", { name: /^fs/ })).toBeNull();
});

it("the details row counts the servers and its dialog tests and removes them", async () => {
  servers = [
    { name: "fs", kind: "command", target: "npx" },
    { name: "web", kind: "url", target: "https://mcp.example.com" },
  ];
  render(<McpServersRow bot="ana" />);
  fireEvent.click(await screen.findByRole("button", { name: /MCP servers.*2 configured/ }));
  const list = screen.getByRole("list", { name: "MCP servers" });
  expect(list.textContent).toContain("Starts npx");
  expect(list.textContent).toContain("Calls https://mcp.example.com");
  expect(screen.getByRole("button", { name: "Test connection: fs" }).getAttribute("title")).toBe("Testing starts the configured program.");
  expect(screen.getByRole("button", { name: "Test connection: web" }).getAttribute("title")).toBeNull();

  setInvoke(async (command, args) => {
    calls.push([command, args]);
    if (command === "bots_mcp_probe") throw { kind: "io", message: "down" };
    if (command === "bots_mcp_remove") return (servers = []);
    return servers;
  });
  fireEvent.click(screen.getByRole("button", { name: "Test connection: web" }));
  expect(await screen.findByText("Could not test this server.")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Remove fs" }));
  expect(await screen.findByText("No MCP servers yet.")).toBeTruthy();
  expect(calls).toContainEqual(["bots_mcp_remove", { id: "ana", name: "fs" }]);
});

it("with no server the Tools tab says what the list will hold", async () => {
  servers = [];
  render(<McpServersInline bot="ana" />);
  expect(await screen.findByText("No MCP servers yet. Add one to give this bot the tools of another program or service.")).toBeTruthy();
});

it("a failed load shows a toast and an alert", async () => {
  setInvoke(async (command) => {
    if (command === "bots_mcp_servers") throw { kind: "io", message: "disk gone" };
    return null;
  });
  render(<McpServersRow bot="ana" />);
  await expect.poll(() => vi.mocked(toast.error).mock.calls.at(-1)).toEqual(["Could not load the MCP servers", { description: "disk gone" }]);
  fireEvent.click(screen.getByRole("button", { name: /MCP servers/ }));
  expect(screen.getByRole("alert").textContent).toBe("Could not load the MCP servers: disk gone");
});

it("a replaced server list drops the test results of the servers before it", async () => {
  servers = [
    { name: "fs", kind: "command", target: "npx" },
    { name: "web", kind: "url", target: "https://mcp.example.com" },
  ];
  render(<McpServersRow bot="ana" />);
  fireEvent.click(await screen.findByRole("button", { name: /MCP servers.*2 configured/ }));
  fireEvent.click(screen.getByRole("button", { name: "Test connection: fs" }));
  expect(await screen.findByText("Connected · 2 tools")).toBeTruthy();
  setInvoke(async (command) => (command === "bots_mcp_remove" ? [{ name: "fs", kind: "command", target: "npx" }] : null));
  fireEvent.click(screen.getByRole("button", { name: "Remove web" }));
  await expect.poll(() => screen.queryByRole("button", { name: "Test connection: web" })).toBeNull();
  expect(screen.queryByText("Connected · 2 tools")).toBeNull();
  expect(screen.getByText("Not tested")).toBeTruthy();
});

// Controls behind an open dialog are hidden from the accessibility tree, but still there.
const disabled = (name: string) => (screen.getByRole("button", { name, hidden: true }) as HTMLButtonElement).disabled;

it.each([
  { running: "a test", command: "bots_mcp_probe", start: "Test connection: fs", others: ["Remove fs", "Add server", "Done"] },
  { running: "a removal", command: "bots_mcp_remove", start: "Remove fs", others: ["Test connection: fs", "Add server", "Done"] },
])("while $running runs in the details row's dialog, the section's controls wait", async ({ command, start, others }) => {
  held[command] = () => {};
  render(<McpServersRow bot="ana" />);
  fireEvent.click(await screen.findByRole("button", { name: /MCP servers/ }));
  fireEvent.click(await screen.findByRole("button", { name: start }));
  await expect.poll(() => typeof held[command] === "function" && calls.some(([c]) => c === command)).toBe(true);
  for (const name of [start, ...others]) expect(disabled(name), name).toBe(true);
  await act(async () => held[command]());
  await expect.poll(() => disabled("Add server")).toBe(false);
});

it.each([
  { running: "a removal", command: "bots_mcp_remove", start: ["Remove", "Remove"] },
  { running: "a test", command: "bots_mcp_probe", start: ["Test connection: fs"] },
  { running: "a rule's save", command: "bots_mcp_set_rule", start: ["Save rule"] },
])("while $running runs in a server's dialog of the Tools tab, the test, removal and approval rule wait", async ({ command, start }) => {
  held[command] = () => {};
  render(<McpServersInline bot="ana" />);
  fireEvent.click(await screen.findByRole("button", { name: /fs/ }));
  fireEvent.click(await screen.findByRole("button", { name: /Tool approval/ }));
  fireEvent.change(screen.getByRole("combobox", { name: "Ask before running" }), { target: { value: "all" } });
  for (const name of start) fireEvent.click(screen.getByRole("button", { name }));
  await expect.poll(() => calls.some(([c]) => c === command)).toBe(true);
  const waiting = ["Test connection: fs", "Add server", /Tool approval/, command === "bots_mcp_remove" ? "Cancel" : "Remove"];
  for (const name of waiting) expect((screen.getByRole("button", { name, hidden: true }) as HTMLButtonElement).disabled, String(name)).toBe(true);
  expect(screen.getByRole("combobox", { name: "Ask before running" }).matches(":disabled")).toBe(true);
});

it.each([
  { type: "By URL", fill: { Name: "fs", "Server URL": "https://mcp.example.com/mcp" } },
  { type: "By command", fill: { Name: "fs", Executable: "npx", Arguments: "--stdio" } },
  { type: "Import JSON", fill: { Config: '{"mcpServers":{}}' } },
])("while the review of a server $type runs, the connection type and its fields wait", async ({ type, fill }) => {
  held.bots_mcp_review = () => {};
  render(<McpServersInline bot="ana" />);
  fireEvent.click(await screen.findByRole("button", { name: "Add server" }));
  fireEvent.click(screen.getByRole("radio", { name: type }));
  for (const [name, value] of Object.entries(fill)) fireEvent.change(screen.getByRole("textbox", { name }), { target: { value } });
  fireEvent.click(screen.getByRole("button", { name: "Review connection" }));
  await expect.poll(() => typeof held.bots_mcp_review === "function" && calls.some(([c]) => c === "bots_mcp_review")).toBe(true);
  const controls = [...screen.getAllByRole("radio"), ...Object.keys(fill).map((name) => screen.getByRole("textbox", { name }))];
  for (const control of controls) expect(control.matches(":disabled"), control.getAttribute("aria-label") ?? control.textContent ?? "").toBe(true);
  await act(async () => held.bots_mcp_review());
  expect(await screen.findByText("Replaces a server with this name.")).toBeTruthy();
});
