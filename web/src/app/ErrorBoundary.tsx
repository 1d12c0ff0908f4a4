import { Component, type ErrorInfo, type ReactNode } from "react";
import { uiCopy } from "../lib/ui-copy";

type Props = { children: ReactNode; onReload?: () => void };
type State = { error: unknown };

/** Turns a render error below it into a short message with a Reload button instead of a blank page. */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? new Error("unknown error") };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("vesk: a view failed to render", error, info.componentStack);
  }

  render() {
    if (this.state.error === null) return this.props.children;
    const message = this.state.error instanceof Error ? this.state.error.message : String(this.state.error);
    const reload = this.props.onReload ?? (() => location.reload());
    return (
      <div role="alert" className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center">
        <h1 className="text-base font-medium">{uiCopy.renderError.title}</h1>
        <p className="max-w-lg text-xs text-muted-foreground" data-selectable>{message}</p>
        <button type="button" onClick={reload} className="rounded-md border border-input px-3 py-1.5 text-sm hover:bg-accent">
          {uiCopy.renderError.reload}
        </button>
      </div>
    );
  }
}
