// The command line that lets a local agent read the live stream. curl reads the bearer header from
// its standard input as a configuration line, so the token never appears among any process's
// arguments.
import type { LiveCredentials } from "../ipc/types";
import { performanceSettingsCopy as copy } from "./performance-copy";

const URL_FORM = /^http:\/\/127\.0\.0\.1:([1-9][0-9]{0,4})\/v1\/live$/;
const TOKEN_FORM = /^[A-Za-z0-9_-]{20,256}$/;
const CURL_OPTIONS = " --disable --config - --noproxy 127.0.0.1 --no-buffer --fail --silent --show-error ";

/** The command text; credentials of another form fail with the "invalid" text. */
export function liveConnectionCommand({ url, token }: LiveCredentials, windows: boolean): string {
  const port = URL_FORM.exec(url)?.[1];
  if (port === undefined || Number(port) > 65535 || !TOKEN_FORM.test(token)) throw new Error(copy.connectionInvalid);
  const header = `header = "Authorization: Bearer ${token}"`;
  const feed = windows ? `'${header}' | curl.exe` : `printf '%s\\n' '${header}' | curl`;
  return `${feed}${CURL_OPTIONS}"${url}"`;
}
