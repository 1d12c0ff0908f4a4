// @vitest-environment jsdom
// The Connections section and the profile's account dialog over a scripted command transport: a
// Linear sign-in opened only at its own address and polled, the account removed with revocation,
// GitHub's connection code checked before it is sent, and a grant in one view re-listing the others.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { CatalogRequest, CatalogView } from "../bindings/commands";
import { setInvoke } from "../bindings/runtime";
import { BotAccountView } from "../bots/catalog/BotCatalogViews";
import { expectCharLimit } from "../lib/testing/char-limit";
import { ConnectionsSection } from "./ConnectionsSection";

let view: CatalogView;
let calls: [string, Record<string, unknown>][];
let answer: (request: CatalogRequest) => CatalogView;

const empty = (): CatalogView => ({ accounts: [], prompt: null, repositories: [], officialGithubReady: true, remoteRevoked: false, signInEndpoints: [{ provider: "linear", url: "https://mcp.linear.app/authorize" }, { provider: "sentry", url: "https://mcp.sentry.dev/oauth/authorize" }] });
const linear = { id: "acc-1", provider: "linear" as const, label: "Acme workspace", assigned: false, officialGithub: false, repository: null, grants: [], usedBy: ["Ana", "Bo"] };
const requests = () => calls.filter(([c]) => c === "bots_catalog").map(([, a]) => (a.request as CatalogRequest).action);
const opened = () => calls.filter(([c]) => c === "open_link").map(([, a]) => a.url);

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  calls = [];
  view = empty();
  answer = () => view;
  setInvoke(async (command, args) => {
    calls.push([command, args]);
    if (command === "bots_catalog") return (view = answer(args.request as CatalogRequest));
    return null;
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function openProvider(name: RegExp) {
  render(<ConnectionsSection />);
  const button = await screen.findByRole("button", { name });
  await vi.waitFor(() => expect(button).toHaveProperty("disabled", false));
  fireEvent.click(button);
  return screen.findByRole("dialog");
}

it("opens a Linear sign-in at its own address, polls it and removes the account with revocation", async () => {
  answer = (request) => {
    if (request.action === "start") return { ...view, prompt: { id: "f1", provider: "linear", url: "https://mcp.linear.app/authorize?state=s", needsConnectionCode: false, retryAfterSecs: 0 } };
    if (request.action === "poll") return { ...view, prompt: null, accounts: [linear] };
    if (request.action === "disconnect") return { ...empty(), remoteRevoked: true };
    return view;
  };
  await openProvider(/Linear/);
  fireEvent.click(await screen.findByRole("button", { name: "Connect account" }));
  await screen.findByText("Sign in with the provider in your browser, then return here.");
  expect(opened()).toEqual(["https://mcp.linear.app/authorize?state=s"]);

  await act(async () => vi.advanceTimersByTime(1000));
  await vi.waitFor(() => expect(requests()).toContain("poll"));
  await screen.findByText("Acme workspace");
  expect(requests()).toEqual(["list", "start", "poll"]);
  expect(screen.getByText(/Used by 2 bots · Ana, Bo/)).toBeTruthy();

  fireEvent.click(screen.getByRole("button", { name: "Remove account from Vesk" }));
  expect(screen.getByText("Removes the account and its grants for all bots in this Vesk profile. Vesk will also try to revoke the saved tokens at the provider.")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Remove account from Vesk" }));
  await screen.findByText("Account removed from Vesk.");
  expect(screen.getByText("The provider accepted token revocation.")).toBeTruthy();
  expect(requests().at(-1)).toBe("disconnect");
});

it("never opens a sign-in address on another path or port, and shows the problem instead of polling", async () => {
  answer = (request) => (request.action === "start" ? { ...view, prompt: { id: "f1", provider: "linear", url: "https://mcp.linear.app:8443/authorize", needsConnectionCode: false, retryAfterSecs: 0 } } : view);
  await openProvider(/Linear/);
  fireEvent.click(await screen.findByRole("button", { name: "Connect account" }));
  await screen.findByText("The browser sign-in address was blocked. Try connecting again.");
  await act(async () => vi.advanceTimersByTime(3000));
  expect(opened()).toEqual([]);
  expect(requests()).toEqual(["list", "start"]);
});

it("sends GitHub's connection code only when it is complete", async () => {
  answer = (request) => {
    if (request.action === "start") return { ...view, prompt: { id: "g1", provider: "github", url: "https://github.com/login/oauth/authorize?x=1", needsConnectionCode: true, retryAfterSecs: 5 } };
    return view;
  };
  await openProvider(/GitHub/);
  fireEvent.click(await screen.findByRole("button", { name: "Connect with GitHub" }));
  const code = await screen.findByRole("textbox", { name: "Connection code" });
  const verify = screen.getByRole("button", { name: "Verify code" });
  expectCharLimit(code as HTMLInputElement, 48);
  fireEvent.change(code, { target: { value: "a".repeat(42) } });
  expect(verify).toHaveProperty("disabled", true);
  fireEvent.change(code, { target: { value: "a".repeat(43) } });
  expect(verify).toHaveProperty("disabled", false);
  await act(async () => vi.advanceTimersByTime(10_000));
  expect(requests()).toEqual(["list", "start"]);
  fireEvent.click(verify);
  await vi.waitFor(() => expect(calls.at(-1)?.[1].request).toEqual({ action: "finishGitHub", flowId: "g1", code: "a".repeat(43) }));
});

it("lists the catalog again in the other open views after a grant in one bot's view", async () => {
  view = { ...empty(), accounts: [linear] };
  answer = (request) => (request.action === "assign" ? { ...view, accounts: [{ ...linear, assigned: true }] } : view);
  render(
    <>
      <ConnectionsSection />
      <BotAccountView bot="ana" provider="linear" onBusy={() => {}} onClose={() => {}} returnFocus={() => null} onBack={() => {}} onGitHubForm={() => {}} />
    </>,
  );
  fireEvent.click(await screen.findByRole("button", { name: "Grant to this bot" }));
  await screen.findByText("Available to this bot");
  const catalogCalls = () => calls.filter(([c]) => c === "bots_catalog").map(([, a]) => [a.botId, (a.request as CatalogRequest).action]);
  // Both profile views (the section and the bot view's own sign-in) list again; the granting one does not.
  await vi.waitFor(() => expect(catalogCalls().slice(-3)).toEqual([["ana", "assign"], [null, "list"], [null, "list"]]));
});

it("says where to go when GitHub's application settings cannot be opened after a removal", async () => {
  const github = { ...linear, id: "acc-2", provider: "github" as const, label: "octo", usedBy: [] };
  view = { ...empty(), accounts: [github] };
  answer = (request) => (request.action === "disconnect" ? empty() : view);
  setInvoke(async (command, args) => {
    calls.push([command, args]);
    if (command === "bots_catalog") return (view = answer(args.request as CatalogRequest));
    if (command === "open_link") throw { kind: "internal", message: "no browser" };
    return null;
  });
  await openProvider(/GitHub/);
  fireEvent.click(await screen.findByRole("button", { name: "Remove account from Vesk" }));
  fireEvent.click(screen.getByRole("button", { name: "Remove account from Vesk" }));
  fireEvent.click(await screen.findByRole("button", { name: "Open GitHub application settings" }));
  expect(await screen.findByText("Could not open GitHub. Go to Settings → Applications → Authorized GitHub Apps.")).toBeTruthy();
  expect(opened()).toEqual(["https://github.com/settings/applications"]);
});

it("shows each provider's icon before its name", async () => {
  render(<ConnectionsSection />);
  for (const [provider, name] of [["github", /GitHub/], ["linear", /Linear/], ["sentry", /Sentry/]] as const) {
    const button = await screen.findByRole("button", { name });
    const icon = button.querySelector(`[data-provider-icon=${provider}] svg`);
    expect(icon).not.toBeNull();
    expect(button.firstElementChild?.contains(icon)).toBe(true);
  }
});
