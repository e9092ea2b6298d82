#!/usr/bin/env bash
# Fails when a source file includes a header of a folder above its own. The folders, lowest
# first: link, config, archive, charts/core, ui, charts/windows, app. The command line (cli)
# may use the folders below the windows; the simulator (sim) only the serial line.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - "$@" <<'PY'
import os, re, sys

chain = ["link", "config", "archive", "charts/core", "ui", "charts/windows", "app"]
allowed = {name: set(chain[: i + 1]) for i, name in enumerate(chain)}
allowed["cli"] = {"link", "config", "archive", "charts/core", "cli"}
allowed["sim"] = {"link", "sim"}

def folder_of(path):
    # The longest listed folder that holds the path (charts/core before charts).
    best = None
    for name in allowed:
        if path == name or path.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best

owner = {}  # header name (as included) -> folder
for name in allowed:
    for root, _, files in os.walk(name):
        for f in files:
            if f.endswith(".h"):
                owner.setdefault(f, set()).add(name)
            elif f.endswith(".ui"):  # uic's header belongs to the form's folder
                owner.setdefault("ui_" + f[:-3] + ".h", set()).add(name)

include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
bad = 0
for name in allowed:
    for root, _, files in os.walk(name):
        for f in sorted(files):
            if not f.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, f)
            mine = folder_of(path)
            with open(path, encoding="utf-8", errors="replace") as src:
                for number, line in enumerate(src, 1):
                    m = include.match(line)
                    if not m:
                        continue
                    header = os.path.basename(m.group(1))
                    for theirs in sorted(owner.get(header, ())):
                        if theirs not in allowed[mine]:
                            print(f"{path}:{number}: includes {header} of {theirs}/, above {mine}/",
                                  file=sys.stderr)
                            bad = 1
sys.exit(bad)
PY
