// The capture store over a scripted back end, the live connection command, and the probe on a
// hand-driven clock.
import { describe, expect, it } from "vitest";
import type { Result } from "../bindings/runtime";
import { liveConnectionCommand } from "./live-connection";
import type { PerformanceApi, PerformanceStatus, UiObservationInput } from "./performance-api";
import { configure, Probe, setProbeEnvironment, type ProbeEnvironment } from "./performance-probe";
import { createPerformanceStore, type ClipboardAccess } from "./performance-store";

const TOKEN = "a".repeat(64);
const URL = "http://127.0.0.1:43210/v1/live";
const status = (active: boolean, hasData: boolean, generation = 1): PerformanceStatus => ({ active, generation, hasData });
const ok = <T,>(data: T): Promise<Result<T, string>> => Promise.resolve({ status: "ok", data });
const refused = (error: string): Promise<Result<never, string>> => Promise.resolve({ status: "error", error });

describe("the live connection command", () => {
  it("feeds the header to curl on its standard input", () => {
    expect(liveConnectionCommand({ url: URL, token: TOKEN }, false)).toBe(
      `printf '%s\\n' 'header = "Authorization: Bearer ${TOKEN}"' | curl --disable --config - --noproxy 127.0.0.1 --no-buffer --fail --silent --show-error "${URL}"`,
    );
    expect(liveConnectionCommand({ url: URL, token: TOKEN }, true)).toMatch(/^'header = "Authorization: Bearer a+"' \| curl\.exe --disable /);
  });

  it.each([
    ["a token of 19 characters", URL, "a".repeat(19)],
    ["a token of 257 characters", URL, "a".repeat(257)],
    ["a token with a quote", URL, `${"a".repeat(30)}'`],
    ["another host", "http://localhost:43210/v1/live", TOKEN],
    ["port 0", "http://127.0.0.1:0/v1/live", TOKEN],
    ["port 65536", "http://127.0.0.1:65536/v1/live", TOKEN],
    ["text around the url", ` ${URL}`, TOKEN],
    ["another path", "http://127.0.0.1:43210/v1/live?x", TOKEN],
  ])("refuses %s", (_name, url, token) => {
    expect(() => liveConnectionCommand({ url, token }, false)).toThrow("The local live connection details were invalid");
  });
});

/** A back end whose answers the test sets; every call is logged. */
function harness(userAgent = "Mozilla/5.0 (X11; Linux x86_64)") {
  const calls: string[] = [];
  const configured: PerformanceStatus[] = [];
  const copied: string[] = [];
  const answers = {
    status: () => Promise.resolve(status(false, false)),
    setActive: (active: boolean) => ok(status(active, !active)),
    export: () => ok(true),
    discard: () => ok(status(false, false)),
    live: () => Promise.resolve<{ url: string; token: string } | null>({ url: URL, token: TOKEN }),
    copy: () => ok(true),
  };
  const api: PerformanceApi = {
    performanceStatus: () => (calls.push("status"), answers.status()),
    performanceSetActive: (active) => (calls.push(`setActive ${active}`), answers.setActive(active)),
    performanceExport: () => (calls.push("export"), answers.export()),
    performanceDiscard: (generation) => (calls.push(`discard ${generation}`), answers.discard()),
    performanceLiveConnection: () => (calls.push("live"), answers.live()),
    performanceCopyLiveConnection: (generation) => (calls.push(`copy ${generation}`), answers.copy()),
    performanceUiDelay: () => Promise.resolve(null),
    performanceUiObservations: () => Promise.resolve(null),
  };
  const clipboard: ClipboardAccess = { writeText: async (text) => void copied.push(text) };
  const store = createPerformanceStore({
    api,
    probe: { configure: (s) => void configured.push(s), flush: async () => void calls.push("flush") },
    userAgent: () => userAgent,
    clipboard: () => clipboard,
  });
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { store, calls, configured, copied, answers, settle };
}

