#!/usr/bin/env python3
"""The folder include graph of src/ against the written layer order.

The order is read from README.md (the line "Layers, lowest first: ...") and
from cmake/layers.cmake (ZUMOKA_LAYERS); the two must agree. Every include of
another folder's header must point to a lower layer, the graph of folders
must have no cycle, and the protocol cores (telnet/, kanji/) include nothing
from the folders that do I/O. The stack's services of the machine interface
are called from teen/ only. Exit status 0 when all hold."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
CORES = ("telnet", "kanji")
IO_FOLDERS = ("session", "menu", "keyboard", "console", "teen", "machine")
# The machine interface's stack services: every use goes through teen_*.
STACK_CALL = re.compile(r"\bmach->(stack_present|machine_query|resolve|resolve_v6|open|state|reason|"
                        r"peer_address|send|send_each|send_gather|recv|close|release)\s*\(")


def readme_order():
    m = re.search(r"^Layers, lowest first: (.+)$", (ROOT / "README.md").read_text(), re.M)
    return [w.strip("` .") for w in m.group(1).split(",")] if m else []


def cmake_order():
    m = re.search(r"set\(ZUMOKA_LAYERS ([^)]*)\)", (ROOT / "cmake" / "layers.cmake").read_text())
    return m.group(1).split() if m else []


def folder_graph(folders):
    graph = {f: set() for f in folders}
    where = {}
    include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.parent == SRC:
            continue
        folder = path.relative_to(SRC).parts[0]
        for target in include.findall(path.read_text(errors="replace")):
            if target != folder and target in graph:
                graph.setdefault(folder, set()).add(target)
                where.setdefault((folder, target), str(path.relative_to(ROOT)))
    return graph, where


def stack_calls_outside_teen():
    faults = []
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.parent == SRC:
            continue
        if path.relative_to(SRC).parts[0] in ("teen", "machine"):
            continue
        for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = STACK_CALL.search(line)
            if m:
                faults.append(f"{path.relative_to(ROOT)}:{n}: mach->{m.group(1)} called around teen_*")
    return faults


def find_cycle(graph):
    state = {}

    def visit(node, trail):
        state[node] = 1
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return trail + [node, nxt]
            if nxt not in state:
                found = visit(nxt, trail + [node])
                if found:
                    return found
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main():
    faults = []
    order = readme_order()
    if not order:
        faults.append("README.md has no line 'Layers, lowest first: ...'")
    if order != cmake_order():
        faults.append(f"README order {order} differs from cmake/layers.cmake {cmake_order()}")
    folders = sorted(p.name for p in SRC.iterdir() if p.is_dir())
    missing = [f for f in folders if f not in order]
    if missing:
        faults.append(f"folders in no layer: {missing}")
    graph, where = folder_graph(folders)
    cycle = find_cycle(graph)
    if cycle:
        faults.append("include cycle: " + " -> ".join(cycle))
    rank = {name: i for i, name in enumerate(order)}
    for folder, targets in sorted(graph.items()):
        for target in sorted(targets):
            if folder in rank and target in rank and rank[target] > rank[folder]:
                faults.append(f"{where[(folder, target)]}: {folder} includes the higher {target}")
            if folder in CORES and target in IO_FOLDERS:
                faults.append(f"{where[(folder, target)]}: the core {folder} includes {target}")
    faults += stack_calls_outside_teen()
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
