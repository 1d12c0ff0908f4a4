// The settle tracker of the team map a terminal view sits on; none outside the map.
import { createContext } from "react";
import type { SettleTracker } from "./settle-tracker";

export const MapSettleContext = createContext<SettleTracker | null>(null);
