#!/usr/bin/env python3
"""Moves the files of mip/ and presolve/ into folders by role, with their
names spelled out.

The table MOVES below names, for every file stem of the two folders, where it
goes (a stem stands for its .h, .cpp and .inc files alike). For each entry
whose source exists the script

  1. rewrites every mention of the old path in the tracked text files of the
     tree: #include lines, comments, CMakeLists.txt, docs, tools/api/
     operations.tbl (its core column names headers), tools/layers_baseline.txt
     (its lines name object sources), READMEs; a bare file name in a comment of
     a file that sits in the same folder as the named file ("see rootbounds.h")
     becomes the new name, or the new path when the two files part;
  2. moves the file with git mv;
  3. writes the sublayers block of docs/architecture.md: the MIP sub-folders in
     the order of SUBLAYER_ORDER, except where the includes of the moved tree
     demand otherwise: folders that include each other share a line, and a
     folder that includes one placed after it moves behind it.

It reports the entries whose source is gone (another change removed or moved
the file) and the files of mip/ and presolve/ that no entry names (new files):
the script then changes nothing and exits with 1, unless --allow-unmapped
is given: those files then stay where they are (their includes of moved
files are rewritten like every other). It refuses to run when a target
exists already, and it runs again on a moved tree without harm.

Usage: move_files.py [ROOT] [--dry-run] [--allow-unmapped] [--list]
  ROOT              the work tree (default: the one holding this script)
  --dry-run         report what would move and the sublayers block; change nothing
  --allow-unmapped  exit 0 even when files of mip/ or presolve/ have no entry
  --list            print the table, one "old -> new" per line, and stop
Run it on a clean work tree and commit the result; the moves are staged with
git mv, the rewrites are plain edits (git add -A stages both).
"""
import collections
import os
import re
import subprocess
import sys

