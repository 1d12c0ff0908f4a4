// The mark of an account provider: a monogram drawn in the text colour, so that it follows the
// theme (light on the dark theme, dark on the light one).
import type { CatalogProvider } from "../../bindings/commands";

const LETTER: Record<CatalogProvider, string> = { github: "G", linear: "L", sentry: "S" };

export function ProviderMark({ provider, size = 18 }: { provider: CatalogProvider; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 18 18" aria-hidden data-provider-mark={provider} className="shrink-0">
      <rect x="0.75" y="0.75" width="16.5" height="16.5" rx="4" fill="none" stroke="currentColor" strokeWidth="1.5" />
      <text x="9" y="13" textAnchor="middle" fontSize="10" fontWeight="700" fontFamily="sans-serif" fill="currentColor">
        {LETTER[provider]}
      </text>
    </svg>
  );
}
