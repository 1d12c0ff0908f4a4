// The field team notes are written in: a visual editor with a formatting toolbar, and a plain
// Markdown mode for text the visual editor would change. The value is always Markdown.
import type { Editor } from "@tiptap/core";
import { EditorContent, useEditor, useEditorState } from "@tiptap/react";
import { Bold, Code, Heading2, Italic, Link, List, ListOrdered, ListTodo, Quote, Redo2, Undo2, type LucideIcon } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { buttonClass, inputClass } from "../workspace/dialogs/dialog-frame";
import { keepsMarkdown, noteExtensions } from "./note-editor-extensions";
import { canApplyLink } from "./note-markdown";
import { teamCopy } from "./team-copy";
import "./TeamNoteRichField.css";

const f = teamCopy.notes.field;

export type NoteFieldProps = {
  label: string;
  value: string;
  onChange: (value: string) => void;
  onSave?: () => void;
  readOnly?: boolean;
  autoFocus?: boolean;
};

const toolClass =
  "inline-flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground aria-pressed:bg-accent aria-pressed:text-foreground disabled:pointer-events-none disabled:opacity-50";
const areaClass =
  "min-h-32 w-full rounded-md border border-input bg-transparent p-2 text-ui outline-none focus-visible:ring-1 focus-visible:ring-ring";

// A press on a toolbar button keeps the focus (and so the selection) where it was.
const keepFocus = (event: { preventDefault: () => void }) => event.preventDefault();

export default function TeamNoteRichField(props: NoteFieldProps) {
  const { label, value, onChange, onSave, readOnly = false, autoFocus = false } = props;
  const [mode, setMode] = useState<"visual" | "source">("visual");
  const [lost, setLost] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const sourceRef = useRef<HTMLTextAreaElement>(null);

  // Escape stays inside the field. Dialogs listen in the capture phase on the document, so the key
  // is stopped on its way down at the window, before any of them sees it.
  useEffect(() => {
    const stop = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Escape" && event.target instanceof Node && rootRef.current?.contains(event.target)) event.stopPropagation();
    };
    window.addEventListener("keydown", stop, true);
    return () => window.removeEventListener("keydown", stop, true);
  }, []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      onSave?.();
    }
  };

  const toSource = (becauseOfLoss: boolean) => {
    setLost(becauseOfLoss);
    setMode("source");
    if (!becauseOfLoss) requestAnimationFrame(() => sourceRef.current?.focus());
  };
  const toVisual = () => {
    setLost(false);
    setMode("visual");
  };

  const modeSwitch = (
    <button
      type="button"
      aria-pressed={mode === "source"}
      disabled={readOnly}
      onMouseDown={keepFocus}
      onClick={() => (mode === "visual" ? toSource(false) : toVisual())}
      className="ml-auto h-7 rounded-md px-2 text-meta text-muted-foreground hover:bg-accent hover:text-foreground aria-pressed:bg-accent aria-pressed:text-foreground disabled:pointer-events-none disabled:opacity-50"
    >
      {mode === "visual" ? f.markdown : f.visual}
    </button>
  );

  return (
    <div ref={rootRef} className="team-note-field flex flex-col gap-1" onKeyDown={onKeyDown}>
      {mode === "visual" ? (
        <VisualMode {...props} modeSwitch={modeSwitch} onLoss={() => toSource(true)} />
      ) : (
        <>
          <div role="toolbar" aria-label={f.toolbar} className="flex items-center gap-0.5">
            {modeSwitch}
          </div>
          {lost && (
            <p role="status" className="text-meta text-attention">
              {f.lossNotice}
            </p>
          )}
          <textarea
            ref={sourceRef}
            aria-label={label}
            value={value}
            readOnly={readOnly}
            autoFocus={autoFocus}
            placeholder={teamCopy.notes.textPlaceholder}
            onChange={(event) => onChange(event.target.value)}
            className={`${areaClass} resize-y font-mono`}
          />
        </>
      )}
    </div>
  );
}

type VisualProps = NoteFieldProps & { modeSwitch: ReactNode; onLoss: () => void };

