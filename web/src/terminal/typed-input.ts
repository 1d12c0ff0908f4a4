// What of an emulator's input data reaches the session. While a saved screen replays (the
// snapshot, or a screen sent after a reset), the emulator answers the queries recorded in it
// (cursor position, device attributes, modes, colours); those answers are old and must not reach
// the program. What the person made (keys, pastes, composed text, mouse reports) always goes
// through: the emulator flags such data as user input just before it hands it out.
import type { IDisposable, Terminal } from "@xterm/xterm";

type Listen = (listener: () => void) => IDisposable;
// The emulator's core service fires onUserInput right before onData for data the person made;
// the public API has no such flag.
type WithCore = { _core?: { coreService?: { onUserInput?: Listen } } };

export function passTypedInput(
  terminal: Pick<Terminal, "onKey" | "onData">,
  isReplaying: () => boolean,
  send: (text: string) => void,
): IDisposable {
  let madeByPerson = false;
  const mark = () => void (madeByPerson = true);
  const core = (terminal as WithCore)._core?.coreService;
  // Without the core's flag only keys are told apart.
  const user = core?.onUserInput ? core.onUserInput(mark) : terminal.onKey(mark);
  const data = terminal.onData((text) => {
    const made = madeByPerson;
    madeByPerson = false;
    if (isReplaying() && !made) return;
    send(text);
  });
  return {
    dispose() {
      user.dispose();
      data.dispose();
    },
  };
}