describe("the capture store", () => {
  it("stays empty while the setting is off, and loads the status when it turns on", async () => {
    const h = harness();
    expect(await h.store.getState().start()).toBeNull();
    h.answers.status = () => Promise.resolve(status(true, true, 4));
    h.store.getState().applyEnabled(true);
    await h.settle();
    expect(h.store.getState().status).toEqual(status(true, true, 4));
    expect(h.configured).toEqual([status(true, true, 4)]);
    h.store.getState().applyEnabled(false);
    expect(h.store.getState()).toMatchObject({ enabled: false, status: null, feedback: null });
    expect(h.configured.at(-1)).toMatchObject({ active: false });
  });

  type Case = {
    name: string;
    from: PerformanceStatus;
    act: "start" | "stop" | "stopAndExport" | "exportReport" | "discard";
    script?: (h: ReturnType<typeof harness>) => void;
    calls: string[];
    feedback: unknown;
    after: PerformanceStatus;
  };
  const cases: Case[] = [
    { name: "start", from: status(false, false), act: "start", calls: ["setActive true"], feedback: null, after: status(true, false) },
    { name: "start while the back end's setting is off", from: status(false, false), act: "start",
      script: (h) => (h.answers.setActive = () => refused("Enable performance capture in Settings first")),
      calls: ["setActive true"], feedback: { message: "Could not change performance capture", detail: "Enable performance capture in Settings first" },
      after: status(false, false) },
    { name: "start with data kept does nothing", from: status(false, true), act: "start", calls: [], feedback: null, after: status(false, true) },
    { name: "stop flushes the probe first", from: status(true, true), act: "stop", calls: ["flush", "setActive false"], feedback: null, after: status(false, true) },
    { name: "stop and export saves the report", from: status(true, true), act: "stopAndExport", calls: ["flush", "setActive false", "export"],
      feedback: { message: "Performance report saved" }, after: status(false, false) },
    { name: "stop and export without data", from: status(true, false), act: "stopAndExport",
      script: (h) => (h.answers.setActive = () => ok(status(false, false))),
      calls: ["flush", "setActive false"], feedback: { message: "No performance data collected yet" }, after: status(false, false) },
    { name: "stop and export whose save fails", from: status(true, true), act: "stopAndExport",
      script: (h) => (h.answers.export = () => refused("Could not save the performance report")),
      calls: ["flush", "setActive false", "export"],
      feedback: { message: "Could not export performance report", detail: "Could not save the performance report" }, after: status(false, true) },
    { name: "a cancelled save dialog keeps the capture", from: status(false, true), act: "exportReport",
      script: (h) => (h.answers.export = () => ok(false)), calls: ["export"], feedback: null, after: status(false, true) },
    { name: "exporting while recording keeps the recording", from: status(true, true), act: "exportReport", calls: ["flush", "export"],
      feedback: { message: "Performance report saved" }, after: status(true, true) },
    { name: "discard", from: status(false, true, 3), act: "discard", script: (h) => (h.answers.discard = () => ok(status(false, false, 3))),
      calls: ["discard 3"], feedback: null, after: status(false, false, 3) },
  ];
  it.each(cases)("$name", async (c) => {
    const h = harness();
    h.answers.status = () => Promise.resolve(c.from);
    h.store.getState().applyEnabled(true);
    await h.settle();
    h.calls.length = 0;
    c.script?.(h);
    const feedback = await h.store.getState()[c.act]();
    expect(h.calls).toEqual(c.calls);
    expect(feedback).toEqual(c.feedback);
    expect(h.store.getState().feedback).toEqual(c.feedback);
    expect(h.store.getState().status).toEqual(c.after);
    expect(h.store.getState().operation).toBeNull();
  });

  it("ignores a click while an operation runs", async () => {
    const h = harness();
    h.store.getState().applyEnabled(true);
    await h.settle();
    let release: (r: Result<PerformanceStatus, string>) => void = () => {};
    h.answers.setActive = () => new Promise((r) => (release = r));
    const first = h.store.getState().start();
    expect(h.store.getState().operation).toBe("start");
    expect(await h.store.getState().start()).toBeNull();
    release({ status: "ok", data: status(true, false) });
    await first;
    expect(h.calls.filter((c) => c.startsWith("setActive"))).toEqual(["setActive true"]);
  });

  it("drops a result that arrives after the setting was toggled, and reads the status again", async () => {
    const h = harness();
    h.store.getState().applyEnabled(true);
    await h.settle();
    let release: (r: Result<PerformanceStatus, string>) => void = () => {};
    h.answers.setActive = () => new Promise((r) => (release = r));
    const started = h.store.getState().start();
    h.store.getState().applyEnabled(false);
    h.store.getState().applyEnabled(true);
    h.answers.status = () => Promise.resolve(status(true, false, 9));
    release({ status: "ok", data: status(true, false, 1) });
    expect(await started).toBeNull();
    await h.settle();
    expect(h.store.getState().status).toEqual(status(true, false, 9));
    expect(h.store.getState().feedback).toBeNull();
  });

  it.each([
    ["Linux: the program copies", "X11; Linux x86_64", true, ["copy 1"], "Live connection command copied", []],
    ["Linux without a live stream", "X11; Linux x86_64", false, ["copy 1"], "The local live stream is unavailable", []],
    ["elsewhere: the page copies the command", "Macintosh; Intel Mac OS X", true, ["live"], "Live connection command copied", ["printf"]],
  ])("copy connection, %s", async (_name, agent, copiedByProgram, calls, message, copiedStarts) => {
    const h = harness(`Mozilla/5.0 (${agent})`);
    h.answers.status = () => Promise.resolve(status(true, false));
    h.answers.copy = () => ok(copiedByProgram);
    h.store.getState().applyEnabled(true);
    await h.settle();
    h.calls.length = 0;
    expect(await h.store.getState().copyConnection()).toEqual({ message });
    expect(h.calls).toEqual(calls);
    expect(h.copied.map((text) => text.split(" ")[0])).toEqual(copiedStarts);
  });
});

