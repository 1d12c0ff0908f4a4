// Texts of the Connections section of the settings: the app accounts bots can use.
export const connectionsSettingsCopy = {
  section: { label: "Connections", description: "Connect apps once. Decide what each bot can use in its Connections panel." },
  heading: "Apps",
  searchLabel: "Connections",
  connected: "Connected",
  connect: "Connect account",
};
