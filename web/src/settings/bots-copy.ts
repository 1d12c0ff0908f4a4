// Texts of the Bots & accounts section of the settings: the providers bots may use, memory and
// Teb with its key.
export const botsSettingsCopy = {
  section: { label: "Bots & accounts", description: "Manage providers for the bots you chat with in Vesk." },
  line: "Bots are assistants you talk to in Vesk. Vesk runs them itself and talks to each provider directly. Sign in to a provider here.",
  chatgpt: "Use the ChatGPT plan",
  chatgptHint: "Bots may spend the ChatGPT plan you signed in with. Turning this on does not sign you in.",
  memory: "Remember what we talk about",
  memoryHint:
    "Every few turns of a conversation, the bot's CLI reads the new messages once for facts worth keeping and files them in its memory. It uses a short call of your plan each time.",
  teb: "Teb",
  tebLine:
    "Teb is a fast decision model from Dravik. With it on, a message that names nobody goes to the member Teb picks, in about a second. It needs your own key. When Teb is not sure, or does not answer in time, the first member answers.",
  decider: "Let Teb choose who answers",
  deciderHint: "Only for channels, and only for messages that name nobody with @. Without a key, channels pick as they did before.",
  tebKey: "Teb API key",
  tebKeySaved: "A key is saved. It is never shown again.",
  tebNoKey: "No key saved.",
  tebKeyPlaceholder: "Paste your key",
  tebSave: "Save key",
  tebTest: "Test",
  tebRemove: "Remove key",
  tebSaveFailed: "Could not save the key",
  tebTestFailed: "Could not test the key",
  tebRemoveFailed: "Could not remove the key",
};
