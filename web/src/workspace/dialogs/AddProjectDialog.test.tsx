// @vitest-environment jsdom
// Browsing for a project: a refusal names the folder in the toast's title, with the back end's
// own sentence under it.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../../bindings/runtime";
import { useDialogStore } from "../../stores/dialog-store";
import AddProjectDialog from "./AddProjectDialog";

const toasts = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock("sonner", () => ({ toast: toasts }));
vi.mock("../../ipc/folder-chooser", () => ({ chooseFolder: async () => "/home/me/notes" }));

let refusal: { kind: string; message: string };
beforeEach(() => {
  toasts.error.mockClear();
  setInvoke(async (command) => {
    if (command === "add_repo") throw refusal;
    return [];
  });
  useDialogStore.getState().askAddProject(true);
});
afterEach(cleanup);

describe("browse project", () => {
  it.each([
    [{ kind: "notAGitRepo", message: "/home/me/notes is not inside a git repository" }, { description: "/home/me/notes is not inside a git repository" }],
    [{ kind: "bareRepo", message: "bare repositories are not supported" }, { description: "bare repositories are not supported" }],
  ])("a refusal %j shows one toast", async (answer, options) => {
    refusal = answer;
    render(<AddProjectDialog />);
    fireEvent.click(screen.getByRole("button", { name: /Browse project/ }));
    await waitFor(() => expect(toasts.error).toHaveBeenCalledTimes(1));
    expect(toasts.error).toHaveBeenCalledWith("/home/me/notes is not a git repository.", options);
  });
});