/** A probe environment on a hand-driven clock. */
function clock() {
  let now = 1000;
  let timer: { at: number; run: () => void } | null = null;
  let frame: (() => void) | null = null;
  const delays: number[] = [];
  const reports: UiObservationInput[][] = [];
  const env: ProbeEnvironment = {
    now: () => now,
    timeOrigin: 1_700_000_000_000,
    visible: () => true,
    setTimer: (run, ms) => (timer = { at: now + ms, run }),
    clearTimer: () => (timer = null),
    requestFrame: (run) => (frame = run),
    cancelFrame: () => (frame = null),
    onVisibilityChange: () => () => {},
    reportDelay: async (_g, ms) => void delays.push(ms),
    reportObservations: async (_g, entries) => void reports.push(entries),
  };
  return {
    env, delays, reports,
    advance(ms: number) { now += ms; },
    fireTimerLate(ms: number) { const t = timer!; now = t.at + ms; t.run(); },
    drawFrameAfter(ms: number) { now += ms; const f = frame!; frame = null; f(); },
  };
}

describe("the probe", () => {
  it("reports a heartbeat 80 ms late and not one 30 ms late", () => {
    const c = clock();
    new Probe(1, c.env);
    c.fireTimerLate(30);
    c.fireTimerLate(80);
    expect(c.delays).toEqual([80]);
  });

  it("keeps the longest frame gap and the key press to the next frame", async () => {
    const c = clock();
    const probe = new Probe(1, c.env);
    probe.input(c.env.timeOrigin + 1000 - 400_000);
    c.drawFrameAfter(40);
    c.drawFrameAfter(120);
    await probe.flush();
    expect(c.reports).toEqual([[
      { kind: "frameGap", durationMs: 120, ageMs: 0 },
      { kind: "inputToFrame", durationMs: 40, ageMs: 120 },
    ]]);
  });

  it("marks an activity once per 500 ms and leaves out observations older than five minutes", async () => {
    const c = clock();
    const probe = new Probe(1, c.env);
    for (let i = 0; i < 10; i++) {
      probe.activity("teamPan");
      c.advance(40);
    }
    await probe.flush();
    expect(c.reports).toEqual([[{ kind: "teamPan", durationMs: 0, ageMs: 400 }]]);
    probe.activity("botStream");
    c.advance(300_001);
    await probe.flush();
    expect(c.reports).toHaveLength(1);
  });
});

describe("configuring the probe", () => {
  it("keeps the probe of the same active generation, replaces it for a new one and ends it when inactive", () => {
    const started: number[] = [];
    let listening = 0;
    setProbeEnvironment(() => {
      const env = clock().env;
      return {
        ...env,
        onVisibilityChange: () => {
          listening += 1;
          started.push(listening);
          return () => (listening -= 1);
        },
      };
    });
    configure(status(true, false, 1));
    configure(status(true, true, 1));
    expect([started.length, listening]).toEqual([1, 1]);
    configure(status(true, false, 2));
    expect([started.length, listening]).toEqual([2, 1]);
    configure(status(false, true, 2));
    expect(listening).toBe(0);
  });
});
