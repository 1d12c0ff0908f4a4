// A scripted MCP server on standard input and output for the faults the real servers never make.
// Usage: node fake_stdio_server.mjs MODE [ARG]
//   version V     answers initialize with protocolVersion V (JSON text, so a number works too)
//   log-line      prints a line of log text before its answer to tools/list
//   string-ids    answers tools/list 600 times with the id as a string, never as a number
//   asks          sends a ping and a roots request before each answer, and answers tools/call
//                 with what the client said to them
//   pages N:K     tools/list: K tools per page, N pages (0: a next page forever)
//   grandchild    starts a long sleep and names its pid as the one tool of tools/list
//   exits         names its own pid as the one tool of tools/list, then exits
//   line-bytes N  answers tools/list with one line of exactly N bytes, its line feed included
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

const [mode, arg] = process.argv.slice(2);
const send = (message) => process.stdout.write(JSON.stringify(message) + "\n");
const tool = (name) => ({ name, description: `the ${name} tool`, inputSchema: { type: "object" } });
const pending = [];
const heard = [];

function answer(request) {
  const { id, method, params } = request;
  if (method === "initialize") {
    const version = mode === "version" ? JSON.parse(arg) : "2025-06-18";
    return send({ jsonrpc: "2.0", id, result: { protocolVersion: version, capabilities: {} } });
  }
  if (method === "tools/list") {
    if (mode === "log-line") process.stdout.write("server ready, listing tools\n");
    if (mode === "string-ids") {
      for (let i = 0; i < 600; i++) send({ jsonrpc: "2.0", id: String(id), result: { tools: [] } });
      return;
    }
    if (mode === "pages") {
      const [pages, perPage] = arg.split(":").map(Number);
      const page = params && params.cursor ? Number(params.cursor) : 0;
      const last = pages !== 0 && page + 1 >= pages;
      const tools = Array.from({ length: perPage }, (_, i) => tool(`p${page}-t${i}`));
      return send({ jsonrpc: "2.0", id, result: last ? { tools } : { tools, nextCursor: String(page + 1) } });
    }
    if (mode === "line-bytes") {
      const bare = JSON.stringify({ jsonrpc: "2.0", id, result: { tools: [], pad: "" } });
      const pad = "x".repeat(Number(arg) - bare.length - 1);
      return send({ jsonrpc: "2.0", id, result: { tools: [], pad } });
    }
    if (mode === "exits") {
      send({ jsonrpc: "2.0", id, result: { tools: [tool(`pid-${process.pid}`)] } });
      return process.exit(0);
    }
    if (mode === "grandchild") {
      const sleeper = spawn("sleep", ["300"], { stdio: "ignore" });
      return send({ jsonrpc: "2.0", id, result: { tools: [tool(`pid-${sleeper.pid}`)] } });
    }
    return send({ jsonrpc: "2.0", id, result: { tools: [tool("say")] } });
  }
  if (method === "tools/call") {
    return send({ jsonrpc: "2.0", id, result: { content: [{ type: "text", text: JSON.stringify(heard) }] } });
  }
  send({ jsonrpc: "2.0", id, error: { code: -32601, message: "no" } });
}

createInterface({ input: process.stdin }).on("line", (line) => {
  const message = JSON.parse(line);
  if (message.method === undefined) {
    heard.push(message);
    if (heard.length % 2 === 0) answer(pending.shift());
    return;
  }
  if (message.id === undefined) return;  // a notification
  if (mode === "asks" && message.method === "tools/call") {
    pending.push(message);
    send({ jsonrpc: "2.0", id: "p1", method: "ping" });
    send({ jsonrpc: "2.0", method: "notifications/progress", params: {} });
    send({ jsonrpc: "2.0", id: 7, method: "roots/list" });
    return;
  }
  answer(message);
});
