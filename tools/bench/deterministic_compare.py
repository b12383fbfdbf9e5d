#!/usr/bin/env python3
"""Runs two builds' miplib_sweep on every model, before and after alternating per model,
at node limit 20000 in deterministic mode, at 1 and 4 threads, J tasks at a time; prints
the table of status, objective, bound, nodes and iterations and whether they agree.
A deterministic time limit of 10,000 ticks keeps the slow models short and reproducible.

  deterministic_compare.py BEFORE/miplib_sweep AFTER/miplib_sweep JOBS

The models are those of $ZARNO_TEST_DATA/miplib3 (else ../shared/data/miplib3)."""
import subprocess, sys, concurrent.futures as cf, os
before, after, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = os.path.join(os.environ.get('ZARNO_TEST_DATA', '../shared/data'), 'miplib3')
models = [l.split()[0] for l in open(data + '/optima.tsv').read().splitlines()[1:] if l.strip()]
models = [m for m in models if os.path.exists(f'{data}/{m}.mps.gz')]
tasks = [(m, t, w) for t in (1, 4) for m in models for w in ('before', 'after')]
def run(task):
    m, t, w = task
    exe = before if w == 'before' else after
    out = subprocess.run([exe, '--threads', str(t), '--tsv', '-p', 'ZRV_PARAM_NODELIM=20000',
                          '-p', 'ZRV_PARAM_PARALLELMODE=1', '-p', 'ZRV_PARAM_DETTILIM=10000', data, m], capture_output=True, text=True).stdout
    lines = [l for l in out.splitlines() if l.startswith(m + '\t')]
    return task, (lines[0].split('\t') if lines else ['?'] * 10)
res = {}
with cf.ThreadPoolExecutor(jobs) as ex:
    for task, f in ex.map(run, tasks):
        res[task] = f
same = 0
print('threads\tmodel\tstatus\tobjective\tbound\tnodes\titerations\tsec_before\tsec_after\tsame')
for t in (1, 4):
    for m in models:
        b, a = res[(m, t, 'before')], res[(m, t, 'after')]
        key = lambda r: (r[2], r[3], r[4], r[5], r[6], r[7])
        ok = key(b) == key(a)
        same += ok
        print(f'{t}\t{m}\t{b[3]}\t{b[4]}\t{b[5]}\t{b[6]}\t{b[7]}\t{b[8]}\t{a[8]}\t{"yes" if ok else "NO: " + "/".join(key(a))}')
print(f'# identical: {same} of {2 * len(models)}')
