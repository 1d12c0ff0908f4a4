// A private sshd on 127.0.0.1 for the remote host tests: its own host and user keys, and a bin
// folder whose `ssh` reaches it under any host alias with strict host key checking.
import { spawn, spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createServer, connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { until } from "./vesk.mjs";

const SSHD = "/usr/sbin/sshd";

const freePort = () =>
  new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

const listens = (port) =>
  new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });

/** Why no loopback sshd can run here, or null. */
export function sshdMissing() {
  return existsSync(SSHD) ? null : "sshd is not installed";
}

/**
 * Starts sshd; logins get `environment` (HOME, PATH …). Answers { bin, port, stop() }, where
 * `bin` holds the `ssh` to put first on the program's PATH.
 */
export async function startLoopbackSshd(environment = {}) {
  const dir = await mkdtemp(join(tmpdir(), "vesk-sshd-"));
  for (const key of ["host_key", "user_key"]) {
    const made = spawnSync("ssh-keygen", ["-q", "-t", "ed25519", "-N", "", "-C", "vesk-test", "-f", join(dir, key)]);
    if (made.status !== 0) throw new Error(`ssh-keygen failed: ${made.stderr}`);
  }
  await writeFile(join(dir, "authorized_keys"), await readFile(join(dir, "user_key.pub")));
  await chmod(join(dir, "user_key"), 0o600);
  const port = await freePort();
  const variables = Object.entries(environment).map(([name, value]) => ` ${name}=${value}`).join("");
  await writeFile(
    join(dir, "sshd_config"),
    `Port ${port}\nListenAddress 127.0.0.1\nHostKey ${join(dir, "host_key")}\nPidFile none\n` +
      `AuthorizedKeysFile ${join(dir, "authorized_keys")}\nPubkeyAuthentication yes\nPasswordAuthentication no\n` +
      "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\nPermitRootLogin prohibit-password\nLogLevel ERROR\n" +
      // Counting as nested keeps the account's interactive set-up out of the logins.
      `SetEnv SHLVL=1${variables}\n`,
  );
  const hostLine = (await readFile(join(dir, "host_key.pub"), "utf8")).trim();
  await writeFile(join(dir, "known_hosts"), `[127.0.0.1]:${port} ${hostLine}\n`);
  await writeFile(
    join(dir, "ssh_config"),
    `Host *\n  HostName 127.0.0.1\n  Port ${port}\n  IdentityFile ${join(dir, "user_key")}\n  IdentitiesOnly yes\n` +
      `  UserKnownHostsFile ${join(dir, "known_hosts")}\n  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n` +
      "  BatchMode yes\n  LogLevel ERROR\n",
  );
  if (process.getuid?.() === 0) await mkdir("/run/sshd", { recursive: true, mode: 0o755 });
  const sshd = spawn(SSHD, ["-D", "-e", "-f", join(dir, "sshd_config")], { stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  sshd.stderr.on("data", (data) => (log += data));
  await until(async () => {
    if (sshd.exitCode !== null) throw new Error(`sshd ended: ${log}`);
    return listens(port);
  }, { what: "sshd listening", timeout: 10000 });
  const bin = join(dir, "bin");
  await mkdir(bin);
  await writeFile(join(bin, "ssh"), `#!/bin/sh\nexec /usr/bin/ssh -F '${join(dir, "ssh_config")}' "$@"\n`, { mode: 0o755 });
  const login = spawnSync(join(bin, "ssh"), ["127.0.0.1", "true"], { encoding: "utf8" });
  if (login.status !== 0) throw new Error(`ssh login to the loopback sshd failed: ${login.stderr}`);
  return {
    bin,
    port,
    async stop() {
      sshd.kill("SIGTERM");
      await rm(dir, { recursive: true, force: true });
    },
  };
}
