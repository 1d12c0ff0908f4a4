// Which automatic camera move follows a change of the open terminal cards.

export type CameraMove = { kind: "stay" } | { kind: "centre"; key: string } | { kind: "fitAll" } | { kind: "reveal"; key: string };

export type OpenCardsChange = {
  before: readonly string[];
  after: readonly string[];
  /** The first automatic fit has happened. */
  fitted: boolean;
  /** Cards opened with the wish that the camera stays. */
  keepCamera: readonly string[];
  /** The card in focus mode before the change, if any. */
  wasFocused: string | null;
  /** Saved cards are being reopened, or the last of them just was. */
  reopening: boolean;
};

/**
 * The newly opened cards (or, when only the order changed, the last one) get the camera's
 * attention: one is centred, several or a closed card fit everything. A card opened with the wish
 * that the camera stays is only brought into view, so that it never opens where it cannot be used.
 */
export function cameraMoveFor(change: OpenCardsChange): CameraMove {
  const { before, after } = change;
  if (change.reopening) return { kind: "stay" };
  let opened = after.filter((id) => !before.includes(id));
  const closed = before.filter((id) => !after.includes(id));
  if (opened.length === 0 && closed.length === 0 && after.some((id, i) => before[i] !== id)) opened = [after[after.length - 1]];
  const kept = change.fitted ? opened.filter((id) => change.keepCamera.includes(id)) : [];
  opened = opened.filter((id) => !kept.includes(id));
  if (opened.length === 0 && closed.length === 0) return kept.length > 0 ? { kind: "reveal", key: kept[kept.length - 1] } : { kind: "stay" };
  if (change.wasFocused !== null && closed.includes(change.wasFocused)) return { kind: "stay" };
  return opened.length === 1 ? { kind: "centre", key: opened[0] } : { kind: "fitAll" };
}
