// @vitest-environment jsdom
// The repository picker: a button with the choice that opens a search over the repositories.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { useState } from "react";
import { BotDialog } from "../shared/bot-dialogs";
import { matchRepositories, RepositoryPicker } from "./RepositoryPicker";

afterEach(cleanup);

const repositories = [
  { id: "1", label: "octo/vesk" },
  { id: "2", label: "octo/docs" },
  { id: "3", label: "acme/api" },
];

it.each([
  { query: "", want: ["octo/vesk", "octo/docs", "acme/api"] },
  { query: "OCTO docs", want: ["octo/docs"] },
  { query: "docs vesk", want: [] },
])("keeps the repositories containing every word of '$query'", ({ query, want }) => {
  expect(matchRepositories(repositories, query).map((r) => r.label)).toEqual(want);
});

it("shows the choice on its button and marks it in the list", () => {
  function Host() {
    const [value, setValue] = useState<string | null>(null);
    return <RepositoryPicker repositories={repositories} value={value} onChange={setValue} label="Repository" />;
  }
  render(<Host />);
  fireEvent.click(screen.getByRole("button", { name: "Repository: Choose a repository" }));
  fireEvent.change(screen.getByRole("textbox", { name: "Search repositories" }), { target: { value: "nothing" } });
  expect(screen.getByText("No matching repositories.")).toBeTruthy();
  fireEvent.change(screen.getByRole("textbox", { name: "Search repositories" }), { target: { value: "api" } });
  fireEvent.click(screen.getByRole("option", { name: "acme/api" }));
  const button = screen.getByRole("button", { name: "Repository: acme/api" });
  expect(document.activeElement).toBe(button);
  expect(screen.queryByRole("listbox")).toBeNull();
  fireEvent.click(button);
  expect(screen.getByRole("option", { name: /acme\/api/ }).textContent).toBe("acme/apiSelected");
});

it("Escape in its search closes the list and leaves the dialog and what was typed in it", () => {
  const onClose = vi.fn();
  render(
    <BotDialog title="Events" description="GitHub events" onClose={onClose}>
      <input aria-label="Relay URL" defaultValue="https://relay.example" />
      <RepositoryPicker repositories={repositories} value={null} onChange={() => {}} label="Repository" />
    </BotDialog>,
  );
  const button = screen.getByRole("button", { name: "Repository: Choose a repository" });
  fireEvent.click(button);
  const search = screen.getByRole("textbox", { name: "Search repositories" });
  fireEvent.change(search, { target: { value: "octo" } });
  fireEvent.keyDown(search, { key: "Escape" });
  expect(onClose).not.toHaveBeenCalled();
  expect(screen.queryByRole("listbox")).toBeNull();
  expect(document.activeElement).toBe(button);
  expect(screen.getByRole("textbox", { name: "Relay URL" })).toHaveProperty("value", "https://relay.example");
  // Outside the field Escape closes the dialog as before.
  fireEvent.keyDown(button, { key: "Escape" });
  expect(onClose).toHaveBeenCalledTimes(1);
});
