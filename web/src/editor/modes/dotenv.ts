// Line tokenizer for environment files (`.env`, `.env.local`, `*.env`).
import type { StreamParser, StringStream } from "@codemirror/language";

export type DotenvState = { quote: string };

/** Consumes an open string up to its closing quote or the end of the line. */
function readString(stream: StringStream, state: DotenvState): string {
  while (!stream.eol()) {
    const ch = stream.next()!;
    if (ch === "\\" && state.quote === '"') {
      stream.next();
    } else if (ch === state.quote) {
      state.quote = "";
      break;
    }
  }
  return "string";
}

export const dotenv: StreamParser<DotenvState> = {
  name: "dotenv",
  startState: () => ({ quote: "" }),
  token(stream, state) {
    if (state.quote) return readString(stream, state);
    const ch = stream.peek();
    if (ch === '"' || ch === "'") {
      state.quote = ch;
      stream.next();
      return readString(stream, state);
    }
    if (stream.eatSpace()) return null;
    if (ch === "#") {
      stream.skipToEnd();
      return "lineComment";
    }
    if (stream.match(/^export(?=\s)/)) return "keyword";
    if (stream.match(/^[\w.-]+(?=\s*=)/)) return "propertyName";
    if (stream.match(/^\$\{[^}]*\}/) || stream.match(/^\$[A-Za-z_]\w*/)) return "variableName";
    if (stream.eat("=")) return "operator";
    if (stream.match(/^[^\s="'$#]+/)) return "string";
    stream.next();
    return null;
  },
  languageData: { commentTokens: { line: "#" } },
};
