// Names GitHub accepts for an account and a repository, and the texts of a failed remote creation.
import type { IpcErrorKind } from "../bindings/commands";
import { createRemoteCopy as copy } from "./pull-request-copy";

const ACCOUNT = /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,37}[A-Za-z0-9])?$/;
const REPOSITORY = /^[A-Za-z0-9._-]{1,100}$/;

export function isValidAccountName(name: string): boolean {
  return ACCOUNT.test(name);
}

export function isValidRepoName(name: string): boolean {
  return REPOSITORY.test(name) && name !== "." && name !== "..";
}

export function createRemoteFailureText(kind: IpcErrorKind, message: string): string {
  switch (kind) {
    case "ghNotInstalled":
    case "ghNotLoggedIn":
    case "invalidRepoName":
    case "remoteNameTaken":
    case "remoteAlreadyExists":
      return copy.errors[kind];
    default:
      return copy.failed(message);
  }
}
