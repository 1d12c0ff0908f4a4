// The Blade language: the Blade tokenizer over the whole document, with an HTML parse of the
// whole document mixed in over the markup between directives and echoes.
import { htmlLanguage } from "@codemirror/lang-html";
import { Language, LanguageSupport, StreamLanguage } from "@codemirror/language";
import { parseMixed, Parser, type Input, type PartialParse, type TreeFragment } from "@lezer/common";
import { tags } from "@lezer/highlight";
import { blade } from "./blade";

const bladeStream = StreamLanguage.define({
  ...blade,
  tokenTable: { bladeMarkup: tags.content, bladeControl: tags.controlKeyword, bladeComment: tags.blockComment, bladeCode: [] },
});

const markupHtml = htmlLanguage.parser.configure({ dialect: "selfClosing noMatch" });

const mixHtml = parseMixed((node) => (node.type.isTop ? { parser: markupHtml, overlay: (child) => child.type.name === "bladeMarkup" } : null));

/** The stream parse wrapped so that the HTML overlay is mounted on its tree. */
class BladeParser extends Parser {
  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    return mixHtml(bladeStream.parser.startParse(input, fragments, ranges), input, fragments, ranges);
  }
}

export const bladeLanguage = new Language(bladeStream.data, new BladeParser(), [], "blade");

export function bladeSupport(): LanguageSupport {
  return new LanguageSupport(bladeLanguage);
}
