// One operation of a section at a time: the servers list and each server's approval rules share it.
import { useCallback, useRef, useState } from "react";

/** Runs one operation of a section at a time; `busy` disables the section's controls meanwhile. */
export type Section = { busy: boolean; run(operation: () => Promise<void>): Promise<void> };

/** A section whose `run` ignores an operation asked for while another still runs. */
export function useSection(): Section {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const run = useCallback(async (operation: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await operation();
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return { busy, run };
}
