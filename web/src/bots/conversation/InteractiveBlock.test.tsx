// @vitest-environment jsdom
// An interface block rendered: every kind of element shows, a slider's change recalculates the
// values bound to it, a drawing's detail shows on hover, focus and pin under that drawing only, and an invalid block shows its note.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { InteractiveBlock } from "./InteractiveBlock";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));
afterEach(cleanup);

const el = (type: string, props: Record<string, unknown> = {}, children: string[] = []) => ({ type, props, children });
const LAYOUT = JSON.stringify({
  root: "root",
  state: { qty: 2, price: 10, size: "M", gift: false, note: "" },
  elements: {
    root: el("Stack", { gap: "sm" }, ["title", "row", "table", "more", "chart", "copy", "div"]),
    title: el("Heading", { text: "Order", level: 2 }),
    row: el("Row", { wrap: true }, ["qty", "total", "size", "gift", "note"]),
    qty: el("Slider", { label: "Quantity", bind: "/qty", min: 1, max: 10, unit: "items" }),
    total: el("Value", { label: "Total", value: { $computed: "multiply", args: [{ $state: "/qty" }, { $state: "/price" }] }, currency: "USD", digits: 2 }),
    size: el("Select", { label: "Size", bind: "/size", options: ["S", "M", "L"] }),
    gift: el("Switch", { label: "Gift wrap", bind: "/gift" }),
    note: el("Input", { label: "Note", bind: "/note", placeholder: "Anything else?" }),
    table: el("Table", { headers: ["Item", "Price"], rows: [["Shirt", "10"]] }, ["tr"]),
    tr: el("TableRow", {}, ["th", "td"]),
    th: el("TableCell", { heading: true }, ["cell-text"]),
    "cell-text": el("Text", { text: "Hat" }),
    td: el("TableCell", { align: "right" }, ["cell-price"]),
    "cell-price": el("Text", { text: "5", tone: "muted" }),
    more: el("Collapsible", { label: "Details", initiallyOpen: false }, ["more-text"]),
    "more-text": el("Text", { text: "Ships in a week." }),
    chart: el("Svg", { label: "Sales", width: 200, height: 100 }, ["bar", "bar2", "dot", "axis", "lbl"]),
    bar: el("Rect", { x: 10, y: 10, width: 20, height: 80, tone: "added", detail: { label: "Monday", value: "80" } }),
    bar2: el("Rect", { x: 40, y: 30, width: 20, height: 60, tone: "added", detail: { label: "Tuesday", value: "60" } }),
    dot: el("Circle", { cx: 100, cy: 50, r: 5 }),
    axis: el("Line", { x1: 0, y1: 99, x2: 200, y2: 99, tone: "grid" }),
    lbl: el("Label", { x: 10, y: 98, text: "Mon" }),
    copy: el("Copy", { label: "Copy order", text: "2 shirts" }),
    div: el("Divider"),
  },
});

describe("interactive block", () => {
  it("shows every element and recalculates values when a control changes", () => {
    render(<InteractiveBlock raw={LAYOUT} interactive onSend={async () => true} />);
    expect(screen.getByRole("heading", { name: "Order" })).toBeTruthy();
    expect(screen.getByText("$20.00")).toBeTruthy();
    expect(screen.getByRole("rowheader", { name: "Hat" })).toBeTruthy();
    expect(screen.getByRole("cell", { name: "Shirt" })).toBeTruthy();
    fireEvent.change(screen.getByRole("slider", { name: /Quantity/ }), { target: { value: "3" } });
    expect(screen.getByText("$30.00")).toBeTruthy();
    expect(screen.getByText("3 items")).toBeTruthy();
    fireEvent.focus(screen.getByRole("button", { name: "Monday: 80" }));
    expect(screen.getByText("Monday: 80")).toBeTruthy();
  });

  it("shows a drawing's detail for the hovered shape, else the focused one, else the pinned one", () => {
    const { container } = render(<InteractiveBlock raw={LAYOUT} interactive onSend={async () => true} />);
    const line = () => container.querySelector("figure p[aria-live]")?.textContent;
    const monday = screen.getByRole("button", { name: "Monday: 80" });
    const tuesday = screen.getByRole("button", { name: "Tuesday: 60" });
    fireEvent.focus(monday);
    fireEvent.mouseEnter(tuesday);
    expect(line()).toBe("Tuesday: 60");
    fireEvent.mouseLeave(tuesday);
    expect(line()).toBe("Monday: 80");
    // A click pins, a second click keeps the pin; Enter toggles it and Escape clears it.
    fireEvent.click(tuesday);
    fireEvent.click(tuesday);
    fireEvent.blur(monday);
    expect(line()).toBe("Tuesday: 60");
    fireEvent.keyDown(tuesday, { key: "Enter" });
    expect(line()).toBe("");
    fireEvent.keyDown(tuesday, { key: " " });
    expect(line()).toBe("Tuesday: 60");
    fireEvent.keyDown(tuesday, { key: "Escape" });
    expect(line()).toBe("");
  });

  it("keeps each drawing's detail line to its own shapes", () => {
    const two = JSON.stringify({
      root: "root",
      elements: {
        root: el("Stack", {}, ["a", "b"]),
        a: el("Svg", { label: "Sales", width: 100, height: 100 }, ["a-bar"]),
        "a-bar": el("Rect", { x: 10, y: 10, width: 20, height: 80, detail: { label: "Mon", value: "80" } }),
        b: el("Svg", { label: "Costs", width: 100, height: 100 }, ["b-bar"]),
        "b-bar": el("Rect", { x: 10, y: 10, width: 20, height: 50, detail: { label: "Tue", value: "50" } }),
      },
    });
    const { container } = render(<InteractiveBlock raw={two} interactive onSend={async () => true} />);
    const lines = () => [...container.querySelectorAll("figure p[aria-live]")].map((p) => p.textContent);
    fireEvent.mouseEnter(screen.getByRole("button", { name: "Mon: 80" }));
    expect(lines()).toEqual(["Mon: 80", ""]);
    fireEvent.click(screen.getByRole("button", { name: "Tue: 50" }));
    expect(lines()).toEqual(["Mon: 80", "Tue: 50"]);
  });

  it("takes up to 4,000 characters in a text control, counting an emoji once", () => {
    const fields = JSON.stringify({
      root: "root",
      state: { note: "" },
      elements: {
        root: el("Form", { submitLabel: "Send" }, ["note", "more"]),
        note: el("Input", { label: "Note", bind: "/note" }),
        more: el("TextField", { label: "More", multiline: true }),
      },
    });
    render(<InteractiveBlock raw={fields} interactive onSend={async () => true} />);
    for (const name of ["Note", "More"]) {
      const box = screen.getByRole("textbox", { name }) as HTMLInputElement;
      fireEvent.change(box, { target: { value: "😀".repeat(4001) } });
      expect(box.value).toBe("😀".repeat(4000));
    }
  });

  it("ignores changes when the conversation allows no answer", () => {
    render(<InteractiveBlock raw={LAYOUT} interactive={false} onSend={async () => true} />);
    fireEvent.change(screen.getByRole("slider", { name: /Quantity/ }), { target: { value: "3" } });
    expect(screen.getByText("$20.00")).toBeTruthy();
  });

  it("shows a note instead of an invalid block", () => {
    render(<InteractiveBlock raw={'{"root":"x","elements":{}}'} interactive onSend={async () => true} />);
    expect(screen.getByText("This part of the answer could not be shown.")).toBeTruthy();
  });
});
