// The glyph of a tree entry or tab, by its icon category.
import {
  BookOpen, Boxes, Container, Database, File, FileArchive, FileAudio, FileCode, FileCog, FileImage, FileJson,
  FileLock, FileSpreadsheet, FileTerminal, FileText, FileVideo, Folder, FolderCog, FolderGit2, FolderOpen, GitBranch,
  Hammer, KeyRound, Scale, Cpu, Type, type LucideIcon,
} from "lucide-react";
import { fileIconCategory, folderIconCategory, type IconCategory } from "./file-icons";

const GLYPHS: Record<IconCategory, LucideIcon> = {
  folder: Folder,
  gitFolder: FolderGit2,
  settingsFolder: FolderCog,
  package: Boxes,
  lockfile: FileLock,
  docker: Container,
  build: Hammer,
  git: GitBranch,
  secret: KeyRound,
  license: Scale,
  readme: BookOpen,
  config: FileCog,
  text: FileText,
  code: FileCode,
  terminal: FileTerminal,
  data: FileJson,
  spreadsheet: FileSpreadsheet,
  image: FileImage,
  archive: FileArchive,
  audio: FileAudio,
  video: FileVideo,
  font: Type,
  database: Database,
  executable: Cpu,
  file: File,
};

export function FileIcon({ name, directory = false, open = false, size = 14 }: { name: string; directory?: boolean; open?: boolean; size?: number }) {
  const category = directory ? folderIconCategory(name) : fileIconCategory(name);
  const Glyph = category === "folder" && open ? FolderOpen : GLYPHS[category];
  return <Glyph size={size} aria-hidden className="shrink-0 text-muted-foreground" />;
}
