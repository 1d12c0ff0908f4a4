// The plan limits at the left end of the status bar: one item per provider and its popover.
import * as Popover from "@radix-ui/react-popover";
import { RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { PlanUsage, PlanWindow, UsageConfig } from "../ipc/types";
import { useAgentCatalogStore } from "../stores/agent-catalog-store";
import { useConfigStore } from "../stores/config-store";
import { AgentBrandIcon } from "../workspace/AgentBrandIcon";
import {
  barFill, durationText, itemLabel, mainWindow, markerPositions, paceText, percentageText, planBadge, providerName,
  readingAge, refreshKey, resetText, timeToReset, toneOf, windowName, type Tone,
} from "./plan-limits";
import { usePlanLimitsStore } from "./plan-limits-store";
import { planLimitsCopy as c } from "./usage-copy";

const POLL_MS = 300_000;
const CLOCK_MS = 30_000;

const TONE_CLASSES: Record<Tone, { bar: string; text: string }> = {
  calm: { bar: "bg-foreground/60", text: "text-foreground" },
  close: { bar: "bg-(--diff-modified)", text: "text-(--diff-modified)" },
  full: { bar: "bg-destructive", text: "text-destructive" },
};

const refresh = (force: boolean) => usePlanLimitsStore.getState().refresh(force).catch(() => {});

/** Reads at once when the key is set or changes, then every five minutes while visible, and on focus. */
function usePlanLimitsRefresh(key: string | null) {
  useEffect(() => {
    if (key === null) return;
    void refresh(false);
    const timer = setInterval(() => {
      if (document.visibilityState === "visible") void refresh(false);
    }, POLL_MS);
    const onFocus = () => void refresh(false);
    window.addEventListener("focus", onFocus);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [key]);
}

/** Whole Unix seconds, renewed every 30 seconds. */
function useNow(): number {
  const read = () => Math.floor(Date.now() / 1000);
  const [now, setNow] = useState(read);
  useEffect(() => {
    const timer = setInterval(() => setNow(read()), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);
  return now;
}

export function PlanLimitsGroup() {
  const usage = useConfigStore((s) => s.snapshot?.config.usage ?? null);
  const entries = usePlanLimitsStore((s) => s.entries);
  const key = usage ? refreshKey(usage) : null;
  usePlanLimitsRefresh(key);
  if (!usage?.visible || !entries?.length) return <div />;
  return (
    <div role="group" aria-label={c.label} className="flex min-w-0 items-center gap-1">
      {entries.map((entry) => <PlanItem key={entry.harness} entry={entry} usage={usage} />)}
    </div>
  );
}

function MiniBar({ window, usage, width }: { window: PlanWindow; usage: UsageConfig; width: number }) {
  const tone = toneOf(window.usedPercent, usage);
  return (
    <span className="relative inline-block h-1 overflow-hidden rounded-full bg-muted" style={{ width }}>
      <span className={`absolute inset-y-0 left-0 ${TONE_CLASSES[tone].bar}`} style={{ width: `${barFill(window.usedPercent, usage.display) * 100}%` }} />
    </span>
  );
}

function Summary({ entry, usage, now }: { entry: PlanUsage; usage: UsageConfig; now: number }) {
  if (entry.state === "signInNeeded") return <span className="text-muted-foreground">{c.signIn}</span>;
  if (entry.state === "unavailable") return <span className="text-muted-foreground">{c.unavailable}</span>;
  if (usage.layout === "detailed") {
    return (
      <>
        {entry.windows.map((w, index) => (
          <span key={index} className="flex items-center gap-1">
            <span className="text-muted-foreground">{windowName(w).short}</span>
            <MiniBar window={w} usage={usage} width={32} />
            <span className={TONE_CLASSES[toneOf(w.usedPercent, usage)].text}>{percentageText(w.usedPercent, usage.display)}</span>
          </span>
        ))}
      </>
    );
  }
  const main = mainWindow(entry.windows);
  if (!main) return null;
  const left = timeToReset(main, now);
  return (
    <>
      <MiniBar window={main} usage={usage} width={40} />
      <span className={TONE_CLASSES[toneOf(main.usedPercent, usage)].text}>{percentageText(main.usedPercent, usage.display)}</span>
      {left !== null && left >= 60 && <span className="text-muted-foreground">· {durationText(left)}</span>}
    </>
  );
}

function PlanItem({ entry, usage }: { entry: PlanUsage; usage: UsageConfig }) {
  const presets = useAgentCatalogStore((s) => s.presets);
  const name = providerName(entry.harness, presets);
  const now = useNow();
  const contentRef = useRef<HTMLDivElement>(null);
  return (
    <Popover.Root>
      <Popover.Trigger aria-label={itemLabel(entry, name, usage.display, now)} data-harness={entry.harness}
        className="flex h-5 min-w-0 items-center gap-1.5 rounded px-1.5 hover:bg-accent">
        <AgentBrandIcon harness={entry.harness} size={12} />
        {usage.showNames && <span className="max-w-32 truncate">{name}</span>}
        <Summary entry={entry} usage={usage} now={now} />
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content ref={contentRef} tabIndex={-1} align="start" sideOffset={6}
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            contentRef.current?.focus();
          }}
          className="z-50 w-80 rounded-(--radius) border bg-popover p-3 text-ui text-popover-foreground outline-none">
          <PlanDetails entry={entry} name={name} usage={usage} now={now} />
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

function PlanDetails({ entry, name, usage, now }: { entry: PlanUsage; name: string; usage: UsageConfig; now: number }) {
  const badge = planBadge(entry.plan);
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-start gap-2">
        <AgentBrandIcon harness={entry.harness} size={14} />
        <div className="min-w-0 flex-1">
          <div className="font-medium">{name}</div>
          <div className="flex items-center gap-2 text-meta text-muted-foreground">
            {badge && <span className="rounded border px-1">{badge}</span>}
            <span>{c.read(readingAge(entry.observedAt, now))}</span>
          </div>
        </div>
        <button type="button" aria-label={c.refresh} title={c.refresh} onClick={() => void refresh(true)}
          className="rounded-md p-1 text-muted-foreground hover:bg-accent hover:text-accent-foreground">
          <RefreshCw size={14} />
        </button>
      </div>
      {entry.state === "ready" &&
        entry.windows.map((w, index) => <WindowSection key={index} window={w} usage={usage} now={now} />)}
      {entry.state === "signInNeeded" && (
        <div>
          <p>{c.signInLabel(name)}</p>
          <p className="text-muted-foreground">{c.signInHints[entry.harness]}</p>
        </div>
      )}
      {entry.state === "unavailable" && (
        <div className="flex flex-col items-start gap-1">
          <p>{c.couldNotRead}</p>
          {entry.reason && <p className="break-all text-muted-foreground" data-selectable>{entry.reason}</p>}
          <button type="button" onClick={() => void refresh(true)} className="rounded-md border border-input px-2 py-1 text-xs hover:bg-accent">
            {c.tryAgain}
          </button>
        </div>
      )}
      <p className="text-meta text-muted-foreground">{c.sources[entry.harness]}</p>
    </div>
  );
}

function WindowSection({ window, usage, now }: { window: PlanWindow; usage: UsageConfig; now: number }) {
  const tone = toneOf(window.usedPercent, usage);
  const name = windowName(window).long;
  const text = percentageText(window.usedPercent, usage.display);
  const fill = barFill(window.usedPercent, usage.display);
  const pace = paceText(window, now);
  return (
    <section aria-label={name} className="flex flex-col gap-1 border-t pt-3">
      <div className="flex justify-between gap-2">
        <span>{name}</span>
        <span className="text-muted-foreground">{resetText(window, now)}</span>
      </div>
      <div className={TONE_CLASSES[tone].text}>
        {text}
        {c.tones[tone] && <span className="ml-1.5">{c.tones[tone]}</span>}
      </div>
      <div role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.min(100, Math.round(fill * 100))} aria-valuetext={text}
        className="relative h-2 overflow-hidden rounded-full bg-muted">
        <span className={`absolute inset-y-0 left-0 ${TONE_CLASSES[tone].bar}`} style={{ width: `${fill * 100}%` }} />
        {markerPositions(usage, usage.display).map((at, index) => (
          <span key={index} className="absolute inset-y-0 w-px bg-background/80" style={{ left: `${at}%` }} />
        ))}
      </div>
      {pace && <p className="text-meta text-muted-foreground">{pace}</p>}
    </section>
  );
}
