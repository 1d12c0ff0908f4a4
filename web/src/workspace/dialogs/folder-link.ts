// Helpers of the folder dialog's link to a directory on disk.

/** The last non-empty segment of a path split on "/" or "\". */
export function lastPathSegment(path: string): string {
  const segments = path.split(/[/\\]/).filter((segment) => segment !== "");
  return segments.at(-1) ?? "";
}
