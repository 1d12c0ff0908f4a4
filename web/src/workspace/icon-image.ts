// Turns a chosen picture into a sidebar icon: a 96 × 96 PNG of its centred square, as base-64 text.
import { uiCopy } from "../lib/ui-copy";

const copy = uiCopy.sidebar.icon;
export const ICON_SIZE = 96;
export const MAX_FILE_BYTES = 5 * 1024 * 1024;
export const MAX_SIDE = 4096;
const ACCEPTED_TYPES = ["image/png", "image/jpeg", "image/webp"];
const PNG_DATA_URL_PREFIX = "data:image/png;base64,";

export class IconImageError extends Error {}

/** Whether the first bytes are those of a PNG, a JPEG or a WebP file. */
export function hasImageSignature(head: Uint8Array): boolean {
  const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (png.every((byte, i) => head[i] === byte)) return true;
  if (head[0] === 0xff && head[1] === 0xd8 && head[2] === 0xff) return true;
  const text = (from: number, to: number) => String.fromCharCode(...head.slice(from, to));
  return head.length >= 12 && text(0, 4) === "RIFF" && text(8, 12) === "WEBP";
}

/** The checks made before decoding: reported type, emptiness, size and the first 12 bytes. */
export function checkIconFile(type: string, size: number, head: Uint8Array): void {
  if (type !== "" && !ACCEPTED_TYPES.includes(type)) throw new IconImageError(copy.wrongFormat);
  if (size === 0) throw new IconImageError(copy.unreadable);
  if (size > MAX_FILE_BYTES) throw new IconImageError(copy.tooLarge);
  if (!hasImageSignature(head)) throw new IconImageError(copy.wrongFormat);
}

/** The centred square of a picture: its left and top edge and its side. */
export function centredSquare(width: number, height: number): { left: number; top: number; side: number } {
  const side = Math.min(width, height);
  return { left: (width - side) / 2, top: (height - side) / 2, side };
}

/** Reads, checks, crops and scales a chosen file; failures carry the text the dialog shows. */
export async function prepareIcon(file: File): Promise<string> {
  checkIconFile(file.type, file.size, new Uint8Array(await file.slice(0, 12).arrayBuffer()));
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new IconImageError(copy.unreadable);
  }
  try {
    if (Math.max(bitmap.width, bitmap.height) > MAX_SIDE) throw new IconImageError(copy.tooLarge);
    const { left, top, side } = centredSquare(bitmap.width, bitmap.height);
    const canvas = document.createElement("canvas");
    canvas.width = ICON_SIZE;
    canvas.height = ICON_SIZE;
    const context = canvas.getContext("2d");
    if (!context) throw new IconImageError(copy.unreadable);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    context.drawImage(bitmap, left, top, side, side, 0, 0, ICON_SIZE, ICON_SIZE);
    const url = canvas.toDataURL("image/png");
    if (!url.startsWith(PNG_DATA_URL_PREFIX)) throw new IconImageError(copy.unreadable);
    return url.slice(PNG_DATA_URL_PREFIX.length);
  } finally {
    bitmap.close();
  }
}
