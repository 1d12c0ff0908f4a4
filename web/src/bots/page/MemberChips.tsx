// One toggle chip per bot, in the order of the bots list, pressed when the bot is chosen.
import type { BotSummary } from "../shared/bots-api";
import { BotAvatar } from "../shared/BotAvatar";

export function MemberChips({ bots, chosen, onChange }: { bots: BotSummary[]; chosen: string[]; onChange(members: string[]): void }) {
  return (
    <div className="flex flex-wrap gap-1">
      {bots.map((bot) => {
        const on = chosen.includes(bot.id);
        return (
          <button
            key={bot.id}
            type="button"
            aria-pressed={on}
            onClick={() => onChange(on ? chosen.filter((id) => id !== bot.id) : [...chosen, bot.id])}
            className={`flex items-center gap-1 rounded-full border px-2 py-0.5 ${on ? "border-primary bg-accent" : "border-input"}`}
          >
            <BotAvatar name={bot.name} seed={bot.id} color={bot.color} size="xs" />
            {bot.name}
          </button>
        );
      })}
    </div>
  );
}
