// The one layer through which views reach the back end.
export { commands } from "./bindings";
export { appEvents } from "./events";
export { IpcRequestError, toResult, unwrapResult, type IpcError, type Result } from "./result";
export { Channel } from "./channel";
