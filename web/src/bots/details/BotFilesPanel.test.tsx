// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { BotHomeFile } from "../../bindings/commands";
import { scriptedBackend, settle } from "../../changes/testing/backend";
import { BotFilesPanel, REPORT_SAVED_EVENT, reportTitle } from "./BotFilesPanel";
import { useBotFilesStore } from "./bot-files-store";

// The bots' folders as the back end keeps them: each document's text by bot and draft key; the
// revision of a text is the text itself, marked.
type Disk = Record<string, Record<string, string>>;
const revision = (text: string) => `rev:${text}`;
const keyOf = (file: BotHomeFile) =>
  file.kind === "topic" ? `topic:${file.name}` : file.kind === "report" ? `report:${file.name}:${file.version}` : file.kind;

let disk: Disk;
// Documents whose read fails, by bot and draft key, with the failure the back end answers.
let unreadable: Record<string, Record<string, unknown>>;
let backend: ReturnType<typeof scriptedBackend>;

function serve() {
  backend = scriptedBackend({
    bots_get: ({ id }) => (id === "ana" ? { id, name: "Ana", color: "teal" } : null),
    bots_home_list: ({ id }) => {
      const files = disk[id as string];
      if (!files) throw { kind: "notFound" };
      const topics = Object.keys(files)
        .filter((key) => key.startsWith("topic:"))
        .map((key) => ({ name: key.slice(6), title: files[key].split("\n")[0] }));
      const reports: Record<string, number[]> = {};
      for (const key of Object.keys(files).filter((k) => k.startsWith("report:"))) {
        const [, name, version] = key.split(":");
        (reports[name] ??= []).push(Number(version));
      }
      return { topics, reports: Object.entries(reports).map(([name, versions]) => ({ name, versions: versions.sort((a, b) => b - a) })) };
    },
    bots_home_read: ({ id, file }) => {
      const failure = unreadable[id as string]?.[keyOf(file as BotHomeFile)];
      if (failure) throw failure;
      const text = disk[id as string]?.[keyOf(file as BotHomeFile)];
      if (text === undefined) throw { kind: "notFound" };
      return { text, revision: revision(text) };
    },
    bots_home_save: ({ id, file, expected, text }) => {
      const files = disk[id as string];
      const key = keyOf(file as BotHomeFile);
      if (revision(files[key]) !== expected) throw { kind: "conflict" };
      if (key === "instructions" && (text as string).trim() === "") throw { kind: "invalidRequest" };
      files[key] = text as string;
      return { text, revision: revision(text as string) };
    },
  });
}

async function show(botId = "ana") {
  const view = render(<BotFilesPanel botId={botId} />);
  await act(settle);
  return view;
}

async function click(name: string | RegExp) {
  fireEvent.click(screen.getByRole("button", { name }));
  await act(settle);
}

const editor = (name: string) => screen.getByRole("textbox", { name }) as HTMLTextAreaElement;
const status = () => screen.getAllByRole("status").map((s) => s.textContent);

beforeEach(() => {
  useBotFilesStore.setState({ drafts: {}, lastOpened: {} });
  disk = {
    ana: {
      instructions: "Be kind.",
      memory: "- likes tea",
      "topic:trips": "Trips abroad\nLisbon",
      "report:release-checks:1": "# First",
      "report:release-checks:2": "# Second\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n[site](http://example.com) ~~old~~ ![chart](https://example.com/c.png)",
    },
    bo: { instructions: "Be brief.", memory: "" },
  };
  unreadable = {};
  serve();
});
afterEach(cleanup);

