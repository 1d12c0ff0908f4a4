// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useBrowserStore } from "../browser/browser-store";
import { useDialogStore } from "../stores/dialog-store";
import { useRightPanelStore } from "../stores/right-panel-store";
import { useEditorStore, type EditorTab } from "./editor-store";
import { EditorTabs } from "./FileTabs";

const W = "/repo";

const tab = (path: string, extra: Partial<EditorTab> = {}): EditorTab => ({
  path,
  preview: false,
  view: "edit",
  originalPath: null,
  diffSource: { kind: "head" },
  changeSection: null,
  commit: null,
  name: path,
  status: "ready",
  imageUrl: null,
  text: "",
  hash: "h",
  dirty: false,
  saving: false,
  conflict: false,
  revision: 1,
  error: null,
  errorKind: null,
  ...extra,
});

beforeEach(() => {
  useEditorStore.setState({ files: { [W]: [tab("a.ts"), tab("b.ts", { dirty: true }), tab("c.ts", { preview: true })] }, activeFile: { [W]: "a.ts" } });
  useDialogStore.setState({ closeFileTarget: null });
});
afterEach(cleanup);

describe("file tabs", () => {
  it("names preview and dirty tabs for screen readers", () => {
    render(<EditorTabs worktreePath={W} />);
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["a.ts", "b.ts unsaved changes", "c.ts preview"]);
  });

  it("closes a clean tab at once and asks before closing a dirty one", () => {
    render(<EditorTabs worktreePath={W} />);
    fireEvent.click(screen.getByTitle("Close b.ts"));
    expect(useDialogStore.getState().closeFileTarget).toEqual({ worktreePath: W, path: "b.ts" });
    fireEvent.keyDown(screen.getByRole("tab", { name: /a\.ts/ }), { key: "Delete" });
    expect(useEditorStore.getState().files[W].map((t) => t.path)).toEqual(["b.ts", "c.ts"]);
  });

  it("a click on a tab brings the editor forward over the browser view and an expanded section", () => {
    useBrowserStore.setState({ open: true });
    useRightPanelStore.getState().expandSection("changes");
    render(<EditorTabs worktreePath={W} />);
    fireEvent.click(screen.getByRole("tab", { name: /b\.ts/ }));
    expect(useEditorStore.getState().activeFile[W]).toBe("b.ts");
    expect(useBrowserStore.getState().open).toBe(false);
    expect(useRightPanelStore.getState().expandedSection).toBeNull();
  });

  it("moves between tabs with the arrow keys, wrapping around", () => {
    render(<EditorTabs worktreePath={W} />);
    act(() => void fireEvent.keyDown(screen.getByRole("tab", { name: /a\.ts/ }), { key: "ArrowLeft" }));
    expect(useEditorStore.getState().activeFile[W]).toBe("c.ts");
    act(() => void fireEvent.keyDown(screen.getByRole("tab", { name: /c\.ts/ }), { key: "ArrowRight" }));
    expect(useEditorStore.getState().activeFile[W]).toBe("a.ts");
  });

  it("a double click pins a preview", () => {
    render(<EditorTabs worktreePath={W} />);
    fireEvent.doubleClick(screen.getByRole("tab", { name: /c\.ts/ }));
    expect(useEditorStore.getState().files[W][2].preview).toBe(false);
  });
});
