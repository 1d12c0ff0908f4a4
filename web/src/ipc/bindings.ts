// The bindings object `commands`: one method per back-end command the front end may call. The
// method name is the command name in lower camelCase, its parameters are the command's arguments in
// order, and it yields a wrapped result (raw commands yield the call itself).
import { invoke } from "./bridge";
import { toResult, type IpcError, type Result } from "./result";
import type { AppConfig, AppInfo, ConfigSnapshot } from "./types";

export const commands = {
  appInfo(): Promise<AppInfo> {
    return invoke("app_info", {});
  },
  getConfig(): Promise<Result<ConfigSnapshot, IpcError>> {
    return toResult(invoke("get_config", {}));
  },
  updateConfig(config: AppConfig): Promise<Result<ConfigSnapshot, IpcError>> {
    return toResult(invoke("update_config", { config }));
  },
  openConfigFile(): Promise<Result<null, IpcError>> {
    return toResult(invoke("open_config_file", {}));
  },
  listShells(): Promise<Result<string[], IpcError>> {
    return toResult(invoke("list_shells", {}));
  },
};
