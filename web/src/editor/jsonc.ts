// JSON with line and block comments: the json mode, with the comment tokens for the comment command.
import { json, jsonLanguage } from "@codemirror/lang-json";
import { LanguageSupport } from "@codemirror/language";

export function jsonc(): LanguageSupport {
  return new LanguageSupport(jsonLanguage, [json().support, jsonLanguage.data.of({ commentTokens: { line: "//", block: { open: "/*", close: "*/" } } })]);
}
