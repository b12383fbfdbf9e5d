#!/usr/bin/env python3
"""Generates the parameter definition table, the public parameter macros and
the library's typed parameter accessors.

usage: gen_params.py params.tsv param_table.cpp zarno_params.h param_access.h

The table source holds every definition sorted by number, the short-name and
long-name indexes of the public definitions (strcmp order) and the size of each
parameter block. Positions inside a block are laid out here: the reserved bytes
first, then 8-byte values (long, double), then int values, then the 512-byte
string fields.
"""
import sys

BLOCKS = ["general", "mip", "barrier", "qp", "network"]
BLOCK_ENUM = {"general": "PARAM_BLOCK_GENERAL", "mip": "PARAM_BLOCK_MIP",
              "barrier": "PARAM_BLOCK_BARRIER", "qp": "PARAM_BLOCK_QP",
              "network": "PARAM_BLOCK_NETWORK"}
TYPE_CODE = {"int": 1, "double": 2, "string": 3, "long": 4}
TYPE_OBJ = {"int": "param_type_int", "double": "param_type_dbl",
            "string": "param_type_str", "long": "param_type_long"}
SIZE = {"long": 8, "double": 8, "int": 4, "string": 512}
INT32_MIN, INT32_MAX = -2**31, 2**31 - 1
INT64_MIN, INT64_MAX = -2**63, 2**63 - 1


def fail(msg):
    sys.stderr.write("gen_params.py: %s\n" % msg)
    sys.exit(1)


def c_long(v):
    v = int(v)
    if not INT64_MIN <= v <= INT64_MAX:
        fail("long value out of range: %d" % v)
    if v == INT64_MIN:
        return "INT64_MIN"
    return "INT64_C(%d)" % v


def c_int(v):
    v = int(v)
    if not INT32_MIN <= v <= INT32_MAX:
        fail("int value out of range: %d" % v)
    return str(v) if v != INT32_MIN else "INT32_MIN"


def c_dbl(v):
    return repr(float(v))


def c_str(v):
    if not (v.startswith('"') and v.endswith('"')):
        fail("string default must be quoted: %s" % v)
    return v


def accessor_name(short, code, lineno):
    """kParam + the words of the code name, or of the short name without its
    prefix; None for a hidden parameter the library does not read by name."""
    if code != "-" and short != "-":
        fail("line %d: a public parameter takes its short name" % lineno)
    if code == "-":
        if short == "-":
            return None
        if not short.startswith("ZRV_PARAM_"):
            fail("line %d: short name without ZRV_PARAM_" % lineno)
        code = short[len("ZRV_PARAM_"):].lower()
    return "kParam" + "".join(w[:1].upper() + w[1:] for w in code.split("_"))


CPP_TYPE = {"int": "int32_t", "long": "int64_t", "double": "double", "string": "const char *"}


def access_header(defs):
    h = ["// Generated from runtime/params.tsv by runtime/gen_params.py. Do not edit.",
         "// The typed accessor of every parameter the library reads by name: its",
         "// number, value type, default and place in the environment's blocks.",
         "#pragma once",
         "#include \"runtime/params.h\"",
         ""]
    names = set()
    for d in defs:
        if d["code"] is None:
            continue
        if d["code"] in names:
            fail("duplicate accessor name %s" % d["code"])
        names.add(d["code"])
        t = d["type"]
        dft = {"int": lambda v: c_int(v), "long": c_long, "double": c_dbl, "string": c_str}[t](d["default"])
        h.append("inline constexpr ParamKey<%s> %s{%d, %s, %d, %s};" % (
            CPP_TYPE[t], d["code"], d["num"], BLOCK_ENUM[d["block"]], d["pos"], dft))
    h.append("")
    return "\n".join(h)