# ---------------------------------------------------------------------------
# The table: old stem -> new stem (paths below the project root, no suffix).
MOVES = [
    # Files of the records split, the settings, the worker context and the plug-in tables.
    ('mip/cuttype', 'mip/run/cut_types'),
    ('mip/settings', 'mip/run/run_settings'),
    ('mip/worker_context', 'mip/run/worker_context'),
    ('mip/search/heur_usercallback', 'mip/search/callbacks/user_heuristic_callback'),
    ('mip/cuts/poolrescan', 'mip/cuts/pool_rescan'),
    ('mip/cuts/sep_reservepool', 'mip/cuts/reserve_pool_rescan'),
    ('mip/cuts/sep_userpool', 'mip/cuts/user_pool_rescan'),
    ('mip/heur/heuristic', 'mip/heur/heuristic_table'),
    ('mip/prop/prop_rows', 'mip/prop/row_propagator'),
    ('mip/prop/propagator', 'mip/prop/propagator_table'),
    ('presolve/premodule', 'presolve/driver/presolve_modules'),
    # mip/data: the MIP part of a problem and what it keeps between runs.
    ('mip/mipdata', 'mip/data/mip_data'),
    ('mip/colclasses', 'mip/data/column_classes'),
    ('mip/boundlist', 'mip/data/bound_change_list'),
    ('mip/order', 'mip/data/priority_order'),
    ('mip/predicates', 'mip/data/result_queries'),
    ('mip/workcopies', 'mip/data/working_copies'),
    ('mip/rowactivity', 'mip/data/row_activity'),
    ('mip/probtype', 'mip/incumbent/fixed_type_change'),
    ('mip/fixedprob', 'mip/incumbent/fixed_problem'),
    ('mip/starts', 'mip/data/mip_starts'),
    ('mip/filehooks', 'mip/data/start_file_ops'),
    ('mip/startproc', 'mip/search/start_processing'),
    # mip/run: the records of one MIP run and what works on them.
    ('mip/solverec', 'mip/run/solve_record'),
    ('mip/mipcontrol', 'mip/run/control_record'),
    ('mip/slots', 'mip/run/shared_slots'),
    ('mip/workercopy', 'mip/run/solve_record_worker_copy'),
    ('mip/clone', 'mip/run/worker_problem_clone'),
    ('mip/workstats', 'mip/run/work_statistics'),
    ('mip/scratchpool', 'mip/run/scratch_pool'),
    ('mip/setup', 'mip/run/search_setup'),
    ('mip/rowcopy', 'mip/run/row_copy'),
    ('mip/kappa', 'mip/run/condition_statistics'),
    ('mip/progress', 'mip/search/progress_queries'),
    ('mip/asyncprogress', 'mip/search/async_progress'),
    ('mip/bestbound', 'mip/run/best_bound'),
    ('mip/export', 'mip/run/proven_bound_export'),
    ('mip/workprogress', 'mip/run/work_progress'),
    ('mip/miputil', 'mip/run/numeric_and_lp_helpers'),
    ('mip/infeasibility', 'mip/run/integer_infeasibility'),
    ('mip/norms', 'mip/incumbent/pricing_norm_snapshots'),
    ('mip/nodebounds', 'mip/run/working_lp_bounds'),
    ('mip/propview', 'mip/run/propagation_view'),
    # mip/incumbent: the shared incumbent and the way into it.
    ('mip/incumbent', 'mip/incumbent/incumbent'),
    ('mip/incumbent_update', 'mip/incumbent/incumbent_update'),
    ('mip/incxchg', 'mip/incumbent/incumbent_exchange'),
    ('mip/accept', 'mip/incumbent/solution_acceptance'),
    ('mip/solcheck', 'mip/incumbent/solution_check'),
    ('mip/solrepair', 'mip/incumbent/solution_repair'),
    ('mip/rtbound', 'mip/incumbent/root_bound_fixing'),
    ('mip/rcfix', 'mip/incumbent/reduced_cost_fixing'),
    # mip/pool: the solution pool.
    ('mip/pool', 'mip/pool/solution_pool'),
    ('mip/pooladd', 'mip/pool/pool_members'),
    ('mip/poolfilter', 'mip/pool/pool_filters'),
    ('mip/poolflow', 'mip/pool/pool_transfer'),
    ('mip/poolquery', 'mip/pool/pool_queries'),
    # mip/lp: the node LP, the cut pools and the selection of cuts.
    ('mip/lp/activecuts', 'mip/lp/active_cuts'),
    ('mip/lp/cutpool', 'mip/lp/cut_pool'),
    ('mip/lp/cutrows', 'mip/lp/cut_rows'),
    ('mip/lp/cutselect', 'mip/lp/cut_selection'),
    ('mip/lp/cutset', 'mip/lp/cut_pool_set'),
    ('mip/lp/implrows', 'mip/lp/implied_bound_rows'),
    ('mip/lp/locallists', 'mip/lp/node_local_lists'),
    ('mip/lp/lpoutcome', 'mip/lp/lp_outcome'),
    ('mip/lp/mipsolve', 'mip/lp/lp_solve'),
    ('mip/lp/nodecuts', 'mip/lp/node_cut_loop'),
    ('mip/lp/nodelp', 'mip/lp/node_lp_method'),
    ('mip/lp/separate', 'mip/lp/separation_round'),
    # mip/prop: bound propagation and node presolve.
    ('mip/prop/colchange', 'mip/prop/bound_change_queueing'),
    ('mip/prop/conflictops', 'mip/prop/conflict_store_ops'),
    ('mip/prop/nodepre', 'mip/prop/node_presolve'),
    ('mip/prop/nogoods', 'mip/prop/clause_rows'),
    ('mip/prop/propagate', 'mip/prop/bound_propagation'),
    ('mip/prop/propqueue', 'mip/prop/propagation_queue'),
    ('mip/prop/refpoint', 'mip/prop/reference_point_check'),
    ('mip/prop/rowclass', 'mip/prop/row_classes'),
    ('mip/prop/rowside', 'mip/prop/row_side_propagation'),
    # mip/branch: branching.
    ('mip/branch/children', 'mip/branch/child_records'),
    ('mip/branch/disjunction', 'mip/branch/tableau_disjunction'),
    ('mip/branch/partition', 'mip/branch/ordered_partition_rows'),
    ('mip/branch/penalty', 'mip/branch/tableau_penalties'),
    ('mip/branch/pseudocost', 'mip/branch/pseudo_costs'),
    ('mip/branch/reliability', 'mip/branch/reliability_branching'),
    ('mip/branch/score', 'mip/branch/candidate_scores'),
    ('mip/branch/select', 'mip/branch/branch_selection'),
    ('mip/branch/sos', 'mip/branch/set_branching'),
    ('mip/branch/sosmeasure', 'mip/branch/set_measures'),
    ('mip/branch/sosstrong', 'mip/branch/set_strong_branching'),
    ('mip/branch/strong', 'mip/branch/strong_branching'),
    ('mip/branch/unsettled', 'mip/branch/unsettled_nodes'),
    # mip/search/root: the root of a run, from set-up to the cut loop.
    ('mip/search/rootsetup', 'mip/search/root/root_setup'),
    ('mip/search/rootrelax', 'mip/search/root/root_relaxation'),
    ('mip/search/rootproc', 'mip/search/root/root_processing'),
    ('mip/search/rootloop', 'mip/search/root/root_cut_loop'),
    ('mip/search/rootbounds', 'mip/search/root/root_bound_strengthening'),
    ('mip/roottight', 'mip/search/root/root_row_tightening'),
    ('mip/search/rootsync', 'mip/search/root/auxiliary_root_exchange'),
    ('mip/search/auxroot', 'mip/search/root/auxiliary_root_threads'),
    ('mip/search/unbdroot', 'mip/search/root/unbounded_root'),
    # mip/search/nodes: the open nodes, the tree that orders them and the run records they count in.
    ('mip/search/tree', 'mip/search/nodes/tree'),
    ('mip/search/treehooks', 'mip/search/nodes/tree_owner_reads'),
    ('mip/search/node', 'mip/search/nodes/open_node'),
    ('mip/search/nodepool', 'mip/search/nodes/open_node_pool'),
    ('mip/search/nodefile', 'mip/search/nodes/node_files'),
    ('mip/search/nodepack', 'mip/search/nodes/node_packing'),
    ('mip/search/colclass', 'mip/search/nodes/column_class_fill'),
    ('mip/search/nodeexport', 'mip/search/nodes/node_export'),
    ('mip/search/holder', 'mip/search/nodes/node_holder'),
    ('mip/search/runrec', 'mip/search/nodes/run_records'),
    # mip/search/callbacks: the user's MIP control callbacks.
    ('mip/search/cbinvoke', 'mip/search/callbacks/callback_calls'),
    ('mip/search/cbquery', 'mip/search/callbacks/callback_queries'),
    ('mip/search/cbreg', 'mip/search/callbacks/callback_registration'),
    ('mip/search/cbview', 'mip/search/callbacks/callback_problem_view'),
    # mip/search/tree: the tree search: its entry, the workers and the processing of nodes.
    ('mip/search/treesearch', 'mip/search/tree/tree_search'),
    ('mip/search/bcenter', 'mip/search/tree/tree_search_entry'),
    ('mip/search/nodeproc', 'mip/search/tree/node_processing'),
    ('mip/search/noderows', 'mip/search/tree/node_local_rows'),
    ('mip/search/childnodes', 'mip/search/tree/child_nodes'),
    ('mip/search/install', 'mip/search/tree/node_install'),
    ('mip/search/worker', 'mip/search/tree/tree_worker'),
    ('mip/search/workeridle', 'mip/search/tree/worker_idle'),
    ('mip/search/detexchange', 'mip/search/tree/deterministic_exchange'),
    ('mip/search/cutsync', 'mip/search/tree/worker_cut_sync'),
    ('mip/search/restartcheck', 'mip/search/tree/restart_check'),
    # mip/search: the entries and the driver of a MIP solve, its stop tests and its log.
    ('mip/search/mipopt', 'mip/search/mip_optimize'),
    ('mip/search/driver', 'mip/search/mip_driver'),
    ('mip/search/populate', 'mip/search/populate'),
    ('mip/search/polish', 'mip/search/polishing_start'),
    ('mip/search/limits', 'mip/search/stop_tests'),
    ('mip/search/nodelog', 'mip/search/node_log'),
    ('mip/search/savedparam', 'mip/search/saved_parameters'),
    # presolve/driver: the presolve record, its set-up, the LP driver and the end of a run.
    ('presolve/presolve', 'presolve/driver/presolve'),
    ('presolve/presetup', 'presolve/driver/presolve_setup'),
    ('presolve/prefinish', 'presolve/driver/presolve_finish'),
    ('presolve/prerelease', 'presolve/driver/presolve_release'),
    ('presolve/preoutcome', 'presolve/driver/presolve_outcomes'),
    ('presolve/preservices', 'presolve/driver/higher_layer_services'),
    ('presolve/predual', 'presolve/driver/dual_formation'),
    # presolve/working: the working problem and the primitives every reduction edits it through.
    ('presolve/preutil', 'presolve/working/working_problem_utilities'),
    ('presolve/prelists', 'presolve/working/work_lists'),
    ('presolve/premip', 'presolve/working/mip_presolve_support'),
    ('presolve/lattice', 'presolve/working/column_lattice'),
    ('presolve/prevec', 'presolve/working/derived_vectors'),
    # presolve/reductions: the reductions, one file per kind.
    ('presolve/prered', 'presolve/reductions/multi_line_reductions'),
    ('presolve/predlocal', 'presolve/reductions/reduction_helpers'),
    ('presolve/preempty', 'presolve/reductions/empty_and_forcing_rows'),
    ('presolve/prebounds', 'presolve/reductions/bounds_from_rows'),
    ('presolve/precols', 'presolve/reductions/column_singletons'),
    ('presolve/predep', 'presolve/reductions/dependent_rows'),
    ('presolve/predual_red', 'presolve/reductions/dual_bounds'),
    ('presolve/predup', 'presolve/reductions/duplicate_columns'),
    ('presolve/prepar', 'presolve/reductions/parallel_vectors'),
    ('presolve/prerange', 'presolve/reductions/ranged_rows'),
    ('presolve/preimpl', 'presolve/reductions/implied_bound_rows'),
    ('presolve/presub', 'presolve/reductions/equality_sparsification'),
    # presolve/aggregator: column elimination through rows.
    ('presolve/aggregat', 'presolve/aggregator/aggregator'),
    ('presolve/aggstore', 'presolve/aggregator/aggregator_storage'),
    # presolve/propagation: the bound propagation engine and its handlers.
    ('presolve/propagate', 'presolve/propagation/propagation_engine'),
    ('presolve/prophandlers', 'presolve/propagation/propagation_handlers'),
    # presolve/postsolve: the undo records and the way back.
    ('presolve/prerec', 'presolve/postsolve/postsolve_records'),
    ('presolve/prewalk', 'presolve/postsolve/record_walk'),
    ('presolve/unpreslv', 'presolve/postsolve/unpresolve'),
    # presolve/crush: vectors, forms, starts and edits carried into the reduced problem.
    ('presolve/preadv', 'presolve/crush/crush_and_uncrush'),
    ('presolve/precrush', 'presolve/crush/crush_vectors'),
    ('presolve/preform', 'presolve/crush/crush_linear_forms'),
    ('presolve/crushstart', 'presolve/crush/crush_start'),
    ('presolve/premirror', 'presolve/crush/edit_mirror'),
]

