#!/usr/bin/env python3
"""Fails on a chained QString::arg call in the C++ sources.

`QString("%1 %2").arg(a).arg(b)` runs two replacements: when `a` holds "%2"
(or "%1", or any lower marker than the ones left), the second call replaces
inside the text of `a` too. Text from a vault, the service or a file can hold
anything, so the rule is simple and has no exceptions: one `arg` call per
template, with every value in it (`arg(a, b)`; numbers through QString::number).

Comments and string literals are skipped; a call spread over lines counts.

Usage: check_chained_arg.py DIR...
       check_chained_arg.py --self-test
"""

import os
import re
import sys

ARG_CALL = re.compile(r"\.\s*arg\s*\(")
RAW_STRING = re.compile(r'R"([^()\\\s]{0,16})\(')


def blank_out(source):
    """The source with comments and the insides of literals replaced by spaces.

    Offsets and line breaks stay where they were, so positions still name lines.
    """
    out = list(source)
    i = 0
    n = len(source)

    def blank(start, end):
        for k in range(start, min(end, n)):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = source[i]
        if source.startswith("//", i):
            end = source.find("\n", i)
            end = n if end < 0 else end
            blank(i, end)
            i = end
            continue
        if source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
            continue
        raw = RAW_STRING.match(source, i) if c == "R" else None
        if raw and (i == 0 or not (source[i - 1].isalnum() and source[i - 1] not in "uUL8") and source[i - 1] != "_"):
            closing = ")" + raw.group(1) + '"'
            end = source.find(closing, raw.end())
            end = n if end < 0 else end + len(closing)
            blank(i + 1, end - 1)
            i = end
            continue
        if c == "'" and i > 0 and source[i - 1].isalnum() and not re.search(r"(?:^|\W)(?:u8|u|U|L)$", source[:i]):
            # A digit separator (1'000), not a character literal.
            i += 1
            continue
        if c in "\"'":
            j = i + 1
            while j < n and source[j] != c and source[j] != "\n":
                j += 2 if source[j] == "\\" else 1
            blank(i + 1, j)
            i = j + 1
            continue
        i += 1
    return "".join(out)


def close_of(text, open_at):
    """The offset just past the parenthesis that closes the one at `open_at`."""
    depth = 0
    for k in range(open_at, len(text)):
        if text[k] == "(":
            depth += 1
        elif text[k] == ")":
            depth -= 1
            if depth == 0:
                return k + 1
    return len(text)


def faults_in(source):
    """Line numbers of `arg` calls whose result is passed to another `arg` call."""
    text = blank_out(source)
    lines = []
    for match in ARG_CALL.finditer(text):
        end = close_of(text, match.end() - 1)
        if ARG_CALL.match(text, end + (len(text[end:]) - len(text[end:].lstrip()))):
            lines.append(text.count("\n", 0, match.start()) + 1)
    return lines


def check(folders):
    faults = []
    for folder in folders:
        for directory, _, files in os.walk(folder):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8") as source:
                    for line in faults_in(source.read()):
                        faults.append(f"{path}:{line}: chained QString::arg; give every value to one arg call")
    return faults


def self_test():
    """The rule over small sources: each chain is found once, everything else passes."""
    cases = [
        ('QStringLiteral("%1 %2").arg(id).arg(n);', 1),
        ('QStringLiteral("%1 %2")\n    .arg(id)\n    .arg(n);', 1),
        ('QStringLiteral("%1 %2 %3").arg(a, b).arg(n).arg(m);', 2),
        ('QStringLiteral("%1").arg(f(g(1), h())) .arg(x);', 1),
        ('s.arg(x)\n  // a note\n  .arg(y);', 1),
        ('QStringLiteral("%1 %2").arg(id, QString::number(n));', 0),
        ('QStringLiteral("%1").arg(QStringLiteral("%1").arg(x));', 0),
        ('// old: s.arg(a).arg(b)\nf();', 0),
        ('/* s.arg(a).arg(b) */ f();', 0),
        ('QStringLiteral(".arg(a).arg(b)");', 0),
        ('R"(x.arg(a).arg(b))";', 0),
        ("int big = 1'000; s.arg(big);", 0),
        ("QChar c = ')'; s.arg(c).size();", 0),
    ]
    failed = 0
    for source, expected in cases:
        found = len(faults_in(source))
        if found != expected:
            print(f"{source!r}: {found} faults, expected {expected}")
            failed += 1
    return failed


def main():
    if sys.argv[1:] == ["--self-test"]:
        return 1 if self_test() else 0
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    faults = check(sys.argv[1:])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