def main():
    if len(sys.argv) != 5:
        fail("usage: gen_params.py params.tsv param_table.cpp zarno_params.h param_access.h")
    reserve = {}
    defs = []
    for lineno, line in enumerate(open(sys.argv[1], encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if line.startswith("#reserve "):
            _, blk, n = line.split()
            reserve[blk] = int(n)
            continue
        if not line or line.startswith("#"):
            continue
        f = line.split("\t")
        if len(f) != 10:
            fail("line %d: expected 10 columns" % lineno)
        num, ty, dft, mn, mx, blk, sn, ln, notes, code = f
        if ty not in TYPE_CODE or blk not in BLOCKS:
            fail("line %d: bad type or block" % lineno)
        d = dict(num=int(num), type=ty, default=dft, min=mn, max=mx, block=blk,
                 short=None if sn == "-" else sn, long=None if ln == "-" else ln,
                 code=accessor_name(sn, code, lineno),
                 symmax=notes == "symmax",
                 alias=int(notes[6:]) if notes.startswith("alias:") else None)
        if (d["short"] is None) != (d["long"] is None):
            fail("line %d: a public parameter needs both names" % lineno)
        defs.append(d)
    defs.sort(key=lambda d: d["num"])
    nums = [d["num"] for d in defs]
    if len(set(nums)) != len(nums):
        fail("duplicate parameter number")

    # Layout of the blocks.
    size = {}
    bynum = {d["num"]: d for d in defs}
    for blk in BLOCKS:
        pos = reserve.get(blk, 0)
        for kind in ("long", "double", "int", "string"):
            for d in defs:
                if d["block"] == blk and d["type"] == kind and d["alias"] is None:
                    d["pos"] = pos
                    pos += SIZE[kind]
        size[blk] = (pos + 15) // 16 * 16
    for d in defs:
        if d["alias"] is not None:
            o = bynum.get(d["alias"])
            if o is None or o["type"] != d["type"] or o["block"] != d["block"]:
                fail("parameter %d: bad alias" % d["num"])
            d["pos"] = o["pos"]

    out = []
    w = out.append
    w("// Generated from runtime/params.tsv by runtime/gen_params.py. Do not edit.")
    w("#include <cstdint>")
    w("#include \"runtime/params.h\"")
    w("")
    for blk in BLOCKS:
        w("static_assert(%d == %s);" % (reserve.get(blk, 0), {
            "general": "PARAM_GENERAL_RESERVED", "mip": "PARAM_MIP_RESERVED",
            "barrier": "PARAM_BARRIER_RESERVED", "qp": "PARAM_QP_RESERVED",
            "network": "PARAM_NETWORK_RESERVED"}[blk]))
    w("")
    w("static const ParameterDef kDefs[%d] = {" % len(defs))
    for d in defs:
        flags = TYPE_CODE[d["type"]]
        if d["short"] is None:
            flags |= 0x10
        if d["symmax"]:
            flags |= 0x40
        t = d["type"]
        if t == "int":
            mx = "PARAM_SYMBOLIC_THREAD_LIMIT" if d["symmax"] else c_int(d["max"])
            lim = "{.i = {%s, %s, %s}}" % (c_int(d["min"]), mx, c_int(d["default"]))
        elif t == "long":
            lim = "{.l = {%s, %s, %s}}" % (c_long(d["min"]), c_long(d["max"]), c_long(d["default"]))
        elif t == "double":
            lim = "{.d = {%s, %s, %s}}" % (c_dbl(d["min"]), c_dbl(d["max"]), c_dbl(d["default"]))
        else:
            lim = "{.s = %s}" % c_str(d["default"])
        sn = '"%s"' % d["short"] if d["short"] else "nullptr"
        ln = '"%s"' % d["long"] if d["long"] else "nullptr"
        w("    {%d, 0x%xu, %s, %d, %s, %s, &%s, %s}," % (
            d["num"], flags, BLOCK_ENUM[d["block"]], d["pos"], sn, ln, TYPE_OBJ[t], lim))
    w("};")
    w("")
    w("const int param_def_count = %d;" % len(defs))
    w("const ParameterDef *const param_defs[%d] = {" % len(defs))
    for i in range(len(defs)):
        w("    &kDefs[%d]," % i)
    w("};")
    pub = [(i, d) for i, d in enumerate(defs) if d["short"]]
    w("")
    w("const int param_public_count = %d;" % len(pub))

    def bytes_key(s):
        return s.encode("utf-8")
    for name, key in (("param_short_index", "short"), ("param_long_index", "long")):
        w("const ParameterDef *const %s[%d] = {" % (name, len(pub)))
        for i, d in sorted(pub, key=lambda p: bytes_key(p[1][key])):
            w("    &kDefs[%d],  // %s" % (i, d[key]))
        w("};")
    w("")
    w("const int64_t param_block_size[5] = {%s};" % ", ".join(str(size[b]) for b in BLOCKS))
    w("")
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("\n".join(out))

    h = []
    h.append("/* Parameter numbers of the ZARNO callable library, by short and by long name.")
    h.append("   Generated from the library's parameter table. Do not edit. */")
    h.append("#ifndef ZARNO_PARAMS_H")
    h.append("#define ZARNO_PARAMS_H")
    h.append("")
    for _, d in pub:
        h.append("#define %-40s %d" % (d["short"], d["num"]))
    h.append("")
    for _, d in pub:
        h.append("#define %-48s %d" % (d["long"], d["num"]))
    h.append("")
    h.append("#endif")
    h.append("")
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        f.write("\n".join(h))
    with open(sys.argv[4], "w", encoding="utf-8") as f:
        f.write(access_header(defs))


if __name__ == "__main__":
    main()
