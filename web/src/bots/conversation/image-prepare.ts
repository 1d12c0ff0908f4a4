// Turns a chosen picture into what a message may carry: a PNG of at most 4 MiB whose longer side
// is at most 2048 pixels, sent as standard Base64 under the picked name with a .png extension.
import { conversationCopy } from "./conversation-copy";

const c = conversationCopy.composer;
export const ACCEPTED_TYPES = ["image/png", "image/jpeg", "image/webp"];
const INPUT_LIMIT = 12 * 1024 * 1024;
export const PNG_LIMIT = 4 * 1024 * 1024;
const LONGEST_SIDE = 2048;
const TRIES = 4;
const SHRINK = 0.72;

export type PreparedImage = { name: string; png: Blob };

/** The canvas size of the first try: scaled so that the longer side fits, each side at least 1. */
export function scaledSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, LONGEST_SIDE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** The name a converted picture travels under: a final jpg, jpeg or webp extension becomes png. */
export const pngName = (name: string) => name.replace(/\.(jpe?g|webp)$/i, ".png");

export function checkImageFile(file: { type: string; size: number }): string | null {
  if (!ACCEPTED_TYPES.includes(file.type)) return c.wrongType;
  if (file.size === 0 || file.size > INPUT_LIMIT) return c.tooLarge;
  return null;
}

/** Decodes, scales and encodes the picture; rejects with the reason to show. */
export async function prepareImage(file: File): Promise<PreparedImage> {
  const problem = checkImageFile(file);
  if (problem) throw new Error(problem);
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new Error(c.loadImageFailed);
  }
  try {
    let { width, height } = scaledSize(bitmap.width, bitmap.height);
    const canvas = document.createElement("canvas");
    for (let attempt = 0; attempt < TRIES; attempt++) {
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext("2d");
      if (!context) throw new Error(c.loadImageFailed);
      context.drawImage(bitmap, 0, 0, width, height);
      const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
      if (!png) throw new Error(c.loadImageFailed);
      if (png.size <= PNG_LIMIT) return { name: file.name, png };
      width = Math.max(1, Math.floor(width * SHRINK));
      height = Math.max(1, Math.floor(height * SHRINK));
    }
    throw new Error(c.tooLarge);
  } finally {
    bitmap.close();
  }
}

/** Standard Base64 of the bytes, without a data-URL prefix. */
export async function toBase64(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}
