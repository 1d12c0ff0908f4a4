// The editable text of one tab: a code editor whose state survives switching tabs, with autosave.
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { bracketMatching, indentOnInput } from "@codemirror/language";
import { highlightSelectionMatches, search, searchKeymap } from "@codemirror/search";
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import { drawSelection, EditorView, highlightActiveLine, highlightActiveLineGutter, keymap, lineNumbers } from "@codemirror/view";
import { useEffect, useRef, useState } from "react";
import { uiCopy } from "../lib/ui-copy";
import { cancelAutosave, flushAutosave, saveAndReport, scheduleAutosave } from "./autosave";
import { documentId, liveTexts, savedStates } from "./document-registry";
import { editorAppearance } from "./editor-theme";
import { useEditorStore, type EditorTab } from "./editor-store";
import { languageOfPath, type Language } from "./language";
import { loadedMode, loadMode } from "./language-modes";

/** One compartment key for every editor: it holds the language mode once loaded. */
export const languageSlot = new Compartment();

/** The language mode of a path: loaded at once when cached, else later through `onLoaded`. */
export function useLanguageMode(path: string): { language: Language | null; mode: Extension | null; name: string } {
  const language = languageOfPath(path);
  const [mode, setMode] = useState<Extension | null>(() => (language ? (loadedMode(language) ?? null) : null));
  useEffect(() => {
    if (!language) return;
    let live = true;
    loadMode(language).then(
      (loaded) => {
        if (live) setMode(() => loaded);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [language]);
  return { language, mode, name: language && mode ? language : "plain" };
}

function editorExtensions(worktree: string, path: string, label: string, mode: Extension | null): Extension[] {
  return [
    lineNumbers(),
    highlightActiveLineGutter(),
    highlightActiveLine(),
    history(),
    drawSelection(),
    bracketMatching(),
    indentOnInput(),
    highlightSelectionMatches(),
    search({ top: true }),
    keymap.of([
      {
        key: "Mod-s",
        preventDefault: true,
        run: (view) => {
          cancelAutosave(worktree, path);
          void saveAndReport(worktree, path, view.state.doc.toString(), false);
          return true;
        },
      },
      ...defaultKeymap,
      ...historyKeymap,
      ...searchKeymap,
      indentWithTab,
    ]),
    EditorView.contentAttributes.of({ "aria-label": uiCopy.editor.editorLabel(label) }),
    EditorView.updateListener.of((update) => {
      if (!update.docChanged) return;
      useEditorStore.getState().markDirty(worktree, path);
      scheduleAutosave(worktree, path, () => update.view.state.doc.toString());
    }),
    EditorView.domEventHandlers({
      blur: () => {
        flushAutosave(worktree, path);
      },
    }),
    editorAppearance,
    languageSlot.of(mode ?? []),
  ];
}

export function CodeEditor({ worktree, tab }: { worktree: string; tab: EditorTab }) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const { mode, name } = useLanguageMode(tab.path);
  const modeRef = useRef(mode);
  modeRef.current = mode;
  const { path, revision } = tab;

  useEffect(() => {
    const id = documentId(worktree, path);
    const saved = savedStates.get(id);
    const current = useEditorStore.getState().files[worktree]?.find((t) => t.path === path);
    const state =
      saved && saved.revision === revision
        ? saved.state
        : EditorState.create({ doc: current?.text ?? "", extensions: editorExtensions(worktree, path, current?.name ?? path, modeRef.current) });
    const view = new EditorView({ state, parent: host.current! });
    viewRef.current = view;
    liveTexts.set(id, () => view.state.doc.toString());
    if (saved && saved.revision === revision) {
      requestAnimationFrame(() => {
        view.scrollDOM.scrollTop = saved.scrollTop;
        view.scrollDOM.scrollLeft = saved.scrollLeft;
      });
    }
    view.focus();
    return () => {
      flushAutosave(worktree, path);
      savedStates.set(id, { state: view.state, scrollTop: view.scrollDOM.scrollTop, scrollLeft: view.scrollDOM.scrollLeft, revision });
      liveTexts.delete(id);
      viewRef.current = null;
      view.destroy();
    };
  }, [worktree, path, revision]);

  useEffect(() => {
    if (mode && viewRef.current) viewRef.current.dispatch({ effects: languageSlot.reconfigure(mode) });
  }, [mode]);

  return <div ref={host} data-language={name} className="h-full min-h-0 overflow-hidden" />;
}
