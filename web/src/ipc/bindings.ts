// The bindings object `commands`, generated from the back end's command table, carried over the
// page's bridge.
import { commands } from "../bindings/commands";
import { setInvoke } from "../bindings/runtime";
import { invoke } from "./bridge";

setInvoke((command, args) => invoke(command, args));

export { commands };
