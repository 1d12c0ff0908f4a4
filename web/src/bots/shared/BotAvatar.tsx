// A bot's face: one of five blob shapes, picked from its id, in its colour, with three pulsing
// dots while it works. Hidden from assistive technology; the row beside it names the bot.
const COLOURS: Record<string, string> = {
  rose: "#dc5881",
  sky: "#3686c4",
  indigo: "#6e6cc8",
  violet: "#9862bb",
  amber: "#b67421",
  green: "#39885f",
  teal: "#288c82",
  graphite: "#617083",
};

export const AVATAR_SHAPES = ["galet", "capsule", "triangle", "nuage", "pentagone"] as const;
export type AvatarShape = (typeof AVATAR_SHAPES)[number];
const SIZES = { xs: 16, sm: 24, md: 32, lg: 40 } as const;

const PATHS: Record<AvatarShape, string> = {
  galet: "M20 4c9 0 16 6 16 15s-6 17-16 17S4 29 4 20 11 4 20 4z",
  capsule: "M13 6h14a7 7 0 0 1 7 7v14a7 7 0 0 1-7 7H13a7 7 0 0 1-7-7V13a7 7 0 0 1 7-7z",
  triangle: "M20 5c2 0 3 1 4 3l11 20c1 3 0 6-4 6H9c-4 0-5-3-4-6L16 8c1-2 2-3 4-3z",
  nuage: "M12 32c-5 0-8-3-8-7 0-4 3-6 6-6 0-6 4-10 10-10s10 4 10 9c4 0 6 3 6 7 0 4-3 7-7 7H12z",
  pentagone: "M20 4l15 11-6 18H11L5 15 20 4z",
};

/** The shape of a seed: its 32-bit code-point hash, modulo five. */
export function avatarShape(seed: string): AvatarShape {
  let h = 0;
  for (const ch of seed) h = (Math.imul(h, 31) + (ch.codePointAt(0) ?? 0)) | 0;
  return AVATAR_SHAPES[(h >>> 0) % AVATAR_SHAPES.length];
}

export const avatarColour = (name: string) => COLOURS[name] ?? COLOURS.graphite;

type AvatarProps = { name: string; seed?: string; color: string; size?: keyof typeof SIZES; working?: boolean };

export function BotAvatar({ name, seed, color, size = "sm", working = false }: AvatarProps) {
  const px = SIZES[size];
  return (
    <span aria-hidden className="relative inline-flex shrink-0" style={{ width: px, height: px }}>
      <svg viewBox="0 0 40 40" width={px} height={px}>
        <path d={PATHS[avatarShape(seed ?? name)]} fill={avatarColour(color)} />
        <circle cx="15" cy="19" r="2" fill="#fff" />
        <circle cx="25" cy="19" r="2" fill="#fff" />
      </svg>
      {working && (
        <span className="absolute -right-0.5 -bottom-0.5 flex gap-px">
          {[0, 140, 280].map((delay) => (
            <span key={delay} className="size-1 animate-pulse rounded-full bg-foreground" style={{ animationDelay: `${delay}ms` }} />
          ))}
        </span>
      )}
    </span>
  );
}
