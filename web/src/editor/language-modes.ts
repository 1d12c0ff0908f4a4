// Language modes, loaded on first use: one load per language, a failed load forgotten so the
// next use tries again.
import type { Extension } from "@codemirror/state";
import type { Language } from "./language";

type Loader = () => Promise<Extension>;

const stream = async (load: () => Promise<Parameters<typeof import("@codemirror/language").StreamLanguage.define>[0]>) => {
  const [{ StreamLanguage }, parser] = await Promise.all([import("@codemirror/language"), load()]);
  return StreamLanguage.define(parser);
};

const LOADERS: Record<Language, Loader> = {
  bash: () => stream(async () => (await import("@codemirror/legacy-modes/mode/shell")).shell),
  blade: async () => (await import("./modes/blade-language")).bladeSupport(),
  c: async () => (await import("@codemirror/lang-cpp")).cpp(),
  cpp: async () => (await import("@codemirror/lang-cpp")).cpp(),
  csharp: () => stream(async () => (await import("@codemirror/legacy-modes/mode/clike")).csharp),
  css: async () => (await import("@codemirror/lang-css")).css(),
  dockerfile: () => stream(async () => (await import("@codemirror/legacy-modes/mode/dockerfile")).dockerFile),
  dotenv: () => stream(async () => (await import("./modes/dotenv")).dotenv),
  go: async () => (await import("@codemirror/lang-go")).go(),
  html: async () => (await import("@codemirror/lang-html")).html(),
  java: async () => (await import("@codemirror/lang-java")).java(),
  javascript: async () => (await import("@codemirror/lang-javascript")).javascript(),
  json: async () => (await import("@codemirror/lang-json")).json(),
  jsonc: async () => (await import("./jsonc")).jsonc(),
  jsx: async () => (await import("@codemirror/lang-javascript")).javascript({ jsx: true }),
  kotlin: () => stream(async () => (await import("@codemirror/legacy-modes/mode/clike")).kotlin),
  lua: () => stream(async () => (await import("@codemirror/legacy-modes/mode/lua")).lua),
  makefile: () => stream(async () => (await import("./modes/makefile")).makefile),
  markdown: async () => (await import("@codemirror/lang-markdown")).markdown(),
  php: async () => (await import("@codemirror/lang-php")).php(),
  python: async () => (await import("@codemirror/lang-python")).python(),
  ruby: () => stream(async () => (await import("@codemirror/legacy-modes/mode/ruby")).ruby),
  rust: async () => (await import("@codemirror/lang-rust")).rust(),
  scss: async () => (await import("@codemirror/lang-sass")).sass(),
  sql: async () => (await import("@codemirror/lang-sql")).sql(),
  toml: () => stream(async () => (await import("@codemirror/legacy-modes/mode/toml")).toml),
  tsx: async () => (await import("@codemirror/lang-javascript")).javascript({ jsx: true, typescript: true }),
  typescript: async () => (await import("@codemirror/lang-javascript")).javascript({ typescript: true }),
  vue: async () => (await import("@codemirror/lang-vue")).vue(),
  xml: async () => (await import("@codemirror/lang-xml")).xml(),
  yaml: async () => (await import("@codemirror/lang-yaml")).yaml(),
};

const loads = new Map<Language, Promise<Extension>>();
const loaded = new Map<Language, Extension>();

/** The mode when it has already loaded, else undefined. */
export function loadedMode(language: Language): Extension | undefined {
  return loaded.get(language);
}

/** Loads a language's mode once; concurrent uses share the load. */
export function loadMode(language: Language, loaders: Record<Language, Loader> = LOADERS): Promise<Extension> {
  let load = loads.get(language);
  if (!load) {
    load = loaders[language]().then(
      (mode) => {
        loaded.set(language, mode);
        return mode;
      },
      (error: unknown) => {
        loads.delete(language);
        throw error;
      },
    );
    loads.set(language, load);
  }
  return load;
}
