// The worktree, file and change commands over the real bridge, on a real repository with a bare
// remote, from a page of the real vesk_ide in Chromium.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { freshFolders, installCallSocket, startVesk } from "./lib/vesk.mjs";
import { git, repositoryWithRemote } from "./lib/git.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

let vesk;
let browser;
let page;
let work;

/** One call over the page's own socket: the whole answer frame. */
const call = (cmd, args) => page.evaluate(([c, a]) => window.__veskCall(c, a), [cmd, args]);
/** The answer's data, failing the test on a rejection. */
async function ok(cmd, args) {
  const answer = await call(cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.data;
}

before(async () => {
  const folders = await freshFolders();
  const remote = join(folders.root, "remote.git");
  work = join(folders.root, "work");
  repositoryWithRemote(remote, work);

  vesk = await startVesk({ folders });

  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"] });
  page = await browser.newPage();
  await page.goto(`${vesk.address}/`);
  await installCallSocket(page, vesk.token, "worktree-test");
});

after(async () => {
  await browser?.close();
  if (vesk) await vesk.dispose();
});

describe("a worktree over the bridge", () => {
  test("is known once its project is added", async () => {
    const unknown = await call("read_file", { worktreePath: work, relativePath: "README.md" });
    assert.deepEqual(unknown.error, { kind: "worktreeNotFound", message: `worktree not found: ${work}` });
    const repo = await ok("add_repo", { path: work, folderId: null });
    // Before the page lists its worktrees.
    assert.equal((await ok("read_file", { worktreePath: work, relativePath: "README.md" })).content, "hello\n");
    const list = await ok("list_worktrees", { repoId: repo.id });
    assert.equal(list.length, 1);
    assert.equal(list[0].isMain, true);
  });

  test("each file command", async () => {
    const at = (rest) => ({ worktreePath: work, ...rest });
    assert.equal((await ok("list_directory", at({ relativePath: "" }))).entries.some((e) => e.name === "README.md"), true);
    const readme = await ok("read_file", at({ relativePath: "README.md" }));
    assert.equal(readme.content, "hello\n");
    assert.equal(await ok("create_worktree_path", at({ directory: "", name: "notes.txt", folder: false })), "notes.txt");
    const written = await ok("write_file", at({ relativePath: "notes.txt", content: "one\n", expectedHash: null }));
    const stale = await call("write_file", at({ relativePath: "notes.txt", content: "two\n", expectedHash: readme.hash }));
    assert.equal(stale.ok, false);
    assert.equal(stale.error.kind, "fileChanged");
    await ok("write_file", at({ relativePath: "notes.txt", content: "two\n", expectedHash: written.hash }));
    assert.equal(await ok("rename_worktree_file", at({ relativePath: "notes.txt", name: "kept.txt" })), "kept.txt");
    const found = await ok("search_worktree_files", at({ directory: "", query: "kept", includeIgnored: false, includeHidden: false }));
    assert.deepEqual(found.map((m) => m.path), ["kept.txt"]);
    const image = await call("read_file_image", at({ relativePath: "kept.txt" }));
    assert.equal(image.ok, false, "a text file is no image");
    await ok("create_worktree_path", at({ directory: "", name: "scratch.txt", folder: false }));
    assert.equal(await ok("delete_worktree_file", at({ relativePath: "scratch.txt" })), null);
    const reveal = await call("reveal_in_file_manager", at({ relativePath: "../outside" }));
    assert.equal(reveal.error.kind, "invalidPath");
  });

  test("each change command", async () => {
    const at = (rest) => ({ worktreePath: work, ...rest });
    await writeFile(join(work, "README.md"), "hello again\n");
    const diff = await ok("read_file_diff", at({ relativePath: "README.md", originalPath: null, source: { kind: "unstaged" } }));
    assert.deepEqual(diff, { original: "hello\n", modified: "hello again\n" });
    assert.equal(await ok("stage_change", at({ relativePath: "README.md" })), null);
    await ok("unstage_change", at({ relativePath: "README.md", originalPath: null }));
    await ok("stage_changes", at({ relativePaths: ["README.md", "kept.txt"] }));
    await writeFile(join(work, "stray.txt"), "stray\n");
    await ok("discard_changes", at({ relativePaths: ["stray.txt"] }));
    await ok("commit_changes", at({ summary: "Second", description: "", amend: false, allowPushed: false }));
    assert.deepEqual(await ok("get_last_commit_message", at({})), { summary: "Second", description: "" });
    assert.equal((await ok("get_branch_sync", at({}))).ahead, 1);
    await ok("push_branch", at({}));
    await ok("fetch_remote", at({}));
    await ok("pull_branch", at({ kind: "fastForward" }));
    await ok("force_push_branch", at({}));
    const commits = await ok("list_commits", at({ limit: 10 }));
    assert.equal(commits.length, 2);
    const files = await ok("list_commit_files", at({ hash: git(work, "rev-parse", "HEAD") }));
    assert.deepEqual(files.map((f) => f.path).sort(), ["README.md", "kept.txt"]);

    const negative = await call("list_commits", at({ limit: -1 }));
    assert.equal(negative.ok, false);
    assert.equal(typeof negative.error, "string", "a bad argument is the shell's argument error");
    assert.match(negative.error, /limit/);
  });
});