# The sub-folders of mip/ lowest first, as they are meant to stack: folders
# that exist only as homes for later owners keep their place. The written
# block follows this order wherever the includes allow it.
SUBLAYER_ORDER = [
    'mip',
    'mip/data',
    'mip/run',
    'mip/incumbent',
    'mip/pool',
    'mip/ext',
    'mip/lp',
    'mip/prop',
    'mip/conflict', 'mip/symmetry',
    'mip/cuts',
    'mip/branch',
    'mip/heur',
    'mip/presolve',
    'mip/search/nodes',
    'mip/search',
    'mip/search/callbacks',
    'mip/search/tree',
    'mip/search/root',
]
# Folders meant to share a line whatever the includes say.
SUBLAYER_SHARED = [('mip/conflict', 'mip/symmetry')]

TOPS = ('mip', 'presolve')
SUFFIXES = ('.h', '.cpp', '.inc')
# Files whose mentions of paths are samples, or that keep the old and the
# new paths side by side.
NO_REWRITE = ('tools/move_files.py', 'tools/check_layers.py')
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')


def git(root, *args, check=True):
    return subprocess.run(['git', '-C', root] + list(args), check=check, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True).stdout


def expand(root, tracked):
    """([(old, new)] of the files present, [old stems whose files are all gone])."""
    pairs, gone = [], []
    for old, new in MOVES:
        found = [(old + s, new + s) for s in SUFFIXES if old + s in tracked]
        if found:
            pairs.extend(found)
        else:
            gone.append(old)
    return pairs, gone


