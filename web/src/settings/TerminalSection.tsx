import * as Collapsible from "@radix-ui/react-collapsible";
import { ChevronRight } from "lucide-react";
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { commands, unwrapResult } from "../ipc/ipc-result";
import { errorMessage } from "../ipc/error-message";
import type { ColorScheme, TerminalConfig } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { currentConfig, useConfigStore } from "../stores/config-store";
import { COLOR_SCHEMES, isColorScheme, SCHEME_NAMES, terminalFontStack } from "../terminal/color-schemes";
import { isMacPlatform } from "../app/shortcuts";
import { Group, SelectControl, StepperControl, SwitchControl, type Option } from "./controls";
import { previewColors } from "./preview-colors";
import type { SaveQueue } from "./save-queue";
import { saveTerminalChange, type TerminalPatch } from "./terminal-change";

const t = uiCopy.settings.terminal;
export const SETTINGS_TOASTER = "settings";
const TOAST_ID = "terminal-setting";

const FONT_OPTIONS: Option<string | null>[] = [
  { value: null, label: "JetBrains Mono" },
  { value: "SF Mono, Menlo, monospace", label: "SF Mono (macOS)" },
  { value: "Cascadia Mono, Consolas, monospace", label: "Cascadia Mono (Windows)" },
  { value: "Fira Code, monospace", label: "Fira Code" },
];
const SCHEME_OPTIONS: Option<ColorScheme>[] = (Object.keys(SCHEME_NAMES) as ColorScheme[]).map((id) => ({ value: id, label: SCHEME_NAMES[id] }));
const SCROLLBACK_CHOICES = [1000, 5000, 10000, 50000, 100000];

export function scrollbackOptions(current: number): Option<number>[] {
  const options = SCROLLBACK_CHOICES.map((n) => ({ value: n, label: n.toLocaleString() }));
  return SCROLLBACK_CHOICES.includes(current) ? options : [...options, { value: current, label: String(current) }];
}

type Props = { tab: string; queue: SaveQueue; disabled: boolean };

export function TerminalSection({ tab, queue, disabled }: Props) {
  const snapshot = useConfigStore((s) => s.snapshot);
  const save = useConfigStore((s) => s.save);
  if (!snapshot) return null;
  const value = snapshot.config.terminal;
  const defaults = snapshot.defaults.terminal;

  const change = async (patch: TerminalPatch) => {
    const undo = await saveTerminalChange(queue, currentConfig, save, patch);
    toast.success(t.saved, {
      id: TOAST_ID,
      toasterId: SETTINGS_TOASTER,
      action: {
        label: t.undo,
        onClick: () => {
          // The outcome replaces the change's toast, without its Undo.
          const replace = () => toast.dismiss(TOAST_ID);
          undo().then(
            (outcome) => {
              replace();
              if (outcome === "undone") toast.success(t.undone, { toasterId: SETTINGS_TOASTER });
              else toast.info(t.changedAgain, { toasterId: SETTINGS_TOASTER });
            },
            (failure: unknown) => {
              replace();
              toast.error(errorMessage(failure), { toasterId: SETTINGS_TOASTER });
            },
          );
        },
      },
    });
  };
  const field = <K extends keyof TerminalConfig>(key: K) => ({
    value: value[key],
    defaultValue: defaults[key],
    disabled,
    onCommit: (next: TerminalConfig[K]) => change({ [key]: next } as TerminalPatch),
  });
  const scheme = (key: "colorScheme" | "textColorScheme") => ({
    ...field(key),
    onCommit: async (next: ColorScheme | null) => {
      if (next !== null && !isColorScheme(next)) return;
      await change({ [key]: next } as TerminalPatch);
    },
  });

  if (tab === "behavior") return <BehaviorTab field={field} />;

  const appearanceKeys = ["fontFamily", "fontSize", "colorScheme", "textColorScheme"] as const;
  const atDefaults = appearanceKeys.every((key) => value[key] === defaults[key]);
  return (
    <div className="grid gap-4 min-[1100px]:grid-cols-[minmax(0,1fr)_minmax(0,26rem)]">
      <div className="flex flex-col gap-4">
        <Group title={t.text}>
          <SelectControl id="terminal-font-family" label={t.font} hint={t.fontHint} options={FONT_OPTIONS}
            custom={{ label: t.fontCustom, placeholder: t.fontCustomPlaceholder }} {...field("fontFamily")} />
          <StepperControl id="terminal-font-size" label={t.fontSize} hint={t.fontSizeHint} min={8} max={32} format={t.fontSizeValue} {...field("fontSize")} />
        </Group>
        <Group title={t.colors}>
          <SelectControl id="terminal-color-scheme" label={t.theme} hint={t.themeHint} options={SCHEME_OPTIONS} {...scheme("colorScheme")} />
          <SelectControl id="terminal-text-colours" label={t.textColours} hint={t.textColoursHint}
            options={[{ value: null, label: t.sameAsTheme }, ...SCHEME_OPTIONS]} {...scheme("textColorScheme")} />
        </Group>
        <Collapsible.Root className="rounded-lg border px-4 py-3">
          <Collapsible.Trigger className="group flex items-center gap-1 text-ui font-medium">
            <ChevronRight size={14} className="transition-transform group-data-[state=open]:rotate-90" />
            {t.restoreTitle}
          </Collapsible.Trigger>
          <Collapsible.Content className="mt-2 flex items-center justify-between gap-3">
            <p className="text-meta text-muted-foreground">{t.restoreHint}</p>
            <button type="button" disabled={disabled || atDefaults}
              onClick={() => change(Object.fromEntries(appearanceKeys.map((k) => [k, defaults[k]]))).catch((failure: unknown) =>
                toast.error(errorMessage(failure), { toasterId: SETTINGS_TOASTER }))}
              className="rounded-md border border-input px-3 py-1.5 text-xs hover:bg-accent disabled:opacity-50">
              {t.restoreButton}
            </button>
          </Collapsible.Content>
        </Collapsible.Root>
      </div>
      <Preview terminal={value} />
    </div>
  );
}

