// The message composer at the bottom of a conversation: a draft kept per conversation, Send, Stop
// and Stop and send while an answer runs, and in bot threads one attached picture.
import { ImagePlus, X } from "lucide-react";
import { useEffect, useRef, useState, type ClipboardEvent, type DragEvent, type KeyboardEvent } from "react";
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { input as probeInput } from "../../performance/performance-probe";
import { isBusy, useConversation, useConversationStore } from "./bot-conversation-store";
import { clearDraftIfUnchanged, readDraft, useDraft, writeDraft } from "./bot-draft-store";
import { conversationCopy } from "./conversation-copy";
import { useGrowingTextArea } from "./grow-text-area";
import { parseThreadKey } from "./conversation-key";
import { ACCEPTED_TYPES, pngName, prepareImage, toBase64, type PreparedImage } from "./image-prepare";

const c = conversationCopy.composer;

type Props = { conversation: string; placeholder: string; blocked?: string; onSend(): void };

export function Composer({ conversation, placeholder, blocked, onSend }: Props) {
  const draft = useDraft(conversation);
  const state = useConversation(conversation);
  const store = useConversationStore.getState;
  const thread = parseThreadKey(conversation) !== null;
  const busy = isBusy(state);
  const imagesAllowed = thread && blocked === undefined;
  const [image, setImage] = useState<PreparedImage | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [preparing, setPreparing] = useState(false);
  const [sending, setSending] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const textArea = useRef<HTMLTextAreaElement>(null);
  useGrowingTextArea(textArea, draft);
  const imageRef = useRef<PreparedImage | null>(null);
  imageRef.current = image;

  useEffect(() => {
    if (!image) return setPreview(null);
    const url = URL.createObjectURL(image.png);
    setPreview(url);
    return () => URL.revokeObjectURL(url);
  }, [image]);

  const choose = async (file: File | undefined) => {
    if (!file || !imagesAllowed || preparing) return;
    setPreparing(true);
    try {
      setImage(await prepareImage(file));
    } catch (error) {
      toast.error(c.loadImageFailed, { description: errorMessage(error) });
    } finally {
      setPreparing(false);
    }
  };

  const nothingToSend = draft.trim() === "" && image === null;
  const cannotSend = nothingToSend || preparing || sending || blocked !== undefined || (!thread && busy);

  const send = async () => {
    if (cannotSend) return;
    const text = draft;
    if (image) {
      const chosen = image;
      let data: string;
      setSending(true);
      try {
        data = await toBase64(chosen.png);
      } catch (error) {
        setSending(false);
        toast.error(c.sendFailed, { description: errorMessage(error) });
        return;
      }
      onSend();
      setImage(null);
      clearDraftIfUnchanged(conversation, text);
      const ok = await store().send(conversation, text, { name: pngName(chosen.name), data });
      setSending(false);
      if (!ok) {
        if (imageRef.current === null) setImage(chosen);
        if (readDraft(conversation) === "") writeDraft(conversation, text);
      }
      return;
    }
    onSend();
    clearDraftIfUnchanged(conversation, text);
    void store().send(conversation, text);
  };

  const stopAndSend = () => {
    const text = draft;
    if (text.trim() === "" || image || preparing) return;
    onSend();
    clearDraftIfUnchanged(conversation, text);
    void store().stopAndSend(conversation, text);
  };

  const stop = () => store().stop(conversation).catch((error) => toast.error(c.stopFailed, { description: errorMessage(error) }));

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void send();
      return;
    }
    probeInput(event.timeStamp);
  };
  const onDrop = (event: DragEvent) => {
    if (!imagesAllowed) return;
    event.preventDefault();
    void choose(event.dataTransfer.files[0]);
  };
  const onPaste = (event: ClipboardEvent) => {
    const file = [...event.clipboardData.files].find((f) => ACCEPTED_TYPES.includes(f.type));
    if (!file || !imagesAllowed) return;
    event.preventDefault();
    void choose(file);
  };

  return (
    <div
      className="flex flex-col gap-1 p-2"
      onDragOver={(event) => {
        if (!imagesAllowed) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = "copy";
      }}
      onDrop={onDrop}
    >
      {image && (
        <div className="flex items-center gap-2 rounded-md border border-hairline p-1.5">
          {preview ? <img src={preview} alt="" className="size-10 rounded object-cover" /> : <ImagePlus size={16} aria-hidden />}
          <div className="min-w-0 flex-1">
            <p className="truncate">{image.name}</p>
            <p className="text-meta text-muted-foreground">{c.imageNote}</p>
          </div>
          <button type="button" aria-label={c.removeImage} disabled={preparing || sending} onClick={() => setImage(null)} className="rounded p-1 hover:bg-accent">
            <X size={14} aria-hidden />
          </button>
        </div>
      )}
      {preparing && <p className="text-meta text-muted-foreground">{c.preparing}</p>}
      <div className="flex items-end gap-1 rounded-xl border border-input bg-background p-1.5">
        {imagesAllowed && (
          <>
            <input ref={fileInput} type="file" accept={ACCEPTED_TYPES.join(",")} hidden onChange={(e) => {
              void choose(e.target.files?.[0]);
              e.target.value = "";
            }} />
            <button type="button" aria-label={c.attach} title={c.attach} disabled={preparing || sending} onClick={() => fileInput.current?.click()} className="rounded p-1.5 text-muted-foreground hover:bg-accent">
              <ImagePlus size={16} aria-hidden />
            </button>
          </>
        )}
        <textarea
          ref={textArea}
          data-composer
          aria-label={placeholder}
          placeholder={blocked ?? placeholder}
          disabled={blocked !== undefined}
          rows={1}
          value={draft}
          onChange={(e) => writeDraft(conversation, e.target.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
          className="max-h-40 min-h-7 flex-1 resize-none bg-transparent px-1 py-1"
        />
        {busy && (
          <button type="button" onClick={() => void stop()} className="rounded-md border border-input px-2 py-1 hover:bg-accent">
            {c.stop}
          </button>
        )}
        {busy && thread && image === null && !preparing && draft.trim() !== "" && (
          <button type="button" onClick={stopAndSend} className="rounded-md border border-input px-2 py-1 hover:bg-accent">
            {c.stopAndSend}
          </button>
        )}
        <button type="button" disabled={cannotSend} onClick={() => void send()} className="rounded-md bg-primary px-3 py-1 text-primary-foreground disabled:opacity-50">
          {c.send}
        </button>
      </div>
    </div>
  );
}
