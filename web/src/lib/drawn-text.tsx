// Text drawn by CSS from a data attribute. A control whose label names it whole (a change row's
// "README.md, modified", a title button's "Configuration: Scout") shows more than that name: drawn
// this way, the extra text is seen but stays out of the control's name, so the name still holds
// all the text a person sees as words of it.
export function DrawnText({ text, className = "" }: { text: string; className?: string }) {
  return <span data-text={text} className={`${className} before:content-[attr(data-text)]`} />;
}
