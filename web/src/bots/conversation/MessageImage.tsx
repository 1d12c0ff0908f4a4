// A picture stored with a message: loaded when it comes near the visible area and released again
// once it has been away for a while; opens in a dialog with a Save button.
import * as Dialog from "@radix-ui/react-dialog";
import { useContext, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { conversationApi } from "./conversation-api";
import { conversationCopy } from "./conversation-copy";
import type { ChatImage } from "./conversation-types";
import { PNG_LIMIT } from "./image-prepare";
import { MessageScrollRoot } from "./message-scroll-root";

const c = conversationCopy.composer;
const NEAR_PX = 120;
const RELEASE_MS = 1200;
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/** The bytes of a read picture, checked to be a PNG of at most 4 MiB. */
export function decodePng(mime: string, data: string): Uint8Array {
  if (mime !== "image/png" || data.length > Math.ceil(PNG_LIMIT / 3) * 4) throw new Error(c.loadImageFailed);
  const binary = atob(data);
  if (binary.length > PNG_LIMIT) throw new Error(c.loadImageFailed);
  const bytes = Uint8Array.from(binary, (ch) => ch.charCodeAt(0));
  if (!PNG_SIGNATURE.every((b, i) => bytes[i] === b)) throw new Error(c.loadImageFailed);
  return bytes;
}

export function MessageImage({ bot, thread, image }: { bot: string; thread: string; image: ChatImage }) {
  const box = useRef<HTMLDivElement>(null);
  const scrollRoot = useContext(MessageScrollRoot);
  const [near, setNear] = useState(false);
  const [url, setUrl] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const [open, setOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const width = image.width * Math.min(1, 512 / image.width, 256 / image.height);

  useEffect(() => {
    const element = box.current;
    if (!element || typeof IntersectionObserver === "undefined") return setNear(true);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const observer = new IntersectionObserver(
      ([entry]) => {
        clearTimeout(timer);
        if (entry.isIntersecting) setNear(true);
        else timer = setTimeout(() => setNear(false), RELEASE_MS);
      },
      { root: scrollRoot?.current ?? null, rootMargin: `${NEAR_PX}px` },
    );
    observer.observe(element);
    return () => {
      clearTimeout(timer);
      observer.disconnect();
    };
  }, [scrollRoot]);

  const keep = near || open;
  useEffect(() => {
    if (!keep) return;
    let objectUrl: string | null = null;
    let current = true;
    setFailed(false);
    conversationApi
      .readImage(bot, thread, image.id)
      .then(({ mime, data }) => {
        if (!current) return;
        objectUrl = URL.createObjectURL(new Blob([decodePng(mime, data) as BlobPart], { type: "image/png" }));
        setUrl(objectUrl);
      })
      .catch(() => current && setFailed(true));
    return () => {
      current = false;
      if (objectUrl) URL.revokeObjectURL(objectUrl);
      setUrl(null);
    };
  }, [keep, bot, thread, image.id, attempt]);

  const save = async () => {
    setSaving(true);
    try {
      if (await conversationApi.saveImage(bot, thread, image.id)) toast.success(c.imageSaved);
    } catch (error) {
      toast.error(c.saveImageFailed, { description: errorMessage(error) });
    } finally {
      setSaving(false);
    }
  };

  return (
    <div ref={box} style={{ width, aspectRatio: `${image.width} / ${image.height}` }} className="overflow-hidden rounded-md border border-hairline">
      {failed ? (
        <div className="flex h-full flex-col items-center justify-center gap-1 p-2 text-meta">
          <span>{c.loadImageFailed}</span>
          <button type="button" onClick={() => setAttempt((n) => n + 1)} className="underline">
            {conversationCopy.view.tryAgain}
          </button>
        </div>
      ) : url === null ? (
        <div className="flex h-full items-center justify-center p-2 text-meta text-muted-foreground">{image.name}</div>
      ) : (
        <Dialog.Root open={open} onOpenChange={setOpen}>
          <Dialog.Trigger asChild>
            <button type="button" aria-label={c.openImage(image.name)} className="block size-full">
              <img src={url} alt="" className="size-full object-contain" />
            </button>
          </Dialog.Trigger>
          <Dialog.Portal>
            <Dialog.Overlay className="fixed inset-0 z-40 bg-black/60" />
            <Dialog.Content className="fixed top-1/2 left-1/2 z-50 flex max-w-[90vw] -translate-x-1/2 -translate-y-1/2 flex-col gap-2 rounded-lg border bg-background p-3">
              <Dialog.Title className="font-medium">{image.name}</Dialog.Title>
              <Dialog.Description className="sr-only">{c.imageAttachment}</Dialog.Description>
              <img src={url} alt="" className="max-h-[70vh] object-contain" />
              <button type="button" disabled={saving} onClick={() => void save()} className="self-end rounded-md border border-input px-3 py-1 hover:bg-accent">
                {c.saveImage}
              </button>
            </Dialog.Content>
          </Dialog.Portal>
        </Dialog.Root>
      )}
    </div>
  );
}
