// The scrolling element of a conversation's message list. A stored picture measures "near the
// visible area" against it: inside a scrolling list the page's viewport would see the picture only
// once the list no longer clips it.
import { createContext, type RefObject } from "react";

export const MessageScrollRoot = createContext<RefObject<HTMLElement | null> | null>(null);
