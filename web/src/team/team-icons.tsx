// The icons of the team views: one per member status, and the mark of a member (a bot's avatar, a
// shell, or its harness's brand).
import { CircleCheck, CircleDashed, CircleDot, CircleHelp, CircleX, LoaderCircle, Plug, SquareTerminal, User } from "lucide-react";
import { useBotsStore } from "../bots/page/bots-store";
import { BotAvatar } from "../bots/shared/BotAvatar";
import { AgentBrandIcon } from "../workspace/AgentBrandIcon";
import { isPlainShell, type Member, type MemberStatus } from "./member-status";
import { teamCopy } from "./team-copy";

export function statusText(status: MemberStatus): string {
  return teamCopy.status[status] ?? teamCopy.status.idle;
}

export function StatusIcon({ status, size = 12 }: { status: MemberStatus; size?: number }) {
  const common = { size, "aria-hidden": true } as const;
  switch (status) {
    case "working":
      return <LoaderCircle {...common} className="shrink-0 animate-spin text-live" />;
    case "needsYou":
      return <CircleHelp {...common} className="shrink-0 text-attention" />;
    case "done":
    case "closed":
      return <CircleCheck {...common} className="shrink-0 text-muted-foreground" />;
    case "unknown":
      return <CircleDashed {...common} className="shrink-0 text-muted-foreground" />;
    case "disconnected":
      return <Plug {...common} className="shrink-0 text-attention" />;
    case "failed":
      return <CircleX {...common} className="shrink-0 text-destructive" />;
    default:
      return <CircleDot {...common} className="shrink-0 text-muted-foreground" />;
  }
}

export function MemberIcon({ member, size = 14 }: { member: Member; size?: number }) {
  if (member.kind === "bot") return <BotMemberAvatar member={member} />;
  if (isPlainShell(member)) return <SquareTerminal size={size} aria-hidden className="shrink-0" />;
  if (member.harness === null) return <User size={size} aria-hidden className="shrink-0" />;
  return <AgentBrandIcon harness={member.harness} size={size} />;
}

/** A bot member's avatar: its bot's name and colour, graphite while the bot is not loaded. */
function BotMemberAvatar({ member }: { member: Member }) {
  const bot = useBotsStore((s) => s.bots?.find((b) => b.id === member.botId));
  return <BotAvatar name={bot?.name ?? member.role} seed={member.botId ?? member.role} color={bot?.color ?? "graphite"} size="xs" />;
}
