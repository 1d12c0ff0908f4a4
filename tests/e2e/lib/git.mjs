// git for the browser tests: no user or system configuration, a fixed author.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";

export const GIT_ENV = {
  ...process.env,
  GIT_CONFIG_GLOBAL: "/dev/null",
  GIT_CONFIG_NOSYSTEM: "1",
  GIT_AUTHOR_NAME: "Test",
  GIT_AUTHOR_EMAIL: "test@example.com",
  GIT_COMMITTER_NAME: "Test",
  GIT_COMMITTER_EMAIL: "test@example.com",
};

/** Runs git in `cwd`; its trimmed output. */
export const git = (cwd, ...args) => execFileSync("git", args, { cwd, env: GIT_ENV, encoding: "utf8" }).trim();

/** A new repository at `work` on `main` with one commit, "first", holding a README.md. */
export function repositoryWithOneCommit(work) {
  execFileSync("git", ["init", "-q", "-b", "main", work], { env: GIT_ENV });
  writeFileSync(join(work, "README.md"), "hello\n");
  git(work, "add", ".");
  git(work, "commit", "-q", "-m", "first");
}

/**
 * A repository at `work` whose one commit ("first", a README.md) is pushed to a new bare repository
 * at `remote`, its origin, with `main` tracking it.
 */
export function repositoryWithRemote(remote, work) {
  execFileSync("git", ["init", "-q", "--bare", "-b", "main", remote], { env: GIT_ENV });
  repositoryWithOneCommit(work);
  git(work, "remote", "add", "origin", remote);
  git(work, "push", "-q", "-u", "origin", "main");
}
