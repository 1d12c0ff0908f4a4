// The merge-state line and the review and checks facts of a pull request, in both layouts.
import type { PullRequest } from "../bindings/commands";
import { pullRequestCopy as copy } from "./pull-request-copy";
import { checksFact, mergeStateLine, reviewFact } from "./pull-request-view";
import { toneClass } from "./ui";

type Links = { onViewChecks: () => void; onViewReview: () => void };

export function StatusBlock({ pr, links }: { pr: PullRequest; links?: Links }) {
  const line = mergeStateLine(pr);
  const review = reviewFact(pr);
  const checks = checksFact(pr);
  const reviewNeeded = pr.review === "reviewRequired" || pr.review === "changesRequested";
  return (
    <div className="flex flex-col gap-1">
      {line && <p className={`text-meta ${toneClass[line.tone]}`}>{line.text}</p>}
      <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5 text-meta">
        <dt className="text-muted-foreground">{copy.review}</dt>
        <dd className={toneClass[review.tone]}>{review.text}</dd>
        <dt className="text-muted-foreground">{copy.checks}</dt>
        <dd className={toneClass[checks.tone]}>{checks.text}</dd>
      </dl>
      {links && (
        <div className="flex gap-3 text-meta">
          <button type="button" className="underline hover:text-foreground" onClick={links.onViewChecks}>
            {copy.viewChecks}
          </button>
          {reviewNeeded && (
            <button type="button" className="underline hover:text-foreground" onClick={links.onViewReview}>
              {copy.viewReview}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
