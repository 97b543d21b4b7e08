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


def run(program, logs, variable):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env[variable] = str(logs)
    done = subprocess.run([program, "--gtest_brief=1"], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, check=False)
    return program, done.returncode, done.stdout.decode("utf-8", "replace")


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
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for program, code, output in pool.map(lambda p: run(p, logs, args.variable), args.programs):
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
    for program in args.programs:
        log = logs / (pathlib.Path(program).name + ".log")
        lines = log.read_text(encoding="utf-8").splitlines() if log.exists() else []
        if "end" not in lines:
            broken.append(pathlib.Path(program).name)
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
