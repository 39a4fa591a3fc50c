#!/usr/bin/env bash
# The house style, as `make lint` (and so `make test`) checks it:
#   - clang-format: every C++ file of the tree as .clang-format says;
#   - clang-tidy: names and the rule of five (.clang-tidy) over the compile database of BUILD,
#     for the programs, the PC, the game, the tools, the benchmarks and the fuzz targets;
#   - shellcheck: every shell script.
#
#   scripts/lint.sh BUILD      check (BUILD is a configured build folder; what the sources
#                              include from it, the window's icon, is built there first)
#   scripts/lint.sh --format   rewrite the C++ files in the house format instead
set -euo pipefail
cd "$(dirname "$0")/.."

# The project's files: the tracked ones in a git checkout, else every file below the top.
project_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard
  else
    find . -path ./.git -prune -o -path './build*' -prune -o -path ./node_modules -prune \
      -o -type f -print | sed 's|^\./||'
  fi
}

cxx_files() { project_files | grep -E '\.(cpp|h)$' | grep -v '^web/tests/node_modules/'; }

shell_files() {
  project_files | while IFS= read -r f; do
    [ -f "$f" ] || continue
    case $f in
      *.sh) echo "$f" ;;
      *.*) ;;
      *) if head -n 1 "$f" | grep -qE '^#!.*\b(ba)?sh\b'; then echo "$f"; fi ;;
    esac
  done
}

if [ "${1:-}" = --format ]; then
  cxx_files | xargs clang-format -i
  exit 0
fi

build=${1:?usage: scripts/lint.sh BUILD | --format}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: $build/compile_commands.json is missing; configure the build first" >&2
  exit 2
fi
status=0
jobs=$(nproc 2>/dev/null || echo 2)

# clang-tidy reads the sources as the compiler does, with what they include from the build
# folder: the window's icon (window_icon.inc, drawn by pojedynek-assets) is made first, as a
# fresh clone has none.
echo "lint: the icons the sources include"
if ! cmake --build "$build" -j "$jobs" --target pojedynek-icons >"$build/lint-icons.log" 2>&1; then
  cat "$build/lint-icons.log" >&2
  echo "lint: the build could not make the icons" >&2
  exit 2
fi

echo "lint: clang-format"
if ! cxx_files | xargs clang-format --dry-run -Werror; then
  echo "lint: run scripts/lint.sh --format to put the files in the house format" >&2
  status=1
fi

echo "lint: clang-tidy"
# The unit tests are left out: GoogleTest's macros make names of their own.
sources=$(python3 - "$build/compile_commands.json" "$PWD" <<'PY'
import json, os, sys
root = sys.argv[2] + os.sep
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    relative = path[len(root):] if path.startswith(root) else None
    if relative and relative.split(os.sep)[0] in ("src", "tools", "bench", "fuzz"):
        print(relative)
PY
)
if [ -n "$sources" ]; then
  if ! printf '%s\n' "$sources" | sort -u |
      xargs -P "$jobs" -n 4 clang-tidy --quiet -p "$build" \
        --extra-arg=-Wno-unknown-warning-option 2>/dev/null; then
    status=1
  fi
fi

echo "lint: shellcheck"
mapfile -t scripts < <(shell_files)
if [ "${#scripts[@]}" -gt 0 ] && ! shellcheck -x -f gcc "${scripts[@]}"; then
  status=1
fi

[ "$status" -eq 0 ] && echo "lint: the tree keeps the house style"
exit "$status"
