// The fixed part of the front end's generated bindings, the module "runtime.ts": how a command call
// reaches the back end (the transport the page sets), the result value of a wrapped call, the
// error an unwrapped IpcError result throws, and the channel a streaming command takes. It reads
// IpcError and IpcErrorKind from the generated "commands.ts".
#pragma once

#include <string_view>

namespace vesk::desktop::ipc {

std::string_view bindings_runtime();

}  // namespace vesk::desktop::ipc
