// Texts of the folder chooser that a page without a window draws.

export const folderChooserCopy = {
  title: "Choose a folder",
  description: "Type a path or open the folders below. Only folder names are read.",
  path: "Folder path",
  pathHint: "Tab completes the name, Enter opens the folder.",
  matching: "Matching folders",
  places: "Places",
  home: "Home",
  foldersIn: (path: string) => `Folders in ${path}`,
  up: "Up one folder",
  showHidden: "Show hidden folders",
  loading: "Reading the folder…",
  empty: "No folders here.",
  truncated: (count: number) => `Only the first ${count} folders are shown; type a path to go further.`,
  link: "A link to a folder elsewhere. The chooser does not follow links; type the folder it points to.",
  linkMark: "link",
  cancel: "Cancel",
  choose: "Choose this folder",
};
