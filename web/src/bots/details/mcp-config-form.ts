// The configuration text that the add-server dialog sends for review, built from its form: an
// imported JSON text as it is, or one server by URL or by command. None while the form is not
// valid, which keeps "Review connection" disabled.

export type McpConnectionType = "url" | "command" | "json";

export type McpServerForm = {
  type: McpConnectionType;
  name: string;
  url: string;
  executable: string;
  arguments: string;
  config: string;
};

const NAME = /^[a-z0-9-]{1,40}$/;

/** The address as the configuration holds it; none unless it is plain http(s) without credentials or fragment. */
export function normalisedServerUrl(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return null;
  // An empty fragment ("…/mcp#") has no `hash` but is still a fragment of the address.
  if (url.username !== "" || url.password !== "" || url.href.includes("#")) return null;
  return url.href;
}

/** The non-empty lines of the arguments field, untrimmed. */
export function argumentLines(text: string): string[] {
  return text.split(/\r?\n/).filter((line) => line !== "");
}

export function mcpConfigOf(form: McpServerForm): string | null {
  if (form.type === "json") {
    const text = form.config.trim();
    return text === "" ? null : text;
  }
  const name = form.name.trim();
  if (!NAME.test(name)) return null;
  if (form.type === "url") {
    const url = normalisedServerUrl(form.url);
    if (url === null) return null;
    return JSON.stringify({ mcpServers: { [name]: { type: "http", url } } });
  }
  const command = form.executable.trim();
  if (command === "") return null;
  return JSON.stringify({ mcpServers: { [name]: { type: "stdio", command, args: argumentLines(form.arguments) } } });
}
