"""The random tester's command line: generated sequences (a seed, a number or a duration),
replays, shrinking and the replay files it writes."""

from __future__ import annotations

import argparse
import json
import os
import shutil
import sys
import time
from pathlib import Path

from . import seed
from .generator import Generator, known_values
from .sequences import Budget, Figures, Player, count_steps, shrink
from .world import make_test_ca, scratch

HERE = Path(__file__).resolve().parent
REPLAYS = HERE / "replays"
AREAS = {"documents", "records", "scopes", "side", "faults"}


def parse(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="random_tester",
        description="Plays generated sequences of user steps through orvandel.command against "
                    "the stand-in and checks what the server and the cache hold after every run.")
    parser.add_argument("--runner", type=Path,
                        default=seed.REPO / "build" / "bin" / "orvandel.command",
                        help="the program to run (default: build/bin/orvandel.command)")
    parser.add_argument("--seed", type=int, action="append",
                        help="a seed of generated sequences (repeatable; default: from the clock)")
    parser.add_argument("--sequences", type=int, default=1,
                        help="sequences per seed (default 1)")
    parser.add_argument("--runs", type=int, default=5, help="runs per sequence (default 5)")
    parser.add_argument("--duration", type=float,
                        help="play sequences of new seeds until this many seconds have passed")
    parser.add_argument("--areas", default="documents,records,scopes,side,faults",
                        help="comma-separated areas of steps (default: all of "
                             + ",".join(sorted(AREAS)) + ")")
    parser.add_argument("--skip-known", action="store_true",
                        help="leave out the boundary values known_values.json lists, and do not "
                             "report the known faults that have replays of their own")
    parser.add_argument("--replay", type=Path, action="append",
                        help="run a replay file, or every replay file in a folder (repeatable)")
    parser.add_argument("--keep-going", action="store_true",
                        help="go on after a failing sequence (default: stop at the first)")
    parser.add_argument("--no-shrink", action="store_true", help="keep failing sequences whole")
    parser.add_argument("--shrink-trials", type=int, default=40,
                        help="at most this many replays while shrinking one failure (default 40)")
    parser.add_argument("--save-replays", type=Path,
                        help="write a replay file of each failure into this folder")
    parser.add_argument("--known", metavar="TEXT",
                        help="with --save-replays: mark the replays written as expected failures "
                             "of a fault not fixed yet, described by TEXT")
    parser.add_argument("--plan", type=Path,
                        help="a JSON file of fixed seeds (the CI's): {\"seeds\": [...], "
                             "\"runs\": n, \"sequences\": n, \"known\": {seed: text}}; a seed "
                             "listed in \"known\" fails as expected until its fault is fixed")
    parser.add_argument("--timeout", type=float, default=120.0,
                        help="seconds a run may take before it counts as hung (default 120)")
    parser.add_argument("--verbose", "-v", action="store_true")
    return parser.parse_args(argv)


def run_replays(player: Player, paths: list[Path], log, options=None) -> int:
    files = []
    for path in paths:
        files += sorted(path.glob("*.json")) if path.is_dir() else [path]
    failed = 0
    skip_known = player.skip_known
    for file in files:
        replay = json.loads(file.read_text(encoding="utf-8"))
        # A replay of one fault may leave out the known faults of others.
        player.skip_known = skip_known or bool(replay.get("skip_known"))
        played = player.play(replay["runs"])
        known = replay.get("known")
        if played.findings:
            text = "; ".join(str(finding) for _, finding in played.findings)
            if known:
                log(f"{file.name}: fails as expected ({known}): {text}")
            else:
                log(f"{file.name}: FAILS: {text}")
                failed += 1
                if options is not None and options.save_replays and not options.no_shrink:
                    kinds = {finding.kind for _, finding in played.findings}
                    shrunk = shrink(player, replay["runs"], kinds,
                                    Budget(options.shrink_trials, 900),
                                    log if options.verbose else (lambda _: None))
                    path = write_replay(options.save_replays, file.stem + "-shrunk", shrunk,
                                        player.play(shrunk).findings or played.findings,
                                        -1, -1, options.known, player.skip_known)
                    log(f"  shrunk to {len(shrunk)} run(s), "
                        f"{sum(count_steps(r.get('steps', [])) for r in shrunk)} step(s): {path}")
        elif known:
            log(f"{file.name}: passes now although marked as an expected failure: "
                "remove its \"known\" mark")
        else:
            log(f"{file.name}: passes")
    log(f"{len(files)} replay(s), {failed} failing")
    return 1 if failed else 0


