#!/usr/bin/env python3
"""Where the bytes of a wasm file go: its sections, and the code by function and by the
namespace or class a function belongs to. The wasm must carry function names (link with
--profiling-funcs); the names are dropped from the table's sizes.

    bench/web/wasm_sizes.py FILE.wasm [TOP]
"""
import re
import sys
import zlib


def leb(data, i):
    value = shift = 0
    while True:
        b = data[i]
        i += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return value, i


def sections(data):
    i = 8
    while i < len(data):
        sid = data[i]
        size, j = leb(data, i + 1)
        yield sid, data[j:j + size]
        i = j + size


def function_names(payload):
    name_len, i = leb(payload, 0)
    if payload[i:i + name_len] != b"name":
        return None
    i += name_len
    names = {}
    while i < len(payload):
        kind = payload[i]
        size, i = leb(payload, i + 1)
        if kind == 1:
            count, k = leb(payload, i)
            for _ in range(count):
                index, k = leb(payload, k)
                n, k = leb(payload, k)
                names[index] = payload[k:k + n].decode("utf-8", "replace")
                k += n
        i += size
    return names


def imported_functions(payload):
    count, i = leb(payload, 0)
    funcs = 0
    for _ in range(count):
        for _ in range(2):
            n, i = leb(payload, i)
            i += n
        kind = payload[i]
        i += 1
        if kind == 0:
            _, i = leb(payload, i)
            funcs += 1
        elif kind == 1:
            i += 1
            flags, i = leb(payload, i)
            _, i = leb(payload, i)
            if flags & 1:
                _, i = leb(payload, i)
        elif kind == 2:
            flags, i = leb(payload, i)
            _, i = leb(payload, i)
            if flags & 1:
                _, i = leb(payload, i)
        elif kind == 3:
            i += 2
    return funcs


def group_of(name):
    """The namespace and class of a demangled name, or the library it plainly comes from."""
    n = re.sub(r"\(.*", "", name)
    n = re.sub(r"<[^<>]*>", "", re.sub(r"<[^<>]*>", "", re.sub(r"<[^<>]*>", "", n)))
    if n.startswith(("std::", "__")) or "::__" in n:
        return "C++ library (" + n.split("::")[1 if n.startswith("std::") else 0][:24] + ")"
    parts = n.split("::")
    return "::".join(parts[:-1]) if len(parts) > 1 else "(C functions: libc, malloc, glue)"


def main():
    data = open(sys.argv[1], "rb").read()
    top = int(sys.argv[2]) if len(sys.argv) > 2 else 25
    names, code, imports, rows = {}, b"", 0, []
    names_size = 0
    for sid, payload in sections(data):
        label = {1: "types", 2: "imports", 3: "functions", 7: "exports", 9: "table",
                 10: "code", 11: "data"}.get(sid, "other")
        if sid == 0:
            found = function_names(payload)
            if found is not None:
                names, names_size = found, len(payload)
                continue
        if sid == 2:
            imports = imported_functions(payload)
        if sid == 10:
            code = payload
        rows.append((label, len(payload), len(zlib.compress(payload, 9))))
    print("section        bytes     gzip -9")
    for label, size, gz in rows:
        print(f"{label:<12} {size:>8} {gz:>10}")
    print(f"{'all but names':<12} {len(data) - names_size:>8}")
    count, i = leb(code, 0)
    funcs = []
    for index in range(count):
        size, j = leb(code, i)
        name = names.get(imports + index, f"function {imports + index}")
        funcs.append((j - i + size, name, code[j:j + size]))
        i = j + size
    total = sum(f[0] for f in funcs)
    groups = {}
    for size, name, body in funcs:
        g = groups.setdefault(group_of(name), [0, b""])
        g[0] += size
        g[1] += body
    print(f"\ncode by namespace or class ({count} functions, {total} bytes)")
    print("bytes    share  gzip -9 alone  group")
    for g, (size, body) in sorted(groups.items(), key=lambda kv: -kv[1][0])[:top]:
        print(f"{size:>7} {100 * size / total:>6.1f}% {len(zlib.compress(body, 9)):>9}      {g}")
    print(f"\nthe {top} biggest functions")
    for size, name, _ in sorted(funcs, key=lambda f: -f[0])[:top]:
        print(f"{size:>7} {100 * size / total:>6.1f}%  {name[:100]}")


if __name__ == "__main__":
    main()
