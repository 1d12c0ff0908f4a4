// The worktree's browser tabs in the front end: the context panel's Browser section.

/** Opens the side panel on its Browser section (the panel opens on its overview or on a section);
 * answers the panel. */
export async function openTabList(page) {
  const panel = page.getByRole("complementary", { name: "Side panel" });
  await panel.getByRole("button", { name: "Toggle context panel" }).click();
  const back = panel.getByRole("button", { name: "Back to context" });
  const section = panel.getByRole("button", { name: "Browser", exact: true });
  await back.or(section).first().waitFor();
  if (await back.isVisible()) await back.click();
  await section.click();
  return panel;
}
