// @vitest-environment jsdom
// The Tools tab's MCP servers over a scripted command transport.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { BotMcpServer } from "../../bindings/commands";
import { setInvoke } from "../../bindings/runtime";
import { McpServersInline, McpServersRow } from "./McpServersInline";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));

let servers: BotMcpServer[];
let calls: [string, Record<string, unknown>][];

beforeEach(() => {
  calls = [];
  servers = [{ name: "fs", kind: "command", target: "npx" }];
  setInvoke(async (command, args) => {
    calls.push([command, args]);
    if (command === "bots_mcp_servers") return servers;
    if (command === "bots_mcp_review")
      return { servers: [{ name: "fs", kind: "url", target: "https://mcp.example.com" }], replacing: ["fs"], digest: "d1" };
    if (command === "bots_mcp_add_reviewed") return (servers = [{ name: "fs", kind: "url", target: "https://mcp.example.com" }]);
    if (command === "bots_mcp_probe") return { status: "connected", tools: ["echo", "add"] };
    if (command === "bots_mcp_remove") return (servers = []);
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
