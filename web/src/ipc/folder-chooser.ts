// The system folder chooser of the window layer.
import { invoke } from "./bridge";

/** Asks the user for one directory; null when the chooser was dismissed. */
export async function chooseFolder(): Promise<string | null> {
  const answer = await invoke<unknown>("plugin:dialog|open", { options: { directory: true, multiple: false } });
  if (typeof answer === "string") return answer;
  if (Array.isArray(answer) && typeof answer[0] === "string") return answer[0];
  return null;
}