describe("the bot files panel", () => {
  it("lists the core documents, the topics and the reports", async () => {
    await show();
    expect(screen.getByRole("button", { name: /Instructions\s*How the bot works/ })).toBeTruthy();
    expect(screen.getByRole("button", { name: /Memory\s*What it remembers/ })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Trips abroad" })).toBeTruthy();
    expect(screen.getByRole("button", { name: /Release checks\s*Version 2/ })).toBeTruthy();
    expect(reportTitle("release-checks")).toBe("Release checks");
    // The card draws the bot's avatar in its colour, graphite while the bot is not known.
    const card = (name: string) => screen.getByText(name).parentElement!.parentElement!;
    expect(card("Ana").querySelector("path[fill]")?.getAttribute("fill")).toBe("#288c82");
    expect(card("Ana").querySelector(".lucide-bot")).toBeNull();

    await act(async () => {
      render(<BotFilesPanel botId="bo" />);
      await settle();
    });
    expect(card("Bot files").querySelector("path[fill]")?.getAttribute("fill")).toBe("#617083");
    expect(screen.getByText("No extra notes yet.")).toBeTruthy();
    expect(screen.getByText("Save a reply from chat to start.")).toBeTruthy();
  });

  it("says when the files cannot be read, and lists again when a report is saved", async () => {
    await show("gone");
    expect(screen.getByRole("alert").textContent).toBe("Could not read the bot’s files.");
    disk.gone = { "report:notes:1": "n" };
    await act(async () => {
      window.dispatchEvent(new CustomEvent(REPORT_SAVED_EVENT, { detail: "other" }));
      await settle();
    });
    expect(screen.queryByText("Notes")).toBeNull();
    await act(async () => {
      window.dispatchEvent(new CustomEvent(REPORT_SAVED_EVENT, { detail: "gone" }));
      await settle();
    });
    expect(screen.getByRole("button", { name: /Notes\s*Version 1/ })).toBeTruthy();
  });

  it("says a document cannot be read, with the reason when the home gives one", async () => {
    unreadable.ana = {
      "topic:trips": { kind: "other", message: "The document or a folder on its way is a link, which Vesk does not follow." },
      memory: { kind: "notFound" },
    };
    await show();
    await click("Trips abroad");
    expect(screen.getByRole("alert").textContent).toBe("Could not read this document.The document or a folder on its way is a link, which Vesk does not follow.Reload");
    await click("Back to bot files");
    await click(/Memory/);
    expect(screen.getByRole("alert").textContent).toBe("Could not read this document.Reload");
  });

  it("saves a topic by its revision and goes back to its row", async () => {
    await show();
    await click("Trips abroad");
    expect(screen.getByText("trips.md")).toBeTruthy();
    fireEvent.change(editor("Trips abroad"), { target: { value: "Trips abroad\nPorto" } });
    expect(status()).toContain("Unsaved draft");
    fireEvent.keyDown(editor("Trips abroad"), { key: "s", ctrlKey: true });
    await act(settle);
    expect(backend.calls.find((c) => c.cmd === "bots_home_save")?.args).toEqual({
      id: "ana",
      file: { kind: "topic", name: "trips" },
      expected: revision("Trips abroad\nLisbon"),
      text: "Trips abroad\nPorto",
    });
    expect(disk.ana["topic:trips"]).toBe("Trips abroad\nPorto");
    expect(status()).toContain("Saved to this bot");
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);

    await click("Back to bot files");
    expect(document.activeElement?.textContent).toBe("Trips abroad");
  });

  it("keeps the draft on an outside write's conflict and shows the latest disk copy", async () => {
    await show();
    await click(/Memory/);
    fireEvent.change(editor("Memory"), { target: { value: "- likes coffee" } });
    disk.ana.memory = "- likes water";
    await click("Save");
    expect(screen.getByRole("alert").textContent).toContain("This file changed on disk. Your draft is still here.");
    expect(editor("Memory").value).toBe("- likes coffee");

    await click("Show latest disk copy");
    const latest = screen.getByRole("region", { name: "Latest disk copy" });
    expect(latest.textContent).toContain("- likes water");
    expect(editor("Memory").value).toBe("- likes coffee");
    await click("Discard draft and use disk copy");
    expect(editor("Memory").value).toBe("- likes water");
    expect(status()).toContain("Saved to this bot");
    expect(useBotFilesStore.getState().drafts).toEqual({});
  });

  it("keeps an unsaved draft while another bot is shown", async () => {
    const first = await show("ana");
    await click(/Memory/);
    fireEvent.change(editor("Memory"), { target: { value: "- likes cake" } });
    first.unmount();
    const other = await show("bo");
    expect(screen.getByRole("button", { name: /Memory/ })).toBeTruthy();
    other.unmount();
    const reads = backend.names("bots_home_read").length;
    await show("ana");
    expect(editor("Memory").value).toBe("- likes cake");
    expect(status()).toContain("Unsaved draft");
    expect(backend.names("bots_home_read").length).toBe(reads);
  });

  it("shows a two-version report read-only, newest first", async () => {
    await show();
    await click(/Release checks/);
    expect(screen.getByText("Published · Read-only")).toBeTruthy();
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(screen.queryByRole("button", { name: "Save" })).toBeNull();
    // The compact bot style: GitHub-flavoured, headings as bold lines, no link or image the page
    // could load.
    expect(screen.getByText("Second").tagName).toBe("P");
    expect(screen.getByRole("table")).toBeTruthy();
    expect(screen.getByText("old").tagName).toBe("DEL");
    expect(screen.getByText("site").closest("[href]")).toBeNull();
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getByText("chart")).toBeTruthy();
    const versions = screen.getByRole("combobox", { name: "Report version" }) as HTMLSelectElement;
    expect(Array.from(versions.options).map((o) => o.textContent)).toEqual(["Version 2", "Version 1"]);
    fireEvent.change(versions, { target: { value: "1" } });
    await act(settle);
    expect(screen.getByText("First")).toBeTruthy();
    await click("Back to bot files");
    expect(document.activeElement?.textContent).toBe("Release checksVersion 2");
  });

  it("names the refusals of a save", async () => {
    await show();
    await click(/Instructions/);
    fireEvent.change(editor("Instructions"), { target: { value: "   " } });
    await click("Save");
    expect(screen.getByRole("alert").textContent).toContain("Instructions need 1–8,000 characters.");
  });

  it("previews an empty document as such", async () => {
    await show("bo");
    await click(/Memory/);
    await click("Preview");
    expect(screen.getByText("This document is empty.")).toBeTruthy();
    await click("Edit");
    expect(editor("Memory").value).toBe("");
  });
});
