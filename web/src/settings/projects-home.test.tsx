// @vitest-environment jsdom
// The worktrees folder's preview learns the home folder also when the home is a link, which the
// folder listing refuses to open.
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, it } from "vitest";
import { setInvoke } from "../bindings/runtime";
import type { AppConfig, ConfigSnapshot } from "../ipc/types";
import { useConfigStore } from "../stores/config-store";
import { ProjectsSection } from "./ProjectsSection";
import { createSaveQueue } from "./save-queue";

afterEach(cleanup);

it("previews ~ inside a home folder that is a link", async () => {
  const home = "/tmp/linked-home";
  // As the listing answers for such a home: the link itself is refused, any other folder names it.
  setInvoke(async (command, args) => {
    if (command !== "dialog_subfolders") return null;
    if (args.path === "~") throw { kind: "notADirectory", message: `${home} is a link. The chooser does not follow links; type the folder it points to.` };
    return { path: args.path, parent: null, home, folders: [] };
  });
  const config = { worktrees: { directory: "~" } } as unknown as AppConfig;
  const snapshot: ConfigSnapshot = { config, defaults: config, issues: [], path: "/h/config.json", fileExists: true, fileBroken: false };
  useConfigStore.setState({ snapshot });
  render(<ProjectsSection tab="worktrees" queue={createSaveQueue({ current: () => config, save: async () => snapshot })} disabled={false} />);
  await screen.findByText(`${home}/vesk-ide/my-feature`);
});
