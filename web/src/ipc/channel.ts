// The channel a streaming command takes, as the generated bindings declare it.
export { Channel, type ChannelSink } from "../bindings/runtime";
