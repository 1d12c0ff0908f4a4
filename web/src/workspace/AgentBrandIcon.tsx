// The marks of the agent harnesses, drawn at 18 × 18 by default and hidden from assistive technology.
import { Bot } from "lucide-react";

export function AgentBrandIcon({ harness, size = 18 }: { harness: string | null; size?: number }) {
  const common = { width: size, height: size, "aria-hidden": true, focusable: false } as const;
  switch (harness) {
    case "claude":
      return (
        <svg {...common} viewBox="0 0 24 24">
          <path
            fill="#D97757"
            d="M12 2l1.6 6.1L19.8 5l-3.9 5.2 6.1 1.8-6.1 1.8 3.9 5.2-6.2-3.1L12 22l-1.6-6.1L4.2 19l3.9-5.2L2 12l6.1-1.8L4.2 5l6.2 3.1z"
          />
        </svg>
      );
    case "codex":
      return (
        <svg {...common} viewBox="0 0 24 24">
          <path
            fill="#FFFFFF"
            d="M12 2a5 5 0 0 1 4.6 3 5 5 0 0 1 4.4 7.5A5 5 0 0 1 16.6 19 5 5 0 0 1 7.4 19 5 5 0 0 1 3 11.5 5 5 0 0 1 7.4 5 5 5 0 0 1 12 2zm0 3.5a3 3 0 0 0-3 3v7a3 3 0 0 0 6 0v-7a3 3 0 0 0-3-3z"
          />
        </svg>
      );
    case "opencode":
      return (
        <svg {...common} viewBox="0 0 240 300">
          <path fill="#4B4646" d="M0 0h240v300H0z" />
          <path fill="#F1ECEC" d="M60 60h120v180H60zM90 90v120h60V90z" />
        </svg>
      );
    case "omp":
      return (
        <svg {...common} viewBox="0 0 120 90">
          <rect x="10" y="20" width="100" height="14" rx="4" fill="#fafafa" />
          <rect x="22" y="30" width="12" height="50" rx="3" fill="#fafafa" />
          <rect x="86" y="30" width="12" height="32" rx="3" fill="#fafafa" />
          <rect x="82" y="60" width="20" height="14" rx="3" fill="#f97316" />
          <circle cx="14" cy="27" r="3" fill="#0d0d0d" />
          <circle cx="106" cy="27" r="3" fill="#0d0d0d" />
        </svg>
      );
    default:
      return <Bot size={size} aria-hidden />;
  }
}
