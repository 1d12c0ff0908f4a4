// The marks of the agent harnesses, drawn at 18 × 18 by default and hidden from assistive technology.
import { Bot } from "lucide-react";
import agentIcons from "./agent-icons.json";

type AgentIcon = { width: number; height: number; paths: { fill: string; d: string }[] };
// The marks drawn from path data live in agent-icons.json, which the native pointer overlay reads
// too, so both draw the same artwork.
const iconPaths: Record<string, AgentIcon | undefined> = agentIcons;

export function AgentBrandIcon({ harness, size = 18 }: { harness: string | null; size?: number }) {
  const common = { width: size, height: size, "aria-hidden": true, focusable: false } as const;
  const icon = harness !== null && Object.hasOwn(iconPaths, harness) ? iconPaths[harness] : undefined;
  if (icon) {
    return (
      <svg {...common} viewBox={`0 0 ${icon.width} ${icon.height}`}>
        {icon.paths.map((path, index) => (
          <path key={index} fill={path.fill} d={path.d} />
        ))}
      </svg>
    );
  }
  switch (harness) {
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
