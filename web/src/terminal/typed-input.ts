// What of an emulator's input data reaches the session. While a saved screen replays (the
// snapshot, or a screen sent after a reset), the emulator answers the queries recorded in it
// (cursor position, device attributes, modes, colours); those answers are old and must not reach
// the program. A key's data comes right after its key event, so keys still go through.
import type { IDisposable, Terminal } from "@xterm/xterm";

export function passTypedInput(
  terminal: Pick<Terminal, "onKey" | "onData">,
  isReplaying: () => boolean,
  send: (text: string) => void,
): IDisposable {
  let keyed: string | null = null;
  const key = terminal.onKey(({ key }) => void (keyed = key));
  const data = terminal.onData((text) => {
    const fromKey = keyed === text;
    keyed = null;
    if (isReplaying() && !fromKey) return;
    send(text);
  });
  return {
    dispose() {
      key.dispose();
      data.dispose();
    },
  };
}
