// The page view the page draws itself when the program runs without windows: the frames of the
// page placed in this window's view arrive on a channel (page, width, height as u32
// little-endian, then a JPEG) and are painted at the view's size, newest first; the person's
// mouse, wheel, keys and typed text go back as the window's own view sends them.
import { useEffect, useRef, useState } from "react";
import type { PageViewEvent, PageViewEventKind } from "../bindings/commands";
import { Channel } from "../ipc/channel";
import { browserCommands as api } from "./browser-api";
import { browserCopy } from "./browser-copy";

export type DrawnFrame = { page: number; width: number; height: number; jpeg: Uint8Array };

/** The parts of one frame message; null for a message too short to be one. */
export function readFrameMessage(message: ArrayBuffer | Uint8Array): DrawnFrame | null {
  const bytes = message instanceof Uint8Array ? message : new Uint8Array(message);
  if (bytes.length < 12) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return { page: view.getUint32(0, true), width: view.getUint32(4, true), height: view.getUint32(8, true), jpeg: bytes.subarray(12) };
}

/** Wheel notches of a wheel event: a line is a third of a notch, a pixel a hundredth. */
export function wheelNotches(delta: number, mode: number): number {
  return mode === 1 ? delta / 3 : mode === 2 ? delta : delta / 100;
}

/** The keys the view leaves to the window: Tab and Shift+Tab, Escape and F6, without Control, Alt or Meta. */
export function leavesView(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "metaKey">): boolean {
  if (event.ctrlKey || event.altKey || event.metaKey) return false;
  return event.key === "Tab" || event.key === "Escape" || event.key === "F6";
}

type Input = Partial<Omit<PageViewEvent, "kind">> & { kind: PageViewEventKind };

function send(input: Input, from?: MouseEvent | KeyboardEvent) {
  const event: PageViewEvent = {
    x: 0, y: 0, button: 0, buttons: 0, deltaX: 0, deltaY: 0, keyCode: 0, text: "",
    shift: from?.shiftKey ?? false, control: from?.ctrlKey ?? false, alt: from?.altKey ?? false, meta: from?.metaKey ?? false,
    timeMs: from ? Math.floor(from.timeStamp) >>> 0 : 0,
    ...input,
  };
  api.viewInput(event).catch(() => {});
}

/**
 * Asks for this window's view frames once; answers whether the program sends them (it does only
 * windowless) and the newest frame.
 */
export function useDrawnFrames(): { drawn: boolean; frame: DrawnFrame | null } {
  const [drawn, setDrawn] = useState(false);
  const [frame, setFrame] = useState<DrawnFrame | null>(null);
  useEffect(() => {
    let live = true;
    const channel = new Channel<ArrayBuffer | Uint8Array>((message) => {
      const read = readFrameMessage(message);
      if (live && read) setFrame(read);
    });
    api.viewFrames(channel as Channel<ArrayBuffer>).then(
      (result) => live && setDrawn(result.status === "ok"),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return { drawn, frame };
}

/** The page's frames painted at the view's size, with the person's input sent back. */
export function DrawnPageView({ frame, onGiveBack }: { frame: DrawnFrame; onGiveBack?(): void }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const giveBack = useRef(onGiveBack);
  useEffect(() => {
    giveBack.current = onGiveBack;
  });
  // One decode at a time; a frame that arrives meanwhile replaces any that waits.
  const waiting = useRef<DrawnFrame | null>(null);
  const decoding = useRef(false);

  useEffect(() => {
    waiting.current = frame;
    if (decoding.current) return;
    const next = async () => {
      const shown = waiting.current;
      waiting.current = null;
      const element = canvas.current;
      if (!shown || !element) {
        decoding.current = false;
        return;
      }
      decoding.current = true;
      try {
        const picture = await createImageBitmap(new Blob([shown.jpeg as BlobPart], { type: "image/jpeg" }));
        if (element.width !== shown.width) element.width = shown.width;
        if (element.height !== shown.height) element.height = shown.height;
        element.getContext("2d")?.drawImage(picture, 0, 0, shown.width, shown.height);
        picture.close();
      } catch {
        // A frame that does not decode is skipped; the next one draws.
      }
      await next();
    };
    void next();
  }, [frame]);

  useEffect(() => {
    const element = canvas.current;
    if (!element) return;
    let move: MouseEvent | null = null;
    let moveFrame = 0;
    const at = (event: MouseEvent) => ({ x: Math.floor(event.offsetX), y: Math.floor(event.offsetY), buttons: event.buttons });
    const onMove = (event: MouseEvent) => {
      // Moves are sent at most once a frame, the newest.
      move = event;
      if (moveFrame === 0)
        moveFrame = requestAnimationFrame(() => {
          moveFrame = 0;
          if (move) send({ kind: "move", ...at(move) }, move);
        });
    };
    const onDown = (event: MouseEvent) => {
      event.preventDefault();
      element.focus();
      send({ kind: "down", ...at(event), button: event.button }, event);
    };
    const onUp = (event: MouseEvent) => send({ kind: "up", ...at(event), button: event.button }, event);
    const onLeave = (event: MouseEvent) => send({ kind: "leave", buttons: event.buttons }, event);
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      send({ kind: "wheel", ...at(event), deltaX: wheelNotches(event.deltaX, event.deltaMode), deltaY: wheelNotches(event.deltaY, event.deltaMode) }, event);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      // Tab and Shift+Tab move on as they do from any control, and Escape or F6 gives the
      // keyboard back to the address field: the view never keeps the keyboard. Neither reaches
      // the page.
      if (leavesView(event)) {
        if (event.key !== "Tab") {
          event.preventDefault();
          giveBack.current?.();
        }
        return;
      }
      event.preventDefault();
      send({ kind: "keyDown", keyCode: event.keyCode }, event);
      if (event.key.length > 0 && [...event.key].length === 1 && !event.ctrlKey && !event.metaKey)
        send({ kind: "text", text: event.key }, event);
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (leavesView(event)) return;
      event.preventDefault();
      send({ kind: "keyUp", keyCode: event.keyCode }, event);
    };
    const onFocus = () => send({ kind: "focus" });
    const onBlur = () => send({ kind: "blur" });
    const onMenu = (event: Event) => event.preventDefault();
    const listeners: [string, (event: never) => void][] = [
      ["mousemove", onMove], ["mousedown", onDown], ["mouseup", onUp], ["mouseleave", onLeave],
      ["keydown", onKeyDown], ["keyup", onKeyUp], ["focus", onFocus], ["blur", onBlur], ["contextmenu", onMenu],
    ];
    for (const [name, listener] of listeners) element.addEventListener(name, listener as EventListener);
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => {
      if (moveFrame !== 0) cancelAnimationFrame(moveFrame);
      for (const [name, listener] of listeners) element.removeEventListener(name, listener as EventListener);
      element.removeEventListener("wheel", onWheel);
    };
  }, []);

  return (
    <canvas ref={canvas} tabIndex={0} aria-label={browserCopy.pageView} data-page={frame.page}
      className="absolute top-0 left-0 outline-none focus:outline-2 focus:-outline-offset-2 focus:outline-solid focus:outline-ring" style={{ width: frame.width, height: frame.height }} />
  );
}
