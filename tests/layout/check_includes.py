#!/usr/bin/env python3
"""The product's include rules: each folder of source/ includes only the folders below it (see
docs/architecture.md), and no file includes itself back through others. Prints each breach and exits
non-zero; silent when the layout holds. Usage: check_includes.py <source folder>"""
import pathlib
import re
import sys

# The folders each folder may include besides itself; none may include a folder above it.
ALLOWED = {
    "platform": set(),
    "dsp": set(),
    "parameters": {"dsp"},
    "state": set(),
    "presets": {"dsp", "parameters", "state", "platform"},
    "plugin": {"dsp", "parameters", "state", "presets", "platform"},
    "editor": {"dsp", "parameters", "presets", "platform", "plugin"},
    "standalone": {"platform", "plugin", "state"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main(root: pathlib.Path) -> int:
    files = sorted(p for p in root.rglob("*") if p.suffix in (".h", ".cpp"))
    problems = []
    graph = {}
    for path in files:
        name = path.relative_to(root).as_posix()
        folder = name.split("/")[0]
        if folder not in ALLOWED:
            problems.append(f"{name}: the folder {folder}/ has no include rule")
            continue
        targets = []
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if not (root / included).exists():
                continue  # a JUCE or system header found on another include path
            target_folder = included.split("/")[0]
            if target_folder != folder and target_folder not in ALLOWED[folder]:
                problems.append(f"{name} includes {included}: {folder}/ may not include {target_folder}/")
            targets.append(included)
        graph[name] = targets

    # Units (a header and its source) that reach themselves again through what they include.
    def unit(n):
        return n.rsplit(".", 1)[0]

    unit_graph = {}
    for name, targets in graph.items():
        unit_graph.setdefault(unit(name), set()).update(unit(t) for t in targets if unit(t) != unit(name))
    state = {}

    def visit(u, trail):
        state[u] = "open"
        for v in sorted(unit_graph.get(u, ())):
            if state.get(v) == "open":
                problems.append("include circle: " + " -> ".join(trail[trail.index(v):] + [v]))
            elif v not in state:
                visit(v, trail + [v])
        state[u] = "done"

    for u in sorted(unit_graph):
        if u not in state:
            visit(u, [u])

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
