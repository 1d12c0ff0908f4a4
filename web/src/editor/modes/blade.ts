// Line tokenizer for Blade templates (`*.blade.php`): directives, echoes, comments and the PHP
// inside them. The markup between them is highlighted as HTML by the mixed parse in blade-language.ts.
import type { StreamParser, StringStream } from "@codemirror/language";

export type BladeMode =
  | "markup" | "comment" | "verbatim" | "escapedEcho" | "escapedRawEcho" | "echo" | "rawEcho" | "arguments" | "php";

export type BladeState = {
  mode: BladeMode;
  parens: number;
  braces: number;
  quote: string | null;
  blockComment: boolean;
};

export const BLADE_DIRECTIVES = new Set(
  (
    "append auth aware break can canany cannot case checked class component continue csrf dd default disabled dump " +
    "each else elseif elseauth elsecan elsecanany elsecannot elseguest elseisset empty endauth endcan endcanany " +
    "endcannot endcomponent endempty enderror endfor endforeach endforelse endfragment endguest endif endisset " +
    "endonce endphp endprepend endpush endpushonce endprependonce endsection endsession endslot endswitch endunless " +
    "endverbatim endwhile env endenv error extends for foreach forelse fragment guest hasSection if include " +
    "includeFirst includeIf includeUnless includeWhen inject isset js json lang livewire livewireScripts " +
    "livewireStyles method once parent php prepend prependOnce props push pushIf pushOnce readonly required section " +
    "sectionMissing selected session show slot stack style switch unset unless use verbatim vite viteReactRefresh " +
    "while yield flush stop overwrite"
  ).split(" "),
);

const PHP_KEYWORDS = new Set(
  (
    "and array as break case catch clone continue default do echo else elseif empty endfor endforeach endif " +
    "endswitch endwhile fn for foreach function if include include_once instanceof isset list match new or print " +
    "require require_once return static switch throw try unset use while xor yield"
  ).split(" "),
);

/** Consumes an open string to its closing quote or the end of the line. */
function readString(stream: StringStream, state: BladeState): string {
  while (!stream.eol()) {
    const ch = stream.next()!;
    if (ch === "\\") stream.next();
    else if (ch === state.quote) {
      state.quote = null;
      break;
    }
  }
  return "string";
}

/** Consumes an open block comment to its end or the end of the line. */
function readBlockComment(stream: StringStream, state: BladeState): string {
  while (!stream.eol()) {
    if (stream.match("*/")) {
      state.blockComment = false;
      break;
    }
    stream.next();
  }
  return "comment";
}

/** The PHP inside echoes, directive arguments and php blocks. */
function codeToken(stream: StringStream, state: BladeState): string {
  if (state.quote !== null) return readString(stream, state);
  if (state.blockComment) return readBlockComment(stream, state);
  if (
    (state.mode === "echo" && state.braces === 0 && stream.match("}}")) ||
    (state.mode === "rawEcho" && state.braces === 0 && stream.match("!!}")) ||
    (state.mode === "php" && stream.match(/^@endphp\b/))
  ) {
    state.mode = "markup";
    return "bladeControl";
  }
  if (stream.eatSpace()) return "bladeCode";
  if (stream.match("//") || stream.match(/^#(?!\[)/)) {
    stream.skipToEnd();
    return "comment";
  }
  if (stream.match("/*")) {
    state.blockComment = true;
    return readBlockComment(stream, state);
  }
  const ch = stream.peek()!;
  if (ch === "'" || ch === '"' || ch === "`") {
    stream.next();
    state.quote = ch;
    return readString(stream, state);
  }
  if (stream.match(/^\$[A-Za-z_]\w*/)) return "variableName";
  if (stream.match(/^0[xX][\da-fA-F_]+/) || stream.match(/^0[bB][01_]+/) || stream.match(/^\d[\d_]*(?:\.[\d_]+)?(?:[eE][+-]?\d+)?/)) {
    return "number";
  }
  const name = stream.match(/^[A-Za-z_]\w*/) as RegExpMatchArray | null;
  if (name) {
    const lower = name[0].toLowerCase();
    if (lower === "true" || lower === "false") return "bool";
    if (lower === "null") return "null";
    if (PHP_KEYWORDS.has(lower)) return "keyword";
    if (stream.match(/^\s*\(/, false)) return "variableName.function";
    return "bladeCode";
  }
  stream.next();
  if (ch === "{") state.braces += 1;
  else if (ch === "}" && state.braces > 0) state.braces -= 1;
  else if (state.mode === "arguments" && ch === "(") state.parens += 1;
  else if (state.mode === "arguments" && ch === ")") {
    state.parens -= 1;
    if (state.parens <= 0) {
      state.parens = 0;
      state.mode = "markup";
    }
  }
  return "bladeCode";
}

/** Markup between directives: echoes, comments and directives start here. */
function markupToken(stream: StringStream, state: BladeState): string {
  if (stream.match("@{{")) {
    state.mode = "escapedEcho";
    return "bladeMarkup";
  }
  if (stream.match("@{!!")) {
    state.mode = "escapedRawEcho";
    return "bladeMarkup";
  }
  if (stream.match("@@")) return "bladeMarkup";
  if (stream.match("{{--")) {
    state.mode = "comment";
    return "bladeComment";
  }
  if (stream.match("{{") || stream.match("{!!")) {
    state.mode = stream.current() === "{{" ? "echo" : "rawEcho";
    state.braces = 0;
    return "bladeControl";
  }
  if (stream.peek() === "@") {
    const before = stream.pos > 0 ? stream.string.charAt(stream.pos - 1) : "";
    const directive = /^@([A-Za-z_]\w*)/.exec(stream.string.slice(stream.pos));
    if (directive && !/[\w@]/.test(before) && BLADE_DIRECTIVES.has(directive[1])) {
      stream.pos += directive[0].length;
      state.braces = 0;
      const name = directive[1];
      if (name === "verbatim") state.mode = "verbatim";
      else if (stream.match(/^[ \t]*\(/, false)) {
        state.mode = "arguments";
        state.parens = 0;
      } else if (name === "php") state.mode = "php";
      return "bladeControl";
    }
    stream.next();
  } else if (stream.peek() === "{") {
    stream.next();
  }
  stream.match(/^[^@{]+/);
  return "bladeMarkup";
}

export const blade: StreamParser<BladeState> = {
  name: "blade",
  startState: () => ({ mode: "markup", parens: 0, braces: 0, quote: null, blockComment: false }),
  token(stream, state) {
    switch (state.mode) {
      case "comment":
        if (stream.match("--}}")) state.mode = "markup";
        else {
          stream.next();
          while (!stream.eol() && !stream.match("--}}", false)) stream.next();
        }
        return "bladeComment";
      case "verbatim":
        if (stream.match(/^@endverbatim\b/)) {
          state.mode = "markup";
          return "bladeControl";
        }
        stream.next();
        stream.match(/^[^@]+/);
        return "bladeMarkup";
      case "escapedEcho":
      case "escapedRawEcho":
        if (stream.match(state.mode === "escapedEcho" ? "}}" : "!!}")) state.mode = "markup";
        else if (!stream.match(/^[^}!]+/)) stream.next();
        return "bladeMarkup";
      case "markup":
        return markupToken(stream, state);
      default:
        return codeToken(stream, state);
    }
  },
  languageData: { commentTokens: { block: { open: "{{--", close: "--}}" } } },
};
