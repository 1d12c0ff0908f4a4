// Text drawn by CSS from a data attribute. A control whose label names it whole (a change row's
// "README.md, modified", a title button's "Configuration: Scout") shows more than that name: drawn
// this way, the extra text is seen but stays out of the control's name, so the name still holds
// all the text a person sees as words of it. `silent` keeps it from assistive technology too, for
// text the control already gives it another way (its description).
export function DrawnText({ text, className = "", silent = false }: { text: string; className?: string; silent?: boolean }) {
  return <span data-text={text} aria-hidden={silent || undefined} className={`${className} before:content-[attr(data-text)]`} />;
}
