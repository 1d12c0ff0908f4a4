// Rules every rendered Markdown text follows: a link the page itself can never follow (it opens in
// the system browser through `open_link`, and only when its address may be opened), and images
// shown by their text, since they would load from anywhere.
import type { Components } from "react-markdown";
import { openLink } from "../pull-request/open-link";

/** The link component: `openable` decides which addresses open; the others are plain underlined text. */
export function linkRule(openable: (href: string) => boolean): NonNullable<Components["a"]> {
  return function Link({ href, children }) {
    if (!href || !openable(href)) {
      return (
        <span title={href ?? ""} className="underline">
          {children}
        </span>
      );
    }
    // No href: the page can never follow the link, by any click or key.
    return (
      <a
        role="link"
        tabIndex={0}
        title={href}
        className="cursor-pointer text-[var(--code-function)] underline"
        onClick={() => void openLink(href)}
        onKeyDown={(event) => {
          if (event.key === "Enter") void openLink(href);
        }}
      >
        {children}
      </a>
    );
  };
}

export const imageRule: NonNullable<Components["img"]> = ({ alt }) => <span>{alt ?? ""}</span>;
