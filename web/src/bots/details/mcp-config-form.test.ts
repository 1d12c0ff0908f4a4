import { describe, expect, it } from "vitest";
import { mcpConfigOf, type McpServerForm } from "./mcp-config-form";

const form = (extra: Partial<McpServerForm>): McpServerForm => ({
  type: "url",
  name: "docs",
  url: "",
  executable: "",
  arguments: "",
  config: "",
  ...extra,
});

describe("mcpConfigOf", () => {
  it.each<[string, Partial<McpServerForm>, string | null]>([
    ["url", { url: " https://mcp.example.com/mcp " }, '{"mcpServers":{"docs":{"type":"http","url":"https://mcp.example.com/mcp"}}}'],
    ["url with credentials", { url: "https://u:p@mcp.example.com/mcp" }, null],
    ["url with fragment", { url: "https://mcp.example.com/mcp#x" }, null],
    ["url with an empty fragment", { url: "https://mcp.example.com/mcp#" }, null],
    ["other scheme", { url: "ftp://mcp.example.com" }, null],
    ["not a url", { url: "mcp.example.com" }, null],
    ["bad name", { name: "Docs", url: "https://mcp.example.com" }, null],
    ["41 characters", { name: "a".repeat(41), url: "https://mcp.example.com" }, null],
    [
      "command",
      { type: "command", name: " fs ", executable: " npx ", arguments: "-y\r\n\n @scope/server \n" },
      '{"mcpServers":{"fs":{"type":"stdio","command":"npx","args":["-y"," @scope/server "]}}}',
    ],
    ["blank command", { type: "command", executable: "  " }, null],
    ["json", { type: "json", name: "", config: ' {"mcpServers":{}} ' }, '{"mcpServers":{}}'],
    ["empty json", { type: "json", config: "  " }, null],
  ])("%s", (_label, extra, expected) => {
    expect(mcpConfigOf(form(extra))).toBe(expected);
  });
});
