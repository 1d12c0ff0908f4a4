// Shell lines of an agent in a Vesk terminal: its tool calls as its harness sends them to the
// terminal's hook hub, each answer written whole to a file once it has come.

/** The line of one call of `tool` with `args`, by the agent `agent`; the answer goes to `file`. */
export function agentToolCall(tool, args, file, agent = "claude") {
  const body = `{"sessionId":"'"$VESK_SESSION_ID"'","agent":"${agent}","tool":"${tool}","arguments":${JSON.stringify(args)}}`;
  return (
    `curl -sS -H "X-Vesk-Token: $VESK_HOOK_TOKEN" -H "Content-Type: application/json" --data '${body}' ` +
    `"http://127.0.0.1:$VESK_HOOK_PORT/agent-tool" > ${file}.part 2>&1; mv ${file}.part ${file}\n`
  );
}

/** The line that waits until `file` exists. */
export const awaitFile = (file) => `while [ ! -f ${file} ]; do sleep 0.1; done\n`;
