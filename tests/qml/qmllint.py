#!/usr/bin/env python3
"""Runs Qt's qmllint over every QML module of src/ and fails on any warning.

Each module's build writes the files and resource maps to lint (build/qmllint/<target>.txt); the
settings in src/.qmllint.ini apply. A QML file under src/ that no module lints fails the run too,
so a file left out of its module's list cannot go unchecked.

Qt 6.4's linter cannot see through a component boundary: an id of the file read from inside a
delegate, a Loader's component or any other inline Component counts as unqualified, though the
engine resolves it through the component's context. The fix it asks for (pragma ComponentBehavior:
Bound) breaks Loader components and list headers, footers and sections in 6.4, so such a read of
an id declared in the same file passes; every other unqualified access (a model role without a
required property, a name the file does not declare) still fails.

A warning about one of Qt's own module descriptions rather than a line of ours (Qt 6.4's
description of Qt WebChannel carries an export version its linter rejects) is printed as a note and
does not fail the run: nothing in src/ can change it.
"""
import argparse
import json
import pathlib
import re
import subprocess
import sys


def read_inputs(path):
    resources, files = [], []
    for line in path.read_text(encoding="utf-8").splitlines():
        kind, _, value = line.partition(" ")
        if kind == "resource" and value:
            resources.append(value)
        elif kind == "file" and value:
            files.append(value)
    return resources, files


def is_id_across_component(path, warning, cache):
    """An unqualified read of an id that the same file declares, with no fix offered."""
    if warning.get("message") != "Unqualified access":
        return False
    # A fix offered (not a mere "did you mean") marks a read the file can qualify itself.
    if any(not s.get("isHint") for s in warning.get("suggestions", [])):
        return False
    if path not in cache:
        text = path.read_text(encoding="utf-8")
        cache[path] = (text, set(re.findall(r"\bid:\s*([A-Za-z_][A-Za-z0-9_]*)", text)))
    text, ids = cache[path]
    lines = text.splitlines()
    line, column = warning.get("line", 0), warning.get("column", 0)
    if not 0 < line <= len(lines) or column < 1:
        return False
    name = re.match(r"[A-Za-z_][A-Za-z0-9_]*", lines[line - 1][column - 1:])
    return name is not None and name.group(0) in ids


def is_about_qt_description(warning, qt_qml):
    """A warning with no line of ours that names a description file of Qt's own modules."""
    if qt_qml is None or "line" in warning:
        return False
    where = (warning.get("message") or " ").split()[0]
    return ".qmltypes:" in where and any(where.startswith(str(folder) + "/") for folder in qt_qml)


def lint(qmllint, imports, resources, files, qt_qml=None):
    command = [qmllint, "--bare", "--json", "-"]
    for folder in imports:
        command += ["-I", folder]
    for resource in resources:
        command += ["--resource", resource]
    command += files
    result = subprocess.run(command, capture_output=True, text=True, cwd=pathlib.Path(files[0]).parent)
    try:
        report = json.loads(result.stdout)
    except json.JSONDecodeError:
        print(result.stdout + result.stderr)
        raise SystemExit(f"qmllint gave no report (exit {result.returncode})")
    found = {}
    texts = {}
    for entry in report.get("files", []):
        path = pathlib.Path(entry["filename"]).resolve()
        warnings = [w for w in entry.get("warnings", []) if w.get("type") in ("warning", "critical")]
        for w in warnings:
            if is_about_qt_description(w, qt_qml):
                print(f"note: {path.name}: {w.get('message', '').splitlines()[0]}")
        found[path] = [w for w in warnings
                       if not is_about_qt_description(w, qt_qml) and not is_id_across_component(path, w, texts)]
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qmllint", required=True)
    parser.add_argument("--inputs", required=True, help="folder of the modules' lint inputs")
    parser.add_argument("--sources", required=True, help="the src/ folder")
    parser.add_argument("--qt-qml", help="the folder of Qt's own QML modules")
    parser.add_argument("-I", dest="imports", action="append", default=[])
    args = parser.parse_args()

    sources = pathlib.Path(args.sources).resolve()
    inputs = sorted(pathlib.Path(args.inputs).glob("*.txt"))
    if not inputs:
        print(f"no lint inputs in {args.inputs}", file=sys.stderr)
        return 1

    found = {}
    for module in inputs:
        resources, files = read_inputs(module)
        qml = [f for f in files if f.endswith(".qml")]
        if qml:
            found.update(lint(args.qmllint, args.imports, resources, qml,
                              {args.qt_qml, pathlib.Path(args.qt_qml).resolve()} if args.qt_qml else None))

    failures = 0
    for path in sorted(found):
        warnings = found[path]
        name = path.relative_to(sources) if path.is_relative_to(sources) else path
        for w in warnings:
            print(f"{name}:{w.get('line', 0)}:{w.get('column', 0)}: {w.get('message', '')}")
        failures += len(warnings)

    for path in sorted(sources.rglob("*.qml")):
        if path not in found:
            print(f"{path.relative_to(sources)}: in no QML module's files, so not linted")
            failures += 1
    print(f"{len(found)} files checked, {failures} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
