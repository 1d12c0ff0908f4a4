// Result values of wrapped command calls and their unwrapping, as the generated bindings declare
// them.
export { IpcRequestError, toResult, unwrapResult, type Result } from "../bindings/runtime";
export type { IpcError, IpcErrorKind } from "../bindings/commands";
