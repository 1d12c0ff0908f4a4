// The folder chooser: the window layer's own, or, where the program has no window, the one the
// page draws (the window layer answers {"chooser": "page"} then).
import { invoke } from "./bridge";

type PageChooser = () => Promise<string | null>;

let pageChooser: PageChooser | null = null;

const NO_PAGE_CHOOSER = "This page cannot show its folder chooser. Reload the page and try again.";
const NO_FOLDER = "The folder chooser closed without giving a folder.";

/** Sets the chooser the page draws; null when it is no longer mounted. */
export function providePageChooser(chooser: PageChooser | null): void {
  pageChooser = chooser;
}

function drawnByThePage(answer: unknown): boolean {
  return typeof answer === "object" && answer !== null && (answer as { chooser?: unknown }).chooser === "page";
}

/**
 * Asks the user for one directory; null when the user dismissed the chooser. Any other answer
 * without a folder is thrown as an error saying so, so that no chooser closes silently.
 */
export async function chooseFolder(title: string): Promise<string | null> {
  // The title says what the folder is for; the window's chooser opens on the home folder.
  const answer = await invoke<unknown>("plugin:dialog|open", { options: { directory: true, multiple: false, title } });
  if (answer === null) return null;
  if (typeof answer === "string") return answer;
  if (Array.isArray(answer) && typeof answer[0] === "string") return answer[0];
  if (drawnByThePage(answer)) {
    if (!pageChooser) throw new Error(NO_PAGE_CHOOSER);
    return pageChooser();
  }
  throw new Error(NO_FOLDER);
}