type FieldOf = <K extends keyof TerminalConfig>(key: K) => {
  value: TerminalConfig[K];
  defaultValue: TerminalConfig[K];
  disabled: boolean;
  onCommit(next: TerminalConfig[K]): Promise<void>;
};

function BehaviorTab({ field }: { field: FieldOf }) {
  const [shells, setShells] = useState<string[]>([]);
  useEffect(() => {
    unwrapResult(commands.listShells()).then(setShells, () => setShells([]));
  }, []);
  const mac = isMacPlatform(navigator.userAgent);
  const sw = (key: "ptyDaemon" | "copyOnSelect" | "macOptionIsMeta" | "closeOnExit" | "confirmClose") => {
    const { defaultValue: _default, ...rest } = field(key);
    return rest;
  };
  const scrollback = field("scrollback");
  return (
    <div className="flex flex-col gap-4">
      <Group title={t.newTerminals}>
        <SelectControl id="terminal-shell" label={t.shell} hint={t.shellHint}
          options={[{ value: null, label: t.loginShell }, ...shells.map((path) => ({ value: path, label: path }))]}
          custom={{ label: t.shellCustom, placeholder: t.shellCustomPlaceholder }} {...field("shell")} />
        <SelectControl id="terminal-scrollback" label={t.scrollback} hint={t.scrollbackHint}
          options={scrollbackOptions(scrollback.value)} {...scrollback} />
        <SwitchControl id="terminal-pty-daemon" label={t.ptyDaemon} hint={t.ptyDaemonHint} {...sw("ptyDaemon")} />
      </Group>
      <Group title={t.interaction}>
        <SwitchControl id="terminal-copy-on-select" label={t.copyOnSelect} hint={t.copyOnSelectHint} {...sw("copyOnSelect")} />
        <SelectControl id="terminal-bell" label={t.bell} hint={t.bellHint}
          options={[{ value: "none", label: t.bellNone }, { value: "visual", label: t.bellVisual }]} {...field("bell")} />
        {mac && <SwitchControl id="terminal-option-as-meta" label={t.optionAsMeta} hint={t.optionAsMetaHint} {...sw("macOptionIsMeta")} />}
        <SwitchControl id="terminal-close-on-exit" label={t.closeOnExit} hint={t.closeOnExitHint} {...sw("closeOnExit")} />
        <SwitchControl id="terminal-confirm-close" label={t.confirmClose} hint={t.confirmCloseHint} {...sw("confirmClose")} />
      </Group>
    </div>
  );
}

function Preview({ terminal }: { terminal: TerminalConfig }) {
  const colors = previewColors(terminal.colorScheme, terminal.textColorScheme);
  const font = { fontFamily: terminalFontStack(terminal.fontFamily), fontSize: `${terminal.fontSize}px` };
  return (
    <section aria-label={t.preview} className="flex flex-col gap-2">
      <div className="flex items-baseline justify-between">
        <h3 className="text-meta font-medium uppercase tracking-wide text-muted-foreground">{t.preview}</h3>
        <span className="text-meta text-muted-foreground">{t.previewNote}</span>
      </div>
      <div className="overflow-hidden rounded-lg border">
        <div className="flex items-center justify-between border-b bg-card px-3 py-1.5 text-meta">
          <span>{t.previewBar}</span>
          <span className="rounded bg-secondary px-1.5 py-0.5">{SCHEME_NAMES[terminal.colorScheme]}</span>
        </div>
        <div data-testid="terminal-preview" style={{ ...font, background: COLOR_SCHEMES[terminal.colorScheme].background, color: colors.text, lineHeight: 1.4 }} className="px-3 py-2">
          <div><span style={{ color: colors.green }}>vesk-ide</span> <span style={{ color: colors.blue }}>on main</span> ❯ git status --short</div>
          <div><span style={{ color: colors.blue }}>{"\u00a0M"}</span> web/src/settings/TerminalSection.tsx</div>
          <div><span style={{ color: colors.green }}>??</span> docs/settings.md</div>
          <div style={{ height: "1.4em" }} />
          <div><span style={{ color: colors.green }}>vesk-ide</span> <span style={{ color: colors.blue }}>on main</span> ❯ <span style={{ display: "inline-block", width: "0.54em", height: "1em", verticalAlign: "text-bottom", background: colors.text }} /></div>
        </div>
      </div>
      <p className="text-meta text-muted-foreground">{t.previewApply}</p>
    </section>
  );
}
