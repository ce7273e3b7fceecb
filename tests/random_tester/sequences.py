"""Plays one sequence of runs against a fresh stand-in and checks the invariants after every
run; shrinks a failing sequence to a short one that still fails the same way."""

from __future__ import annotations

import copy
import json
import os
import shutil
import signal
import time
from dataclasses import dataclass, field
from pathlib import Path

from . import generator, seed
from .model import Finding, Model
from .world import Runner, StandIn, scratch, wait_for


@dataclass
class Figures:
    sequences: int = 0
    runs: int = 0
    reads: int = 0
    steps: int = 0
    cpu: float = 0.0

    def add(self, other: "Figures") -> None:
        self.sequences += other.sequences
        self.runs += other.runs
        self.reads += other.reads
        self.steps += other.steps
        self.cpu += other.cpu


@dataclass
class Played:
    findings: list = field(default_factory=list)   # (run index, Finding)
    figures: Figures = field(default_factory=Figures)
    log: list = field(default_factory=list)


def count_steps(steps: list) -> int:
    return sum(1 + count_steps(step.get("steps", [])) for step in steps)


class Player:
    def __init__(self, program: Path, ca: Path, timeout: float, verbose: bool = False,
                 skip_known: bool = False) -> None:
        self.skip_known = skip_known
        self.program = program
        self.ca = ca
        self.timeout = timeout
        self.verbose = verbose

    def play(self, runs: list, stop_at_first: bool = True) -> Played:
        played = Played()
        played.figures.sequences = 1
        folder = scratch("random-tester-")
        standin = StandIn(folder, self.ca)
        runner = Runner(self.program, standin, self.ca, self.timeout)
        try:
            home = folder / "home"
            tmp = folder / "tmp"
            tmp.mkdir()
            model = Model(generator.DOC_IDS)
            # The state the second session reads before any run is the base.
            base = self.read_back(runner, folder, "read-0", played)
            if isinstance(base, Finding):
                played.findings.append((-1, base))
                return played
            model.check_documents(base)
            for index, run in enumerate(runs):
                findings = self.play_run(runner, standin, model, folder, home, tmp, index, run,
                                         played)
                played.findings += [(index, finding) for finding in findings]
                if findings and stop_at_first:
                    break
        finally:
            runner.kill_all()
            standin.stop()
            if os.environ.get("RANDOM_TESTER_KEEP"):
                print(f"  kept {folder}")
            else:
                shutil.rmtree(folder, ignore_errors=True)
        return played

    def args(self, runner: Runner, steps: list, work: Path, tmp: Path) -> dict:
        return {"steps": steps, "journal": str(work / "journal.jsonl"), "tmp": str(tmp),
                "server": runner.host()}

    def play_run(self, runner, standin, model, folder, home, tmp, index, run, played):
        findings: list[Finding] = []
        if "side" in run:
            handles = []
            for part, steps in enumerate(run["side"]):
                work = folder / f"run-{index}-{part}"
                handles.append(runner.start(home, "demo", "demo",
                                            self.args(runner, steps, work, tmp), work))
                played.figures.steps += count_steps(steps)
            outcomes = [runner.finish(handle) for handle in handles]
            touched = []
            for part, outcome in enumerate(outcomes):
                findings += self.check_outcome(outcome, run["side"][part], model, index, touched,
                                               True)
            model.side_by_side(*touched)
            side = True
        else:
            work = folder / f"run-{index}"
            steps = run["steps"]
            played.figures.steps += count_steps(steps)
            probes = [] if run.get("fault") else [
                {"op": "probe", "doc": doc, "ids": sorted(entries)}
                for doc, entries in sorted(model.cache_only.items())]
            steps = probes + steps
            if run.get("fault"):
                standin.command(**run["fault"])
            handle = runner.start(home, "demo", "demo", self.args(runner, steps, work, tmp), work)
            if len(steps) > 1 and steps[-1].get("op") == "signal":
                self.signal_during(handle, work, len(steps) - 2, steps[-2]["op"])
            outcome = runner.finish(handle)
            if run.get("fault"):
                # Fired unless the run's own fault is still armed: the faults that disarmed
                # an earlier run's stay armed for their path no request takes.
                armed = standin.command(cmd="faults")
                left = armed.get("drop" if run["fault"]["cmd"] == "drop_next" else "error")
                fired = not (left and left.get("path") == run["fault"]["path"])
                # Disarmed by a fault for a path no request takes.
                standin.command(cmd="drop_next", path="/random-tester/none")
                standin.command(cmd="error_next", path="/random-tester/none")
                if fired and run["fault"].get("when") == "instead_of_reply":
                    # The server carried out a request whose reply was lost: the call raised,
                    # and what it stored is not known to the script.
                    model.rebase = True
            outcomes = [outcome]
            findings += self.check_probes(outcome, model, index)
            findings += self.check_outcome(outcome, steps, model, index, [])
            side = False
        played.figures.runs += len(outcomes)
        played.figures.cpu += sum(outcome.cpu for outcome in outcomes)
        dump = self.read_back(runner, folder, f"read-{index + 1}", played,
                              model.doc_ids)
        if isinstance(dump, Finding):
            return findings + [dump]
        if side or model.rebase:
            # Which of two runs side by side stored last is not known, nor whether a step cut
            # short stored its work: the state read is the new base, and the tokens decide
            # whether text was lost.
            model.rebase_on(dump)
        else:
            findings += model.check_documents(dump)
            findings += model.check_working(standin)
            findings += model.check_records(dump, self.skip_known)
        findings += model.check_tokens(standin, home)
        if self.verbose:
            for outcome in outcomes:
                print(f"  run {index}: exit {outcome.code} in {outcome.seconds:.1f}s; "
                      f"{sum(1 for e in outcome.journal if 'ok' in e)} steps journaled")
            for finding in findings:
                print(f"  finding: {finding}")
        return findings

    def signal_during(self, handle, work: Path, at: int, op: str) -> None:
        """Ends the run by SIGTERM once the step at that place of its steps has started."""
        process = handle[0]
        journal = work / "journal.jsonl"

        def saving():
            if _ended(process.pid):
                return True
            if not journal.exists():
                return False
            for line in journal.read_text(errors="replace").splitlines():
                if '"begin":true' in line and f'"op":"{op}"' in line and \
                        f'"at":"{at}"' in line:
                    return True
            return False
        try:
            wait_for(saving, self.timeout, f"the run to reach its {op}")
        except TimeoutError:
            return
        # os.kill, not Popen.send_signal: that polls first, and a run that has just ended
        # would be reaped there, before finish() reads its exit status and usage.
        try:
            os.kill(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    @staticmethod
    def check_probes(outcome, model: Model, index: int) -> list[Finding]:
        findings = []
        for entry in outcome.journal:
            if entry.get("op") != "probe" or "ok" not in entry:
                continue
            doc = entry["step"]["doc"]
            items = entry.get("probe") if entry["ok"] else [
                {"id": ident, "found": True, "error": entry.get("error")}
                for ident in entry["step"]["ids"]]
            findings += model.check_probe(doc, items, index)
        model.cache_only = {}
        return findings

    @staticmethod
    def expected_result(journal: list) -> bytes | None:
        """What run() returns after these steps: the steps that succeeded and the texts they
        wrote."""
        if any("torn" in entry for entry in journal):
            return None
        done = [entry for entry in journal if entry.get("ok")]
        tokens = [entry["step"]["token"] for entry in done
                  if entry["op"] in ("write", "add") and "token" in entry.get("step", {})]
        return f"done {len(done)} {' '.join(tokens)} \u2713\U0001d11e".encode()

    def check_outcome(self, outcome, steps, model: Model, index: int, touched: list,
                      side: bool = False):
        findings = []
        if outcome.hung:
            findings.append(Finding("hang", f"run {index} did not end within {self.timeout:.0f} s"))
        open_scopes, run_touched = model.apply_run(index, outcome.journal, side)
        touched.append(run_touched)
        findings += model.query_findings
        model.query_findings = []
        findings += model.unchecked
        model.unchecked = []
        ending = steps[-1].get("how") if steps and steps[-1].get("op") == "end" else \
            "signal" if steps and steps[-1].get("op") == "signal" else "return"
        if outcome.code == 0:
            own = [pending for context, pending in open_scopes if context == "main"]
            others = len(open_scopes) - len(own)
            if own:
                findings.append(Finding(
                    "exit0", f"run {index} exits 0 with {len(own)} transaction scope(s) "
                    "still open at its end: their work is not stored"))
            if others and not self.skip_known:
                findings.append(Finding(
                    "exit0", f"run {index} exits 0 with {others} transaction scope(s) of a "
                    "second session still open at its end: their work is not stored"))
            if ending != "return":
                findings.append(Finding("exit0", f"run {index} ends by {ending} and exits 0"))
            if outcome.result is None:
                findings.append(Finding("exit0", f"run {index} exits 0 without a result file"))
            elif ending == "return":
                want = self.expected_result(outcome.journal)
                if want is not None and outcome.result != want:
                    findings.append(Finding(
                        "result", f"run {index}: the result file holds "
                        f"{outcome.result[:200]!r}; run() returned {want[:200]!r}"))
        for entry in outcome.journal:
            error = entry.get("error", "")
            if "Assertion" in error or "internal error" in error.lower():
                findings.append(Finding("crash", f"run {index}: {entry['op']}: {error}"))
        if outcome.code == 77:
            findings.append(Finding("crash", f"run {index}: a sanitizer report (exit 77)"))
        if outcome.code is not None and outcome.code < 0 and outcome.code != -signal.SIGTERM:
            findings.append(Finding("crash", f"run {index} ended by signal {-outcome.code}"))
        return findings

    def read_back(self, runner: Runner, folder: Path, name: str, played: Played,
                  docs: list | None = None):
        """The second session: another user with an empty cache reads every document and
        record."""
        work = folder / name
        home = folder / f"{name}-home"
        out = work / "dump.json"
        args = {"dump": True, "docs": docs or generator.DOC_IDS, "dumpFile": str(out),
                "journal": str(work / "journal.jsonl"), "tmp": str(work), "server": runner.host()}
        outcome = runner.run(home, seed.READER[0], seed.READER[1], args, work)
        played.figures.reads += 1
        played.figures.cpu += outcome.cpu
        shutil.rmtree(home, ignore_errors=True)
        if outcome.code != 0 or not out.exists():
            return Finding("read", f"the second session's run failed (exit {outcome.code}): "
                           f"{outcome.error or outcome.output[-2000:]}")
        return json.loads(out.read_text(encoding="utf-8"))


def _ended(pid: int) -> bool:
    """Whether the child has ended (a zombie not reaped yet), without reaping it."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except (OSError, IndexError):
        return True


# --- shrinking ------------------------------------------------------------------------------

def _without(items: list, start: int, stop: int) -> list:
    return items[:start] + items[stop:]


def _ddmin(items: list, fails, budget) -> list:
    """The shortest list found by removing chunks, halving their size, while `fails` holds."""
    size = max(1, len(items) // 2)
    while size >= 1 and items:
        start = 0
        while start < len(items):
            if budget.spent():
                return items
            candidate = _without(items, start, start + size)
            if fails(candidate):
                items = candidate
            else:
                start += size
        if size == 1:
            break
        size //= 2
    return items


class Budget:
    def __init__(self, trials: int, seconds: float) -> None:
        self.trials = trials
        self.deadline = time.monotonic() + seconds

    def spent(self) -> bool:
        return self.trials <= 0 or time.monotonic() > self.deadline

    def take(self) -> None:
        self.trials -= 1


def shrink(player: Player, runs: list, kinds: set, budget: Budget, log=print) -> list:
    """Delta debugging over runs, then over each run's steps (nested groups included)."""

    def fails(candidate: list) -> bool:
        if budget.spent():
            return False
        budget.take()
        played = player.play(candidate)
        hit = any(finding.kind in kinds for _, finding in played.findings)
        log(f"  shrinking: {len(candidate)} runs, {sum(count_steps(r.get('steps', [])) for r in candidate)} "
            f"steps: {'still fails' if hit else 'passes'}")
        return hit

    runs = copy.deepcopy(runs)
    # Everything after the first failing run is not needed.
    runs = _ddmin(runs, fails, budget)
    for index in range(len(runs)):
        run = runs[index]
        if "side" in run:
            continue
        holder = {"steps": run["steps"]}

        def steps_fail(steps, run_index=index):
            candidate = copy.deepcopy(runs)
            # The run keeps its fault: a shrunk run without it no longer shows the failure.
            candidate[run_index] = {**candidate[run_index], "steps": steps}
            return fails(candidate)
        run["steps"] = _shrink_steps(run["steps"], steps_fail, budget)
        del holder
    return runs


def _shrink_steps(steps: list, fails, budget: Budget) -> list:
    steps = _ddmin(steps, fails, budget)
    for index, step in enumerate(steps):
        if "steps" in step and step["steps"]:
            def inner_fail(inner, at=index):
                candidate = copy.deepcopy(steps)
                candidate[at] = {**candidate[at], "steps": inner}
                return fails(candidate)
            step["steps"] = _shrink_steps(step["steps"], inner_fail, budget)
    return steps
