// The Tools tab of a bot's work panel: its skills inline, and the "Execution & approvals" dialog
// with where its task commands may run and which commands it may run.
import * as Tabs from "@radix-ui/react-tabs";
import { SlidersHorizontal } from "lucide-react";
import { useRef, useState } from "react";
import { buttonClass } from "../../workspace/dialogs/dialog-frame";
import { BotDialog } from "../shared/bot-dialogs";
import { botsCopy } from "../shared/bots-copy";
import { CommandsList, useAllowedCommands } from "./CommandsList";
import { ExecutionSection } from "./ExecutionSection";
import { McpApprovalRules } from "./McpApprovalRules";
import { McpServersInline } from "./McpServersInline";
import { SkillsInline } from "./SkillsSection";

const c = botsCopy.tools;
const tabClass =
  "rounded-md px-2 py-1 text-muted-foreground hover:bg-accent data-[state=active]:bg-accent data-[state=active]:text-foreground";

function ExecutionDialog({ bot, onClose, returnFocus }: { bot: string; onClose(): void; returnFocus(): HTMLElement | null }) {
  const { patterns, setPatterns } = useAllowedCommands(bot);
  return (
    <BotDialog title={c.executionAndApprovals} description={c.dialogHint} hiddenDescription onClose={onClose} returnFocus={returnFocus} width="w-[min(36rem,calc(100vw-2rem))]">
      <Tabs.Root defaultValue="execution" activationMode="manual" className="flex flex-col gap-3">
        <Tabs.List aria-label={c.executionAndApprovals} className="flex gap-1 border-b border-hairline pb-1">
          <Tabs.Trigger value="execution" className={tabClass}>
            {c.execution}
          </Tabs.Trigger>
          <Tabs.Trigger value="mcp" className={tabClass}>
            {c.mcpApprovals}
          </Tabs.Trigger>
          <Tabs.Trigger value="commands" className={tabClass}>
            {c.commands}
          </Tabs.Trigger>
        </Tabs.List>
        <Tabs.Content value="execution">
          <ExecutionSection key={bot} bot={bot} />
        </Tabs.Content>
        <Tabs.Content value="mcp">
          <McpApprovalRules bot={bot} />
        </Tabs.Content>
        <Tabs.Content value="commands">
          <CommandsList bot={bot} patterns={patterns} onChange={setPatterns} />
        </Tabs.Content>
      </Tabs.Root>
    </BotDialog>
  );
}

export function BotToolsPanel({ botId }: { botId: string }) {
  const [open, setOpen] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  return (
    <div className="flex flex-col gap-4 p-3">
      <McpServersInline bot={botId} />
      <SkillsInline bot={botId} />
      <button ref={buttonRef} type="button" className={`${buttonClass} flex items-center justify-center gap-2`} onClick={() => setOpen(true)}>
        <SlidersHorizontal size={14} aria-hidden />
        {c.executionAndApprovals}
      </button>
      {open && <ExecutionDialog bot={botId} onClose={() => setOpen(false)} returnFocus={() => buttonRef.current} />}
    </div>
  );
}
