// @vitest-environment jsdom
// The presentation rules of bot Markdown: which links open, raw HTML and images as text, and code
// blocks with their language and copy button.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BotMarkdown } from "./BotMarkdown";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));
afterEach(cleanup);

describe("bot markdown", () => {
  it("opens only https links; others are underlined text with their address as tooltip", () => {
    render(<BotMarkdown text={"[safe](https://example.com) [plain](http://example.com) [bad](javascript:alert(1))"} />);
    expect(screen.getByRole("link", { name: "safe" }).getAttribute("title")).toBe("https://example.com");
    expect(screen.queryByRole("link", { name: "plain" })).toBeNull();
    expect(screen.getByText("plain").getAttribute("title")).toBe("http://example.com");
    expect(screen.getByText("bad").getAttribute("title")).toBe("");
  });

  it("shows raw HTML as text and images by their alternative text", () => {
    const { container } = render(<BotMarkdown text={'<b>bold?</b>\n\n![a chart](https://x/y.png)'} />);
    expect(container.querySelector("b")).toBeNull();
    expect(container.textContent).toContain("<b>bold?</b>");
    expect(container.querySelector("img")).toBeNull();
    expect(screen.getByText("a chart")).toBeTruthy();
  });

  it("labels a code block with its language and offers to copy it", () => {
    render(<BotMarkdown text={"```ts\nconst x = 1;\n```"} />);
    expect(screen.getByText("ts")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Copy code" })).toBeTruthy();
  });

  it("copies the code without its final line break and shows Copied for 1500 ms", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    try {
      render(<BotMarkdown text={"```ts\nconst x = 1;\n```"} />);
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy code" })));
      expect(writeText).toHaveBeenCalledWith("const x = 1;");
      const note = screen.getByText("Copied");
      expect(note.className).not.toContain("sr-only");
      expect(note.getAttribute("aria-live")).toBe("polite");
      await act(async () => vi.advanceTimersByTime(1499));
      expect(screen.queryByText("Copied")).not.toBeNull();
      await act(async () => vi.advanceTimersByTime(1));
      expect(screen.queryByText("Copied")).toBeNull();
      // A second copy while the word shows holds it for the whole time again.
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy code" })));
      await act(async () => vi.advanceTimersByTime(1000));
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copied" })));
      await act(async () => vi.advanceTimersByTime(1499));
      expect(screen.queryByText("Copied")).not.toBeNull();
      await act(async () => vi.advanceTimersByTime(1));
      expect(screen.queryByText("Copied")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
