// The checks of the skill form that keeps recorded steps: the first failing one is the problem.
import { browserCopy } from "./browser-copy";

const r = browserCopy.recording;
const NAME = /^[a-z0-9-]{1,64}$/;
const MAX_DESCRIPTION = 1024;
const MAX_STEPS_BYTES = 65536;

export function skillFormProblem(name: string, description: string, steps: string): string | null {
  if (!NAME.test(name)) return r.badName;
  const length = [...description.trim()].length;
  if (length < 1 || length > MAX_DESCRIPTION) return r.badDescription;
  if (steps.trim() === "" || new TextEncoder().encode(steps).length > MAX_STEPS_BYTES) return r.badSteps;
  return null;
}
