"""Checks the Java natives of the built library.

Usage: check_jni_exports.py LIBRARY NATIVES_TSV DESCRIPTORS_TSV

- The library exports exactly the Java_veka_zarno_Zarno_* symbols of the
  natives the Java class declares (NATIVES_TSV, written by gen_jni.py).
- Each symbol follows the JNI naming rule: the method name with "_1" for an
  underscore, the long form only for a method declared more than once.
- Each native listed in DESCRIPTORS_TSV (method, descriptor) has that
  descriptor (an overloaded method: one of its natives has it).
"""
import subprocess
import sys
from collections import Counter


def mangle_desc(d):
    return d.replace('_', '_1').replace('/', '_').replace(';', '_2').replace('[', '_3')


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    lib, tsv, fixture = argv[1:]
    nm = subprocess.run(['nm', '-D', '--defined-only', lib], capture_output=True, text=True, check=True).stdout
    exported = {ln.split()[-1] for ln in nm.splitlines() if ln.split() and ln.split()[-1].startswith('Java_')}
    rows = [ln.rstrip('\n').split('\t') for ln in open(tsv) if ln.strip()]
    count = Counter(r[0] for r in rows)
    bad = []
    declared = set()
    for r in rows:
        java, sym, desc = r[0], r[1], r[2]
        want = 'Java_veka_zarno_Zarno_' + java.replace('_', '_1')
        if count[java] > 1:
            want += '__' + mangle_desc(desc[1:desc.index(')')])
        if sym != want:
            bad.append('%s: symbol %s, the naming rule gives %s' % (java, sym, want))
        declared.add(sym)
    for s in sorted(exported - declared):
        bad.append('exported but not declared by the Java class: %s' % s)
    for s in sorted(declared - exported):
        bad.append('declared by the Java class but not exported: %s' % s)
    # An overloaded method has one row per descriptor.
    descs = {}
    for r in rows:
        descs.setdefault(r[0], set()).add(r[2])
    for ln in open(fixture):
        if not ln.strip() or ln.startswith('#'):
            continue
        java, desc = ln.split()
        if desc not in descs.get(java, ()):
            bad.append('%s: descriptor %s, expected %s' % (java, ' '.join(sorted(descs.get(java, ()))), desc))
    for b in bad:
        print(b)
    print('%d natives checked, %d problems' % (len(rows), len(bad)))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
