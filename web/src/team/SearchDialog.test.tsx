// @vitest-environment jsdom
// The team map's "Find a node" dialog starts every opening with an empty query.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { SearchDialog, type SearchEntry } from "./SearchDialog";

afterEach(cleanup);

const entries = [{ key: "m1", name: "Shell", kind: "Shell", detail: "", icon: null }] as unknown as SearchEntry[];

it("clears what was typed when the dialog is opened again", () => {
  const view = (open: boolean) => <SearchDialog entries={entries} open={open} onOpenChange={() => {}} onPick={() => {}} />;
  const { rerender } = render(view(true));
  fireEvent.change(screen.getByRole("textbox", { name: "Search team nodes" }), { target: { value: "zz" } });
  expect(screen.getByText("No matching nodes.")).toBeTruthy();
  rerender(view(false));
  rerender(view(true));
  expect((screen.getByRole("textbox", { name: "Search team nodes" }) as HTMLInputElement).value).toBe("");
  expect(screen.getByRole("option")).toBeTruthy();
});
