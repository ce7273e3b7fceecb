#!/usr/bin/env python3
"""Checks that every source of a configured build compiles, without making
objects: each compile command of compile_commands.json runs with
-fsyntax-only (parsing, every template instantiated, every front-end
warning, warnings as errors where the build says so) instead of -c, JOBS at
a time. Nothing is linked, so no source waits for a library. The
precompiled headers the commands name are built first, with the build's own
rules (they are the one output the check needs), and each source is
checked with them, as the build compiles it.

    scripts/clang_check.py BUILD_DIR [JOBS]
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys


def syntax_only(command):
    """The compile command with its output and dependency files left out."""
    words = shlex.split(command)
    if os.path.basename(words[0]) == "ccache":
        words = words[1:]
    result = []
    skip = 0
    for word in words:
        if skip:
            skip -= 1
        elif word in ("-o", "-MF", "-MT", "-MQ"):
            skip = 1
        elif word in ("-c", "-MD", "-MMD"):
            continue
        else:
            result.append(word)
    return result + ["-fsyntax-only"]


def precompiled_headers(entries):
    """The precompiled headers the compile commands use, and the entries
    that remain once the commands that make them are left out."""
    headers = set()
    sources = []
    for entry in entries:
        words = shlex.split(entry["command"])
        if os.path.basename(entry["file"]).startswith("cmake_pch."):
            continue
        sources.append(entry)
        for i, word in enumerate(words[:-2]):
            if word == "-include-pch" and words[i + 1] == "-Xclang":
                headers.add(os.path.join(entry["directory"], words[i + 2]))
    return sorted(headers), sources


def check(entry):
    done = subprocess.run(syntax_only(entry["command"]), cwd=entry["directory"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return entry["file"], done.returncode, done.stdout


def main():
    build = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    headers, entries = precompiled_headers(entries)
    if headers:
        built = subprocess.run(["ninja", "-C", build, "-j", str(jobs)] +
                               [os.path.relpath(h, build) for h in headers])
        if built.returncode != 0:
            print("clang_check: the precompiled headers do not compile")
            return 1
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for source, code, output in pool.map(check, entries):
            if code != 0 or output:
                print(f"== {source}" + ("" if code == 0 else f" (exit {code})"))
                print(output, end="")
            failed += code != 0
    print(f"clang_check: {len(entries)} sources, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
