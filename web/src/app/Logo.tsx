/** The application's mark: an orange rounded square with a dark emblem. */
export function Logo({ size = 24 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 512 512" role="img" aria-label="Vesk">
      <rect width="512" height="512" rx="112" fill="#f0974b" />
      <path d="M136 152h64l56 148 56-148h64l-92 216h-56z" fill="#1a1a1a" />
    </svg>
  );
}
