// Typed event helpers: one entry per front-end event, keyed by the event name in lower camelCase.
// The events and their payload types are the generated list of the back end's event registry.
import { eventNames, type EventPayloads } from "../bindings/events";
import { emit, emitTo, listen, once, type EventHandler, type UnlistenFn } from "./bridge";

export type EventHelper<T> = {
  listen(handler: EventHandler<T>): Promise<UnlistenFn>;
  once(handler: EventHandler<T>): Promise<UnlistenFn>;
  emit(payload: T): Promise<void>;
};
export type WindowHandle = { label: string };
export type AppEvent<T> = EventHelper<T> & ((window: WindowHandle) => EventHelper<T>);

/** "terminal-created" -> "terminalCreated" */
export function eventKey(name: string): string {
  return name.replace(/-([a-z])/g, (_match, letter: string) => letter.toUpperCase());
}

export function appEvent<T>(name: string): AppEvent<T> {
  const bound = (window: WindowHandle): EventHelper<T> => {
    const target = { kind: "AnyLabel" as const, label: window.label };
    return {
      listen: (handler) => listen<T>(name, handler, target),
      once: (handler) => once<T>(name, handler, target),
      emit: (payload) => emitTo(target, name, payload),
    };
  };
  return Object.assign(bound, {
    listen: (handler: EventHandler<T>) => listen<T>(name, handler),
    once: (handler: EventHandler<T>) => once<T>(name, handler),
    emit: (payload: T) => emit(name, payload),
  });
}

type EventKey = keyof typeof eventNames;
export type AppEvents = { [K in EventKey]: AppEvent<EventPayloads[(typeof eventNames)[K]]> };

export const appEvents = Object.fromEntries(
  Object.entries(eventNames).map(([key, name]) => [key, appEvent(name)]),
) as AppEvents;
