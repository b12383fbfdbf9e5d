#!/usr/bin/env python3
"""Writes the CTest entries of one test program, one entry per test suite.

Each entry runs the tests of one GoogleTest suite in one process
(--gtest_filter=Suite.*), where one entry per test would start a process per
test: under the sanitizers starting and ending a test process costs about a
quarter of a second, on thousands of tests. Tests that must not share their
process (tests/alone.txt) and the tests the sanitizer builds leave out
(tests/optimized_only.txt) keep an entry of their own, named as the per-test
registration names them, and the suite's entry leaves them out. A suite
whose tests together cost more than --chunk-cost seconds (the cost file's)
is cut into entries of about that much, each naming its tests: one long
suite would otherwise keep one processor busy alone at the end of a run.

    gtest_groups.py --exe PROGRAM --out FILE --workdir DIR [--label L]...
                    [--timeout SECONDS] [--alone FILE]... [--costs FILE]
"""
import argparse
import re
import subprocess
import sys

# What a test of an unlisted cost is taken to need in the cost order, in
# seconds (the cost file lists only tests of at least 3 s).
UNLISTED_COST = 1.0
# A suite's entry waits for each of its tests the time its program gives a
# test, or CTest's usual default, but no more than an hour: a hang in a suite
# of hundreds of tests is still caught within the hour.
TEST_TIMEOUT = 1500
GROUP_TIMEOUT_CAP = 3600
# The cost above which a suite is cut into several entries.
CHUNK_COST = 60.0


def patterns(paths):
    out = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    out.append((line, re.compile(line)))
    return out


def costs(path):
    found = {}
    if not path:
        return found
    rx = re.compile(r"set_tests_properties\(\[=\[(.*)\]=\] PROPERTIES COST ([\d.]+)\)")
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = rx.match(line.strip())
            if m:
                found[m.group(1)] = float(m.group(2))
    return found


def listed_tests(exe, workdir):
    """(suite, test, ctest name) of every test the program lists."""
    run = subprocess.run([exe, "--gtest_list_tests"], cwd=workdir, capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        sys.exit("%s --gtest_list_tests failed (%d):\n%s%s" % (exe, run.returncode, run.stdout, run.stderr))
    tests = []
    suite = pretty_suite = type_param = None
    for line in run.stdout.splitlines():
        if not line.strip() or "gtest_main.cc" in line:
            continue
        if not line.startswith("  "):
            suite = re.sub(r"\.( *#.*)?$", "", line)
            type_param = None
            pretty_suite = suite
            if "#" in line:  # typed suite: Name/0.  # TypeParam = T
                pretty_suite = re.sub(r"/.*", "", line)
                m = re.search(r"TypeParam = (.*)", line)
                type_param = m.group(1) if m else None
            pretty_suite = re.sub(r"^DISABLED_", "", pretty_suite)
            continue
        text = line.strip()
        test = re.sub(r" +#.*", "", text)
        pretty = re.sub(r"/[0-9]+[ #]+GetParam\(\) = ", "/", text) if "#" in text else test
        pretty = re.sub(r"^DISABLED_", "", pretty)
        name = "%s.%s" % (pretty_suite, pretty) + ("<%s>" % type_param if type_param else "")
        if "[" in name or "]" in name:
            continue  # CTest names cannot hold brackets
        tests.append((suite, test, name))
    return tests


def bracket(text):
    eq = "="
    while "]%s]" % eq in text:
        eq += "="
    return "[%s[%s]%s]" % (eq, text, eq)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--exe", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--workdir", required=True)
    ap.add_argument("--label", action="append", default=[])
    ap.add_argument("--timeout", type=float)
    ap.add_argument("--alone", action="append", default=[], help="files of CTest name patterns kept alone")
    ap.add_argument("--costs")
    ap.add_argument("--chunk-cost", type=float, default=CHUNK_COST)
    args = ap.parse_args()

    alone = patterns(args.alone)
    cost = costs(args.costs)
    labels = ";".join(args.label)
    per_test_timeout = args.timeout or TEST_TIMEOUT

    lines = []
    common = "WORKING_DIRECTORY %s" % bracket(args.workdir)
    if labels:
        common += " LABELS %s" % bracket(labels)

    groups = {}  # suite -> [names in it, names left out]
    order = []
    for suite, test, name in listed_tests(args.exe, args.workdir):
        if suite not in groups:
            groups[suite] = ([], [])
            order.append(suite)
        full = "%s.%s" % (suite, test)
        if any(rx.search(name) for _, rx in alone):
            groups[suite][1].append(full)
            lines.append("add_test(%s %s %s --gtest_also_run_disabled_tests)"
                         % (bracket(name), bracket(args.exe), bracket("--gtest_filter=" + full)))
            props = common + r' SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"'
            if args.timeout:
                props += " TIMEOUT %g" % args.timeout
            if suite.startswith("DISABLED_") or test.startswith("DISABLED_"):
                props += " DISABLED TRUE"
            lines.append("set_tests_properties(%s PROPERTIES %s)" % (bracket(name), props))
        else:
            groups[suite][0].append((name, full))

    for suite in order:
        members, left_out = groups[suite]
        if not members:
            continue
        name = suite + ".*"
        for text, rx in alone:
            if rx.search(name):
                sys.exit("%s: the pattern %s would take the whole entry %s, not just the tests it names"
                         % (args.exe, text, name))
        # Consecutive tests of the suite, each share costing about
        # --chunk-cost; a single share keeps the suite's wildcard filter.
        shares = [[]]
        share_cost = 0.0
        for member in members:
            c = cost.get(member[0], UNLISTED_COST)
            if shares[-1] and share_cost + c > args.chunk_cost:
                shares.append([])
                share_cost = 0.0
            shares[-1].append(member)
            share_cost += c
        for i, share in enumerate(shares):
            if len(shares) == 1:
                entry = name
                gfilter = name + ("-" + ":".join(left_out) if left_out else "")
                # The entry's own time where the cost file has it (written
                # from a run of these entries), else its tests' times.
                seconds = cost.get(name, sum(cost.get(m, UNLISTED_COST) for m, _ in share))
            else:
                entry = "%s#%d" % (name, i + 1)
                gfilter = ":".join(full for _, full in share)
                seconds = cost.get(entry, sum(cost.get(m, UNLISTED_COST) for m, _ in share))
            lines.append("add_test(%s %s %s)" % (bracket(entry), bracket(args.exe),
                                                 bracket("--gtest_filter=" + gfilter)))
            timeout = min(per_test_timeout * len(share), max(GROUP_TIMEOUT_CAP, per_test_timeout))
            # An entry whose filter selects nothing would pass without a test run.
            lines.append("set_tests_properties(%s PROPERTIES %s COST %.0f TIMEOUT %g FAIL_REGULAR_EXPRESSION %s)"
                         % (bracket(entry), common, seconds, timeout, bracket(r"\[==========\] Running 0 tests")))

    with open(args.out, "w", encoding="utf-8") as f:
        f.write("# Written by tests/gtest_groups.py from %s --gtest_list_tests.\n" % args.exe)
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
