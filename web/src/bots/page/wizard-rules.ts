// The draft of a new bot, the checks each step of the creation wizard makes, and what is sent.
import type { NewBot } from "../shared/bots-api";
import { PROVIDERS } from "../shared/bots-copy";
import { charCount, hasHiddenNameCharacter, trimWhiteSpace } from "../../lib/characters";

export type Draft = { name: string; color: string; provider: string; model: string; instructions: string; team: string };
export const EMPTY_DRAFT: Draft = { name: "", color: "rose", provider: "claude", model: "", instructions: "", team: "" };

export const NAME_MAX = 40;
export const TEAM_MAX = 24;
export const MODEL_MAX = 256;
export const INSTRUCTIONS_MAX = 8000;

/**
 * Whether the back end takes `text` as an optional value of at most `most` characters (a team
 * label, a model, a title): trimmed of white space as it trims, and without a hidden character.
 */
export function valueOk(text: string, most: number): boolean {
  const trimmed = trimWhiteSpace(text);
  return charCount(trimmed) <= most && !hasHiddenNameCharacter(trimmed);
}

/**
 * Whether the back end takes `name` as a bot's name, by its own rules: a value of at most 40
 * characters with at least one ASCII letter or digit, after which the bot's folder is named
 * (letters of other scripts alone leave it no name). Creation and a rename both check it, so
 * neither the wizard's first step nor the details' Save lets a refused name through. A channel's
 * name follows the same rule, since its id is made the same way.
 */
export const botNameOk = (name: string) => valueOk(name, NAME_MAX) && /[A-Za-z0-9]/.test(name);

/**
 * Whether a typed name breaks the name rule itself, whose text then says why it is refused: not
 * for an empty field, nor for a name refused only for a hidden character, which that text does not
 * describe.
 */
export function breaksNameRule(name: string): boolean {
  return name !== "" && !botNameOk(name) && !hasHiddenNameCharacter(trimWhiteSpace(name));
}

export const nameStepOk = (draft: Draft) => botNameOk(newBotOf(draft).name) && valueOk(draft.team.trim(), TEAM_MAX);

export const engineStepOk = (draft: Draft) => PROVIDERS.some((p) => p.id === draft.provider) && valueOk(draft.model.trim(), MODEL_MAX);

export function instructionsStepOk(draft: Draft): boolean {
  const length = charCount(draft.instructions.trim());
  return length >= 1 && length <= INSTRUCTIONS_MAX;
}

/** Whether step `index` (0 to 3) lets the wizard go on. */
export function stepOk(index: number, draft: Draft): boolean {
  if (index === 0) return nameStepOk(draft);
  if (index === 1) return engineStepOk(draft);
  if (index === 2) return instructionsStepOk(draft);
  return nameStepOk(draft) && engineStepOk(draft) && instructionsStepOk(draft);
}

const orNull = (text: string) => (text.trim() === "" ? null : text.trim());

export function newBotOf(draft: Draft): NewBot {
  return {
    name: draft.name.trim(),
    color: draft.color,
    provider: draft.provider,
    model: orNull(draft.model),
    instructions: draft.instructions.trim(),
    team: orNull(draft.team),
  };
}
