// @vitest-environment jsdom
// The repository picker: a button with the choice that opens a search over the repositories.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { useState } from "react";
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
