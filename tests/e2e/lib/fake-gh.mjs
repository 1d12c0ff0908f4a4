// The fake gh of testing/fake_gh, and a fake claude that drafts a title and a description, in a
// folder of their own for the program's PATH.
import { chmod, mkdir, readFile, rename, symlink, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";

export const FAKE_GH = resolve(import.meta.dirname, "../../../testing/fake_gh/gh");

/** Makes `<root>/bin` with gh and claude; the answer is the folder, the variables and the rules. */
export async function fakeGh(root) {
  const bin = join(root, "bin");
  const scenario = join(root, "scenario.json");
  const log = join(root, "gh.jsonl");
  await mkdir(bin);
  await symlink(FAKE_GH, join(bin, "gh"));
  await writeFile(join(bin, "claude"), "#!/bin/sh\ncat > /dev/null\nprintf 'Add the feature\\n\\nWhy it helps.\\n'\n");
  await chmod(join(bin, "claude"), 0o755);
  const gh = {
    bin,
    env: { PATH: `${bin}:${process.env.PATH}`, FAKE_GH_SCENARIO: scenario, FAKE_GH_LOG: log },
    /** The rules gh answers by from now on, written aside and renamed over, so that a gh starting meanwhile never reads half a file. */
    async answer(rules) {
      await writeFile(`${scenario}.new`, JSON.stringify({ rules }));
      await rename(`${scenario}.new`, scenario);
    },
    /** Every gh call so far: arguments, folder, prompt setting and input. */
    async calls() {
      const text = await readFile(log, "utf8").catch(() => "");
      return text.split("\n").filter(Boolean).map((line) => JSON.parse(line));
    },
  };
  await gh.answer([]);
  return gh;
}
