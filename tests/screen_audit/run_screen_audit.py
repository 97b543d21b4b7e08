"""Runs the widget test programs with the screen audit on and sums up its logs.

Every picture a test saves is audited (tests/support/screen_audit.cpp); each
program writes what it found to a log of its own. This prints every finding,
then one line: "screen audit: S screens, W widgets, F findings", and fails on
any finding, on a program whose log did not reach its end and on a program that
failed: a test that passes alone but fails under the audit means the audit left
the screen changed, or the audit's keys and wheel found what the test did not
look at. Another audit of
the pictured screens (the input audit) runs the same way under its own
variable, title and count.
"""

import argparse
import concurrent.futures
import os
import pathlib
import shutil
import subprocess
import sys


def tests_of(program):
    """The program's tests as full names, in its own order."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    listed = subprocess.run([program, "--gtest_list_tests"], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=True).stdout.decode("utf-8", "replace")
    names = []
    suite = ""
    for line in listed.splitlines():
        entry = line.split("#")[0].strip()
        if not entry:
            continue
        if not line.startswith(" "):
            # A suite's line ends in a dot; anything else is no test list.
            suite = entry if entry.endswith(".") else ""
        elif suite:
            names.append(suite + entry)
    return names


def run(program, shard, tests, logs, variable):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env[variable] = str(logs)
    # Each shard writes a log of its own.
    env["KORVID_AUDIT_SHARD"] = str(shard)
    done = subprocess.run([program, "--gtest_brief=1", "--gtest_filter=" + ":".join(tests)], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    return f"{program} (shard {shard + 1})", done.returncode, done.stdout.decode("utf-8", "replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--logs", required=True)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--variable", default="KORVID_SCREEN_AUDIT")
    parser.add_argument("--title", default="screen audit")
    parser.add_argument("--counted", default="widgets")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    logs = pathlib.Path(args.logs)
    shutil.rmtree(logs, ignore_errors=True)
    logs.mkdir(parents=True)

    broken = []
    failed = []
    # Each program's tests are split into as many shards as run at once, so
    # that one long program does not hold the run alone.
    shards = max(1, args.jobs)
    runs = []
    for program in args.programs:
        tests = tests_of(program)
        # Contiguous runs of the program's own order: each test follows the
        # tests it follows in a whole run, but for those of earlier shards.
        for shard in range(shards):
            mine = tests[shard * len(tests) // shards:(shard + 1) * len(tests) // shards]
            if mine:
                runs.append((program, shard, mine))
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for program, code, output in pool.map(lambda r: run(r[0], r[1], r[2], logs, args.variable), runs):
            if code != 0:
                failed.append(f"{pathlib.Path(program).name} failed under the {args.title} (exit {code})")
                # Brief output holds the failures and the platform's chatter.
                lines = [line for line in output.splitlines() if "does not support" not in line]
                print("\n".join(lines[-60:]))

    screens = set()
    widgets = 0
    findings = []
    excused = []
    # An excuse is left over when no program had a use for it.
    unused = None
    for program, shard, _ in runs:
        name = f"{pathlib.Path(program).name}.shard{shard}"
        log = logs / (name + ".log")
        lines = log.read_text(encoding="utf-8").splitlines() if log.exists() else []
        if "end" not in lines:
            broken.append(name)
        else:
            mine = {tuple(line.split("\t")[1:]) for line in lines if line.startswith("unused\t")}
            unused = mine if unused is None else unused & mine
        for line in lines:
            fields = line.split("\t")
            if fields[0] == "screen":
                screens.add(fields[1])
                widgets += int(fields[2])
            elif fields[0] == "finding":
                findings.append(fields[1:])
            elif fields[0] == "excused":
                excused.append(fields[1:])

    for kind, screen, cls, name, detail in sorted(findings):
        print(f"{kind} {screen}: {cls} {name}: {detail}")
    for fields in sorted(excused):
        print("excused " + " ".join(fields))
    for screen, widget in sorted(unused or ()):
        # Told, not failed: a mend leaves its excuse behind until it is removed.
        print(f"excuse matched nothing: {widget} on {screen}")
    for name in broken:
        print(f"{name} did not finish its audit")
    for line in failed:
        print(line)
    print(f"{args.title}: {len(screens)} screens, {widgets} {args.counted}, {len(findings)} findings")
    return 1 if findings or broken or failed else 0


if __name__ == "__main__":
    sys.exit(main())