def mention_pattern(paths):
    """A pattern matching any of the paths as a whole token: not inside a
    longer name or path (a '}/' before it, as in ${PROJECT_SOURCE_DIR}/mip/...,
    still counts as the start of one)."""
    if not paths:
        return re.compile(r'(?!)')
    alternatives = '|'.join(re.escape(p) for p in sorted(paths, key=len, reverse=True))
    return re.compile(r'(?:(?<=\}/)|(?<![\w./-]))(' + alternatives + r')(?![\w])')


def rewrite_texts(root, tracked, mapping, dry_run):
    """Rewrites the mentions of moved paths in every tracked text file; returns
    {file: count of rewritten mentions}."""
    full = mention_pattern(mapping)
    by_folder = collections.defaultdict(dict)
    for old, new in mapping.items():
        by_folder[os.path.dirname(old)][os.path.basename(old)] = new
    bare_patterns = {folder: mention_pattern(names) for folder, names in by_folder.items()}
    counts = {}
    for rel in sorted(tracked):
        if rel in NO_REWRITE:
            continue
        path = os.path.join(root, rel)
        if not os.path.isfile(path) or os.path.islink(path):
            continue
        with open(path, 'rb') as f:
            data = f.read()
        if b'\0' in data:
            continue
        try:
            text = data.decode('utf-8')
        except UnicodeDecodeError:
            continue
        n = [0]

        def full_sub(m):
            n[0] += 1
            return mapping[m.group(1)]

        out = full.sub(full_sub, text)
        folder = os.path.dirname(rel)
        if folder in bare_patterns:
            names = by_folder[folder]
            new_folder = os.path.dirname(mapping.get(rel, rel))

            def bare_sub(m):
                target = names[m.group(1)]
                n[0] += 1
                if os.path.dirname(target) == new_folder:
                    return os.path.basename(target)
                return target

            lines = out.split('\n')
            for i, line in enumerate(lines):
                if INCLUDE.match(line):
                    continue  # includes name full paths; a bare one is a system or local header
                lines[i] = bare_patterns[folder].sub(bare_sub, line)
            out = '\n'.join(lines)
        if out != text:
            counts[rel] = n[0]
            if not dry_run:
                with open(path, 'w', encoding='utf-8', newline='') as f:
                    f.write(out)
    return counts