function VisualMode({ label, value, onChange, readOnly = false, autoFocus = false, modeSwitch, onLoss }: VisualProps) {
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const [initial] = useState(value);
  const [ready, setReady] = useState(false);
  const [linkOpen, setLinkOpen] = useState(false);
  const [address, setAddress] = useState("");

  // Options kept from the first render, so later renders find them unchanged and leave the editor be.
  const [setup] = useState(() => ({
    extensions: noteExtensions(teamCopy.notes.textPlaceholder),
    editorProps: {
      attributes: { role: "textbox", "aria-multiline": "true", "aria-label": label, class: `${areaClass} note-prose` },
    },
  }));
  const editor = useEditor(
    {
      ...setup,
      content: initial,
      contentType: "markdown",
      editable: !readOnly,
      autofocus: autoFocus ? "end" : false,
      immediatelyRender: true,
      shouldRerenderOnTransaction: false,
      onUpdate: ({ editor }) => onChangeRef.current(editor.getMarkdown()),
    },
    [],
  );

  // The value must come back unchanged from the editor, or the field falls back to plain Markdown
  // before anything is shown or emitted.
  useLayoutEffect(() => {
    if (!keepsMarkdown(editor, initial)) onLoss();
    // Once per editor: every entry into visual mode is a new mount with a new editor.
  }, [editor]);

  // Ready once the editor has finished setting up its view (just after the first paint).
  useEffect(() => {
    if (editor.isInitialized) return setReady(true);
    const onCreate = () => setReady(true);
    editor.on("create", onCreate);
    return () => void editor.off("create", onCreate);
  }, [editor]);

  useEffect(() => {
    if (!editor.isDestroyed && editor.isEditable === readOnly) editor.setEditable(!readOnly, false);
  }, [editor, readOnly]);

  const state = useEditorState({
    editor,
    selector: ({ editor: e }) => ({
      heading: e.isActive("heading"),
      bold: e.isActive("bold"),
      italic: e.isActive("italic"),
      bulletList: e.isActive("bulletList"),
      orderedList: e.isActive("orderedList"),
      taskList: e.isActive("taskList"),
      blockquote: e.isActive("blockquote"),
      code: e.isActive("code"),
      link: e.isActive("link"),
      canUndo: e.can().undo(),
      canRedo: e.can().redo(),
    }),
  });

  const disabled = readOnly || !ready;
  const tool = (name: string, Icon: LucideIcon, pressed: boolean | undefined, run: (e: Editor) => void, extraDisabled = false) => (
    <button
      type="button"
      aria-label={name}
      title={name}
      aria-pressed={pressed}
      disabled={disabled || extraDisabled}
      onMouseDown={keepFocus}
      onClick={() => run(editor)}
      className={toolClass}
    >
      <Icon className="size-4" aria-hidden />
    </button>
  );

  const toggleLinkForm = () => {
    if (linkOpen) return setLinkOpen(false);
    setAddress((editor.getAttributes("link").href as string | undefined) ?? "");
    setLinkOpen(true);
  };

  const applyLink = () => {
    const href = address.trim();
    if (!ready || editor.isDestroyed || !canApplyLink(href)) return;
    const chain = editor.chain().focus();
    if (editor.state.selection.empty && !editor.isActive("link")) {
      chain.insertContent({ type: "text", text: href, marks: [{ type: "link", attrs: { href } }] }).run();
    } else {
      chain.extendMarkRange("link").setLink({ href }).run();
    }
    setLinkOpen(false);
  };

  const removeLink = () => {
    editor.chain().focus().extendMarkRange("link").unsetLink().run();
    setLinkOpen(false);
  };

  return (
    <>
      <div role="toolbar" aria-label={f.toolbar} className="flex flex-wrap items-center gap-0.5">
        {tool(f.heading, Heading2, state.heading, (e) => e.chain().focus().toggleHeading({ level: 2 }).run())}
        {tool(f.bold, Bold, state.bold, (e) => e.chain().focus().toggleBold().run())}
        {tool(f.italic, Italic, state.italic, (e) => e.chain().focus().toggleItalic().run())}
        {tool(f.bulletList, List, state.bulletList, (e) => e.chain().focus().toggleBulletList().run())}
        {tool(f.orderedList, ListOrdered, state.orderedList, (e) => e.chain().focus().toggleOrderedList().run())}
        {tool(f.checklist, ListTodo, state.taskList, (e) => e.chain().focus().toggleTaskList().run())}
        {tool(f.quote, Quote, state.blockquote, (e) => e.chain().focus().toggleBlockquote().run())}
        {tool(f.inlineCode, Code, state.code, (e) => e.chain().focus().toggleCode().run())}
        {tool(f.link, Link, state.link, toggleLinkForm)}
        {tool(f.undo, Undo2, undefined, (e) => e.chain().focus().undo().run(), !state.canUndo)}
        {tool(f.redo, Redo2, undefined, (e) => e.chain().focus().redo().run(), !state.canRedo)}
        {modeSwitch}
      </div>
      {linkOpen && (
        <div className="flex flex-wrap items-center gap-2">
          <input
            aria-label={f.linkAddress}
            placeholder={f.linkPlaceholder}
            autoFocus
            value={address}
            onChange={(event) => setAddress(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !event.ctrlKey && !event.metaKey) {
                event.preventDefault();
                applyLink();
              }
            }}
            className={`${inputClass} min-w-0 flex-1`}
          />
          <button type="button" disabled={disabled || !canApplyLink(address)} onClick={applyLink} className={buttonClass}>
            {f.applyLink}
          </button>
          {state.link && (
            <button type="button" disabled={disabled} onClick={removeLink} className={buttonClass}>
              {f.removeLink}
            </button>
          )}
        </div>
      )}
      <EditorContent editor={editor} />
    </>
  );
}
