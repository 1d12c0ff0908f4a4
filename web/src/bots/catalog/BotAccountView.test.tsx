// @vitest-environment jsdom
// A provider's account as a bot sees it: its mark and name head the dialog and take the focus, and a
// profile whose accounts cannot be read says so with a retry; the profile's account dialog is headed
// by the provider's mark and name too.
import { cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { setInvoke } from "../../bindings/runtime";
import { BotAccountView, ProfileAccountDialog, type Catalog } from "./BotCatalogViews";

afterEach(cleanup);

const empty = { accounts: [], prompt: null, repositories: [], officialGithubReady: true, remoteRevoked: false, signInEndpoints: [] };

it("opens on the provider's heading with its mark, and shows the profile's load error", async () => {
  setInvoke(async (command, args) => {
    if (command !== "bots_catalog") return null;
    if (args.botId === null) throw { kind: "internal", message: "store locked" };
    return empty;
  });
  render(<BotAccountView bot="ana" provider="linear" onBusy={() => {}} onClose={() => {}} returnFocus={() => null} onBack={() => {}} onGitHubForm={() => {}} />);
  const dialog = await screen.findByRole("dialog", { name: "Linear" });
  const heading = within(dialog).getByRole("heading", { name: "Linear" });
  await vi.waitFor(() => expect(document.activeElement).toBe(heading));
  expect(heading.querySelector("svg[data-provider-mark=linear]")).not.toBeNull();
  expect((await within(dialog).findByRole("alert")).textContent).toContain("Could not read account connections.");
  expect(within(dialog).getByRole("button", { name: "Retry loading accounts" })).toBeTruthy();
});

it("heads the profile's account dialog with the provider's mark and name", async () => {
  setInvoke(async () => empty);
  const catalog: Catalog = { view: empty as never, busy: false, problem: null, initialError: null, run: async () => null, reopen() {}, clearProblem() {}, reload() {} };
  render(<ProfileAccountDialog catalog={catalog} provider="sentry" onClose={() => {}} returnFocus={() => null} />);
  const dialog = await screen.findByRole("dialog", { name: "Sentry" });
  expect(within(dialog).getByRole("heading", { name: "Sentry" }).querySelector("svg[data-provider-mark=sentry]")).not.toBeNull();
});