def include_edges(root, files):
    """{(from folder, to folder): first 'file:line'} between the MIP
    sub-folders the files sit in, from their includes."""
    edges = {}
    for rel in files:
        with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m or not m.group(1).startswith('mip/'):
                    continue
                a, b = folder_of(rel), folder_of(m.group(1))
                if a != b:
                    edges.setdefault((a, b), '%s:%d' % (rel, number))
    return edges


def folder_of(rel):
    return os.path.dirname(rel) or 'mip'


def sublayer_lines(root, mip_files):
    """The lines of the sublayers block for the tree as it stands, and notes on
    where the includes overrode SUBLAYER_ORDER."""
    edges = include_edges(root, mip_files)
    folders = list(SUBLAYER_ORDER)
    # Folders the order does not name get a line of their own where the layer
    # check asks for one (directly below mip/, or beside listed nested
    # sub-layers such as those of mip/search); deeper ones belong to the line
    # of the longest listed path above them, as in tools/check_layers.py.
    parents = {'mip'} | {os.path.dirname(f) for f in SUBLAYER_ORDER if f.count('/') >= 2}
    for rel in mip_files:
        f = folder_of(rel)
        while f != 'mip' and os.path.dirname(f) not in parents:
            f = os.path.dirname(f)
        if f not in folders:
            folders.append(f)
    known = set(folders)

    def line_of(f):
        while f not in known:
            f = os.path.dirname(f)
        return f

    graph = collections.defaultdict(set)
    for (a, b) in edges:
        a, b = line_of(a), line_of(b)
        if a != b:
            graph[a].add(b)  # a needs b below it
    for a, b in SUBLAYER_SHARED:
        graph[a].add(b)
        graph[b].add(a)
    # Strongly connected components (Tarjan), then the components in the
    # designed order as far as their edges allow.
    index, low, stack, on, comps, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            comps.append(comp)

    sys.setrecursionlimit(10000)
    for v in folders:
        if v not in index:
            visit(v)
    rank = {f: i for i, f in enumerate(folders)}
    comp_of = {}
    for c in comps:
        c.sort(key=lambda f: rank[f])
        for f in c:
            comp_of[f] = tuple(c)
    needs = collections.defaultdict(set)
    for a in graph:
        for b in graph[a]:
            if comp_of[a] != comp_of[b]:
                needs[comp_of[a]].add(comp_of[b])
    placed, lines, remaining = set(), [], sorted(set(comp_of.values()), key=lambda c: rank[c[0]])
    while remaining:
        for c in remaining:
            if needs[c] <= placed:
                break
        lines.append(list(c))
        placed.add(c)
        remaining.remove(c)
    notes = []
    for c in lines:
        if len(c) > 1 and tuple(c) not in [tuple(sorted(s, key=lambda f: rank[f])) for s in SUBLAYER_SHARED]:
            why = ['%s -> %s (%s)' % (a, b, w) for (a, b), w in sorted(edges.items())
                   if line_of(a) in c and line_of(b) in c]
            notes.append('one line for %s, they include each other: %s' % (' '.join(c), '; '.join(why[:6])))
    designed = [f for f in folders]
    got = [f for c in lines for f in c]
    if got != designed:
        notes.append('order differs from the designed one: %s' % ' '.join(got))
    return [' '.join(c) for c in lines], notes


