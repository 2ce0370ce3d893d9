#!/usr/bin/env bash
# How close `tavrel --check` puts a YAML syntax error to where PyYAML puts it.
# Runs both on every invalid YAML fixture (tests/formats/yaml_invalid/*.yaml)
# and, for each file PyYAML refuses, compares tavrel's line with the line of
# PyYAML's problem mark.
#
#   bench/yaml_error_marks.sh [-v] [FILE...]
#
# -v prints one line per file; FILEs replace the fixtures.
#
# TAVREL_BUILD_DIR names a build tree that already holds tavrel (default:
# build/release, built here when missing). Prints how many of tavrel's lines
# are within one line of PyYAML's, out of how many files PyYAML refuses.
set -euo pipefail
cd "$(dirname "$0")/.."
verbose=
if [ "${1:-}" = -v ]; then
  verbose=-v
  shift
fi
files=("$@")
[ ${#files[@]} -gt 0 ] || files=(tests/formats/yaml_invalid/*.yaml)

if ! python3 -c 'import yaml' 2>/dev/null; then
  echo "yaml_error_marks.sh: installing python3-yaml" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq python3-yaml >/dev/null
fi

build=${TAVREL_BUILD_DIR:-build/release}
if [ -z "${TAVREL_BUILD_DIR:-}" ] && [ ! -x "$build/tavrel" ]; then
  ./scripts/setup
  ./scripts/build Release tavrel
fi

python3 - "$build/tavrel" "$verbose" "${files[@]}" <<'PY'
import os, re, subprocess, sys, yaml

tavrel, verbose, files = sys.argv[1], sys.argv[2] == "-v", sys.argv[3:]
env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8", LC_MESSAGES="C.UTF-8")
near = refused = 0
for path in files:
    text = open(path, encoding="utf-8").read()
    try:
        list(yaml.safe_load_all(text))
        py = None
    except yaml.YAMLError as e:
        mark = getattr(e, "problem_mark", None) or getattr(e, "context_mark", None)
        py = (mark.line + 1, mark.column + 1) if mark else None
    out = subprocess.run([tavrel, "--check", path], capture_output=True, text=True, env=env)
    m = re.search(r"line (\d+), column (\d+): syntax error", out.stdout + out.stderr)
    ours = (int(m.group(1)), int(m.group(2))) if m else None
    if py is not None:
        refused += 1
        ok = ours is not None and abs(ours[0] - py[0]) <= 1
        near += ok
    else:
        ok = None
    if verbose:
        status = "-" if ok is None else ("ok" if ok else "FAR")
        got = "%d:%d" % ours if ours else (out.stdout + out.stderr).strip().splitlines()[0][:40]
        print("%-4s %-48s tavrel %-12s pyyaml %s" % (status, os.path.basename(path), got,
                                                    "%d:%d" % py if py else "accepts"))
print("within one line of PyYAML: %d of %d files that PyYAML refuses (%.0f%%); %d fixtures" % (
    near, refused, 100.0 * near / max(refused, 1), len(files)))
PY