def run_plan(player: Player, path: Path, log) -> int:
    plan = json.loads(path.read_text(encoding="utf-8"))
    player.skip_known = bool(plan.get("skip_known"))
    known = plan.get("known", {})
    areas = set(plan.get("areas", sorted(AREAS)))
    totals = Figures()
    failed = 0
    started = time.monotonic()
    for seed_value in plan["seeds"]:
        for sequence in range(plan.get("sequences", 1)):
            runs = Generator(seed_value, sequence, areas,
                             known_values() if plan.get("skip_known") else None
                             ).sequence_of_runs(plan.get("runs", 5))
            played = player.play(runs)
            totals.add(played.figures)
            text = "; ".join(f"run {index}: {finding}" for index, finding in played.findings)
            why = known.get(str(seed_value))
            if played.findings and why:
                log(f"seed {seed_value} sequence {sequence}: fails as expected ({why}): {text}")
            elif played.findings:
                log(f"seed {seed_value} sequence {sequence}: FAILS: {text}")
                log(f"  replay it: main.py --seed {seed_value} --runs {plan.get('runs', 5)} "
                    f"--areas {','.join(sorted(areas))} -v")
                failed += 1
            elif why:
                log(f"seed {seed_value} sequence {sequence}: passes now although marked as an "
                    "expected failure: remove its mark")
    log(f"{totals.sequences} sequence(s), {totals.runs} run(s), {totals.reads} second-session "
        f"read(s), {totals.steps} step(s), {failed} failing; {time.monotonic() - started:.0f} s, "
        f"{totals.cpu:.0f} s of the program's CPU")
    return 1 if failed else 0


def write_replay(folder: Path, name: str, runs: list, findings: list, seed_value: int,
                 sequence: int, known: str | None, skip_known: bool = False) -> Path:
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / f"{name}.json"
    replay = {"description": "; ".join(str(finding) for _, finding in findings),
              "found_by": {"seed": seed_value, "sequence": sequence}}
    if known:
        replay["known"] = known
    if skip_known:
        # Played as found: the known boundary values and faults left out.
        replay["skip_known"] = True
    replay["runs"] = runs
    path.write_text(json.dumps(replay, indent=1, ensure_ascii=False) + "\n", encoding="utf-8")
    return path


def main(argv: list[str] | None = None) -> int:
    options = parse(sys.argv[1:] if argv is None else argv)

    def log(text: str) -> None:
        print(text, flush=True)

    if not options.runner.is_file():
        log(f"There is no program at {options.runner}: build it, or give --runner")
        return 2
    areas = set(options.areas.split(","))
    if areas - AREAS:
        log(f"Unknown areas: {', '.join(sorted(areas - AREAS))}")
        return 2
    ca = scratch("random-tester-ca-")
    try:
        make_test_ca(ca)
        player = Player(options.runner, ca, options.timeout, options.verbose,
                        options.skip_known)
        if options.replay:
            return run_replays(player, options.replay, log, options)
        if options.plan:
            return run_plan(player, options.plan, log)
        return play_generated(player, options, areas, log)
    finally:
        shutil.rmtree(ca, ignore_errors=True)


def play_generated(player: Player, options, areas: set, log) -> int:
    started = time.monotonic()
    seeds = list(options.seed or [])
    if not seeds:
        seeds = [int(time.time() * 1000) % 1_000_000_007]
    totals = Figures()
    failures = 0
    seed_index = 0
    while True:
        if options.duration is None and seed_index >= len(seeds):
            break
        if options.duration is not None and time.monotonic() - started > options.duration:
            break
        seed_value = seeds[seed_index] if seed_index < len(seeds) else seeds[-1] + seed_index
        seed_index += 1
        for sequence in range(options.sequences):
            runs = Generator(seed_value, sequence, areas,
                             known_values() if options.skip_known else None
                             ).sequence_of_runs(options.runs)
            try:
                played = player.play(runs)
            except Exception as error:  # the tester's own failure: told, and the next goes on
                log(f"seed {seed_value} sequence {sequence}: the tester failed: {error!r}")
                failures += 1
                if not options.keep_going:
                    break
                continue
            totals.add(played.figures)
            if not played.findings:
                if options.verbose:
                    log(f"seed {seed_value} sequence {sequence}: passes")
                continue
            failures += 1
            kinds = {finding.kind for _, finding in played.findings}
            log(f"seed {seed_value} sequence {sequence} FAILS:")
            for index, finding in played.findings:
                log(f"  run {index}: {finding}")
            shrunk = runs[:played.findings[0][0] + 1] if played.findings[0][0] >= 0 else runs
            if not options.no_shrink:
                shrunk = shrink(player, shrunk, kinds,
                                Budget(options.shrink_trials, 900),
                                log if options.verbose else (lambda _: None))
            final = player.play(shrunk)
            findings = final.findings or played.findings
            if not final.findings:
                shrunk = runs
            log(f"  shrunk to {len(shrunk)} run(s), "
                f"{sum(count_steps(r.get('steps', [])) for r in shrunk)} step(s):")
            log("  " + json.dumps(shrunk, ensure_ascii=False))
            if options.save_replays:
                path = write_replay(options.save_replays, f"seed{seed_value}-{sequence}", shrunk,
                                    findings, seed_value, sequence, options.known,
                                    options.skip_known)
                log(f"  replay written to {path}")
            if not options.keep_going:
                break
        if failures and not options.keep_going:
            break
        if options.duration is None and seed_index >= len(seeds):
            break
    elapsed = time.monotonic() - started
    log(f"{totals.sequences} sequence(s) of {seed_index} seed(s), {totals.runs} run(s), "
        f"{totals.reads} second-session read(s), {totals.steps} step(s), "
        f"{failures} failing; {elapsed:.0f} s, {totals.cpu:.0f} s of the program's CPU")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