def write_sublayers(root, lines, dry_run):
    path = os.path.join(root, 'docs', 'architecture.md')
    with open(path, encoding='utf-8') as f:
        text = f.read()
    block = '```sublayers\n' + ''.join(l + '\n' for l in lines) + '```'
    new, n = re.subn(r'```sublayers\n.*?```', lambda m: block, text, count=1, flags=re.S)
    if n != 1:
        raise SystemExit('docs/architecture.md: no ```sublayers block')
    if new != text and not dry_run:
        with open(path, 'w', encoding='utf-8') as f:
            f.write(new)
    return new != text


def main(argv):
    args = argv[1:]
    flags = {a for a in args if a.startswith('--')}
    rest = [a for a in args if not a.startswith('--')]
    unknown = flags - {'--dry-run', '--allow-unmapped', '--list'}
    if unknown or len(rest) > 1:
        print(__doc__)
        return 2
    root = os.path.abspath(rest[0] if rest else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    dry_run = '--dry-run' in flags

    olds = [o for o, _ in MOVES]
    news = [n for _, n in MOVES]
    for what, stems in (('source', olds), ('target', news)):
        dup = [s for s, k in collections.Counter(stems).items() if k > 1]
        if dup:
            raise SystemExit('the table names a %s twice: %s' % (what, ' '.join(dup)))
    if '--list' in flags:
        tracked = set(git(root, 'ls-files').split('\n'))
        pairs, gone = expand(root, tracked)
        for old, new in pairs:
            print('%s -> %s' % (old, new))
        for old in gone:
            print('%s.* -> (gone)' % old)
        return 0

    if git(root, 'status', '--porcelain', '--untracked-files=no').strip() and not dry_run:
        raise SystemExit('%s: the work tree has uncommitted changes; commit or stash them first' % root)
    tracked = set(l for l in git(root, 'ls-files').split('\n') if l)
    pairs, gone = expand(root, tracked)
    mapping = {old: new for old, new in pairs if old != new}
    mapped = {old for old, _ in pairs}
    targets = {new + s for _, new in MOVES for s in SUFFIXES}
    new_of = dict(MOVES)
    done = [old for old in gone if any(new_of[old] + s in tracked for s in SUFFIXES)]
    gone = [old for old in gone if old not in done]
    clashes = [n for n in mapping.values() if n in tracked and n not in mapping]
    if clashes:
        raise SystemExit('targets exist already (was the script run on this tree?): %s' % ' '.join(clashes[:10]))
    unmapped = sorted(f for f in tracked
                      if f.split('/', 1)[0] in TOPS and f.endswith(SUFFIXES) and f not in mapped
                      and f not in targets)

    if unmapped and '--allow-unmapped' not in flags and not dry_run:
        for f in unmapped:
            print('unmapped: %s (no entry in tools/move_files.py)' % f)
        print('%d file(s) of %s have no entry: add them to MOVES, or run with --allow-unmapped to '
              'leave them where they are; nothing was changed' % (len(unmapped), ' and '.join(TOPS)))
        return 1
    counts = rewrite_texts(root, tracked, mapping, dry_run)
    if not dry_run:
        for old, new in pairs:
            if old == new:
                continue  # keeps its place and name
            os.makedirs(os.path.join(root, os.path.dirname(new)), exist_ok=True)
            git(root, 'mv', old, new)
    # The block is computed on the tree as it now stands (after a dry run, on
    # the paths the files would have).
    after = [mapping.get(f, f) for f in tracked if f.startswith('mip/') and f.endswith(SUFFIXES)]
    if dry_run:
        lines, notes = planned_sublayers(root, tracked, mapping)
    else:
        lines, notes = sublayer_lines(root, sorted(after))
    write_sublayers(root, lines, dry_run)

    print('%s %d files (%d entries), rewrote %d mentions in %d files' %
          ('would move' if dry_run else 'moved', len(mapping), len(MOVES) - len(gone) - len(done),
           sum(counts.values()), len(counts)))
    if done:
        print('%d entries moved already (their new files exist)' % len(done))
    for old in gone:
        print('gone: %s (no file of the entry exists; skipped)' % old)
    print('sublayers block:')
    for l in lines:
        print('  ' + l)
    for n in notes:
        print('note: ' + n)
    for f in unmapped:
        print('unmapped: %s (no entry in tools/move_files.py; left where it is)' % f)
    if unmapped and '--allow-unmapped' not in flags:
        print('%d file(s) of %s have no entry: add them to MOVES, or run with --allow-unmapped' %
              (len(unmapped), ' and '.join(TOPS)))
        return 1
    return 0


def planned_sublayers(root, tracked, mapping):
    """sublayer_lines on the includes as they would read after the move,
    without moving anything: the files are read where they are, their paths
    and includes taken through the mapping."""
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        pattern = mention_pattern(mapping)
        files = []
        for f in tracked:
            if not (f.startswith('mip/') and f.endswith(SUFFIXES)):
                continue
            new = mapping.get(f, f)
            os.makedirs(os.path.join(tmp, os.path.dirname(new)), exist_ok=True)
            with open(os.path.join(root, f), encoding='utf-8', errors='replace') as src:
                text = src.read()
            with open(os.path.join(tmp, new), 'w', encoding='utf-8') as dst:
                dst.write(pattern.sub(lambda m: mapping[m.group(1)], text))
            files.append(new)
        return sublayer_lines(tmp, sorted(files))


if __name__ == '__main__':
    sys.exit(main(sys.argv))
