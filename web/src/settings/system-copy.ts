// Texts of the System section of the settings: desktop notifications.
export const systemSettingsCopy = {
  section: { label: "System", description: "Manage desktop notifications for this installation of Vesk." },
  group: "Desktop notifications",
  line: "Vesk tells you through the system when an agent needs you or finishes, but only while its window is not in front. Your system must allow notifications for Vesk.",
  done: "Agent finished",
  doneHint: "Notify when an agent finishes its work.",
  needsYou: "Agent needs you",
  needsYouHint: "Notify when an agent waits for an answer or a permission.",
  update: "New version available",
  updateHint: "Notify when a new version of Vesk is out, while the window is not in front.",
};
