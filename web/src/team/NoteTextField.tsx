// The note text field, loaded with its editor on first use so the editor stays out of the main
// bundle.
import { lazy, Suspense } from "react";
import type { NoteFieldProps } from "./TeamNoteRichField";
import { teamCopy } from "./team-copy";

const TeamNoteRichField = lazy(() => import("./TeamNoteRichField"));

export function NoteTextField(props: NoteFieldProps) {
  return (
    <Suspense
      fallback={
        <div role="status" className="flex min-h-32 items-center justify-center rounded-md border border-input text-muted-foreground">
          {teamCopy.notes.field.loading}
        </div>
      }
    >
      <TeamNoteRichField {...props} />
    </Suspense>
  );
}
