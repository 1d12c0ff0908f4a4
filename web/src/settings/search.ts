// Settings search: every word of the query must occur in an entry's label, section, tab or keywords;
// results are ranked by how the label matches, then by the keywords.

export type SearchEntry = {
  id: string;
  section: string;
  tab: string | null;
  label: string;
  keywords: string;
  macOnly?: boolean;
};

export type SearchLabels = {
  section(id: string): string;
  tab(section: string, tab: string): string;
};

/** Unicode decomposition without combining marks, lower-cased and trimmed. */
export function normalize(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase().trim();
}

function rank(entry: SearchEntry, query: string): number {
  const label = normalize(entry.label);
  if (label === query) return 0;
  if (label.startsWith(query)) return 1;
  if (label.includes(query)) return 2;
  if (normalize(entry.keywords).includes(query)) return 3;
  return 4;
}

export function searchSettings(
  query: string,
  entries: readonly SearchEntry[],
  labels: SearchLabels,
  mac: boolean,
): SearchEntry[] {
  const wanted = normalize(query);
  if (!wanted) return [];
  const words = wanted.split(/\s+/);
  const matches = entries
    .map((entry, index) => ({ entry, index }))
    .filter(({ entry }) => {
      if (entry.macOnly && !mac) return false;
      const haystack = normalize(
        [entry.label, labels.section(entry.section), entry.tab ? labels.tab(entry.section, entry.tab) : "", entry.keywords].join(" "),
      );
      return words.every((word) => haystack.includes(word));
    })
    .map(({ entry, index }) => ({ entry, index, rank: rank(entry, wanted) }));
  matches.sort((a, b) => a.rank - b.rank || a.index - b.index);
  return matches.map(({ entry }) => entry);
}
