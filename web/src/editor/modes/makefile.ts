// Line tokenizer for makefiles (`Makefile`, `GNUmakefile`, `*.mk`).
import type { StreamParser } from "@codemirror/language";

const KEYWORD =
  /^(?:include|-include|sinclude|ifeq|ifneq|ifdef|ifndef|else|endif|define|endef|export|unexport|override|private|vpath)(?=\s|$)/;
// The shortest run, so "CC?=gcc" assigns "CC" with "?=" rather than "CC?" with "=".
const ASSIGNED_NAME = /^[^\s:=#$]+?(?=\s*(?:::=|:=|\+=|\?=|!=|=))/;
const TARGET_NAME = /^[^\s:=#$]+(?=\s*:(?![=:]))/;
const OPERATOR = /^(?:::=|:=|\+=|\?=|!=|=|::|:)/;

export const makefile: StreamParser<Record<string, never>> = {
  name: "makefile",
  startState: () => ({}),
  token(stream) {
    if (stream.eatSpace()) return null;
    if (stream.peek() === "#") {
      stream.skipToEnd();
      return "lineComment";
    }
    if (stream.match(/^\$\([^)]*\)/) || stream.match(/^\$\{[^}]*\}/) || stream.match(/^\$[@%<?^+*|]/)) return "variableName";
    if (stream.match(KEYWORD)) return "keyword";
    // "?=", "+=" and "!=" read as operators, not as a one-character name being assigned.
    if (stream.match(/^[?+!]=/)) return "operator";
    if (stream.match(ASSIGNED_NAME)) return "variableName";
    if (stream.match(TARGET_NAME)) return "labelName";
    if (stream.match(OPERATOR)) return "operator";
    if (stream.match(/^"(?:[^"\\]|\\.)*"/) || stream.match(/^'[^']*'/)) return "string";
    if (stream.match(/^[^\s:$=#"'!?+]+/)) return null;
    stream.next();
    return null;
  },
  languageData: { commentTokens: { line: "#" } },
};
