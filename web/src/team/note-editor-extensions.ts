// How the visual editor of team notes is put together: the standard blocks and marks, nestable
// checklists, links limited to web and mail addresses, and GitHub-flavoured Markdown in and out.
import { Editor, Extension, type Extensions } from "@tiptap/core";
import { TaskItem, TaskList } from "@tiptap/extension-list";
import { Placeholder } from "@tiptap/extensions";
import { Markdown } from "@tiptap/markdown";
import StarterKit from "@tiptap/starter-kit";
import { hasLinkScheme, sameMarkdown } from "./note-markdown";

// Ctrl/Cmd+Enter saves the note (the field handles it); without this the editor would insert a
// line break first.
const SaveKey = Extension.create({
  name: "noteSaveKey",
  priority: 1000,
  addKeyboardShortcuts: () => ({ "Mod-Enter": () => true }),
});

export function noteExtensions(placeholder = ""): Extensions {
  return [
    StarterKit.configure({
      // An empty paragraph kept after a closing list or quote would be written out as blank lines.
      trailingNode: false,
      heading: { levels: [1, 2, 3, 4, 5, 6] },
      link: {
        openOnClick: false,
        defaultProtocol: "https",
        isAllowedUri: (url, { defaultValidate }) => hasLinkScheme(url) && defaultValidate(url),
      },
    }),
    TaskList,
    TaskItem.configure({ nested: true }),
    Placeholder.configure({ placeholder }),
    Markdown.configure({ markedOptions: { gfm: true } }),
    SaveKey,
  ];
}

/** Whether the editor's Markdown for its document means the same as `value`. */
export function keepsMarkdown(editor: Editor, value: string): boolean {
  return sameMarkdown(value, editor.getMarkdown());
}
