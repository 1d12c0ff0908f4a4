// @vitest-environment jsdom
// The projects panel's empty state: it is for a workspace with nothing in it, not for one whose
// first project is still being cloned or imported on a host.
import * as Tooltip from "@radix-ui/react-tooltip";
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../bindings/runtime";
import { useRemoteTasksStore } from "../remote/remote-tasks-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { ProjectsPanel } from "./ProjectsPanel";

beforeEach(() => {
  setInvoke(async () => null);
  useWorkspaceStore.setState({ loaded: true, activeWorkspaceId: null, folders: [], repos: [], worktrees: {} });
  useRemoteTasksStore.setState({ tasks: [] });
});
afterEach(cleanup);

const renderPanel = () => render(<Tooltip.Provider><ProjectsPanel /></Tooltip.Provider>);

describe("the projects panel without projects", () => {
  it("says so while nothing is on its way", () => {
    renderPanel();
    expect(screen.getByText("No projects yet")).toBeTruthy();
  });

  it("lists a clone on its way instead", () => {
    useRemoteTasksStore.setState({
      tasks: [{ id: 1, request: { kind: "clone", hostId: "h1", url: "https://example.com/acme/web.git", scopeId: null }, status: "preparing", error: null }],
    });
    renderPanel();
    expect(screen.queryByText("No projects yet")).toBeNull();
    expect(screen.getByRole("list", { name: "Projects being prepared on SSH hosts" })).toBeTruthy();
  });
});
