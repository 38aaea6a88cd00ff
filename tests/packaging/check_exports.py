#!/usr/bin/env python3
"""Fails unless each plug-in binary exports exactly its format's entry points.

A plug-in shares the host's process with other plug-ins: any other symbol it exports (a library's API, a
template instance, one of our own functions) can bind another plug-in's calls into this one's code.

    check_exports.py vst3|lv2 BUNDLE...
"""
import pathlib
import subprocess
import sys

ENTRY_POINTS = {
    "vst3": {"GetPluginFactory", "ModuleEntry", "ModuleExit"},
    "lv2": {"lv2_descriptor", "lv2ui_descriptor"},
}


def exported_symbols(binary):
    """Defined global, weak and unique symbols of the dynamic symbol table, as the dynamic linker sees it."""
    out = subprocess.run(["readelf", "--dyn-syms", "--wide", str(binary)], check=True, capture_output=True,
                         text=True, timeout=60).stdout
    symbols = set()
    for line in out.splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) < 8 or not fields[0].endswith(":") or not fields[0][:-1].isdigit():
            continue
        kind, bind, ndx, name = fields[3], fields[4], fields[6], fields[7]
        if ndx != "UND" and bind in ("GLOBAL", "WEAK", "UNIQUE") and kind != "SECTION":
            symbols.add(name.split("@")[0])
    return symbols


def binaries_in(bundle):
    path = pathlib.Path(bundle)
    found = [f for f in sorted(path.rglob("*")) if f.is_file() and f.open("rb").read(4) == b"\x7fELF"]
    return found


def main(argv):
    if len(argv) < 3 or argv[1] not in ENTRY_POINTS:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    expected = ENTRY_POINTS[argv[1]]
    failed = False
    for bundle in argv[2:]:
        binaries = binaries_in(bundle)
        if len(binaries) != 1:
            print(f"{bundle}: expected one binary, found {[str(b) for b in binaries]}")
            failed = True
            continue
        exported = exported_symbols(binaries[0])
        extra, missing = sorted(exported - expected), sorted(expected - exported)
        if extra or missing:
            failed = True
            print(f"{binaries[0]}: {len(exported)} exported symbols")
            for name in missing:
                print(f"  missing entry point: {name}")
            for name in extra[:50]:
                print(f"  exported but should not be: {name}")
            if len(extra) > 50:
                print(f"  ... and {len(extra) - 50} more")
        else:
            print(f"{binaries[0]}: exports only {', '.join(sorted(exported))}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
