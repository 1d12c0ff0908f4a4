// Settings, Connections: one button per catalog provider that opens the profile's account dialog.
import { Bug, ChevronRight, GitPullRequest, Kanban, Plus, type LucideIcon } from "lucide-react";
import { useRef, useState } from "react";
import type { CatalogProvider } from "../bindings/commands";
import { ProfileAccountDialog, useBotCatalog } from "../bots/catalog/BotCatalogViews";
import { usedBy } from "../bots/catalog/catalog-rules";
import { providerCopy } from "../bots/connections/connections-copy";
import { connectionsSettingsCopy as s } from "./connections-copy";
import { Group } from "./controls";

const PROVIDERS: CatalogProvider[] = ["github", "linear", "sentry"];
/** Each provider's icon: what bots reach through it (pull requests, issues, error issues). */
const PROVIDER_ICONS: Record<CatalogProvider, LucideIcon> = { github: GitPullRequest, linear: Kanban, sentry: Bug };

export function ConnectionsSection() {
  const catalog = useBotCatalog(null);
  const [open, setOpen] = useState<CatalogProvider | null>(null);
  const buttons = useRef<Partial<Record<CatalogProvider, HTMLButtonElement | null>>>({});
  return (
    <div id="settings-connected-apps">
      <Group title={s.heading}>
        <div className="flex flex-col gap-1 py-2">
          {PROVIDERS.map((provider) => {
            const account = catalog.view?.accounts.find((a) => a.provider === provider);
            const Icon = PROVIDER_ICONS[provider];
            return (
              <button
                key={provider}
                ref={(element) => {
                  buttons.current[provider] = element;
                }}
                type="button"
                disabled={catalog.view === null || catalog.busy}
                onClick={() => setOpen(provider)}
                className="flex items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-accent disabled:opacity-50"
              >
                <span data-provider-icon={provider} className="flex size-7 shrink-0 items-center justify-center rounded-md border border-hairline text-muted-foreground">
                  <Icon size={16} aria-hidden />
                </span>
                <span className="flex flex-col">
                  <span className="font-medium">{providerCopy[provider].label}</span>
                  <span className="text-meta text-muted-foreground">{account ? `${account.label} · ${usedBy(account.usedBy)}` : providerCopy[provider].summary}</span>
                </span>
                {account ? (
                  <span className="ml-auto flex items-center gap-1 text-meta text-muted-foreground">
                    {s.connected}
                    <ChevronRight size={14} aria-hidden />
                  </span>
                ) : (
                  <span className="ml-auto">
                    <Plus size={14} aria-hidden />
                    <span className="sr-only">{s.connect}</span>
                  </span>
                )}
              </button>
            );
          })}
        </div>
        {catalog.initialError && (
          <div role="alert" className="flex items-center gap-2 pb-2">
            Could not read account connections.
            <button type="button" className="h-8 rounded-md border border-input px-3 text-ui hover:bg-accent" onClick={catalog.reload}>
              Retry loading accounts
            </button>
          </div>
        )}
      </Group>
      {open && <ProfileAccountDialog catalog={catalog} provider={open} onClose={() => setOpen(null)} returnFocus={() => buttons.current[open] ?? null} />}
    </div>
  );
}
