#!/usr/bin/env bash
# Fails when a file outside the window host's folder (src/pc/sdl) includes an SDL header.
# The window program may include the host's header, which itself includes no SDL.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL2?/)?SDL[A-Za-z0-9_]*\.h[>"]'
offenders=$(grep -rlE "$pattern" --include='*.h' --include='*.hpp' --include='*.cpp' \
              --include='*.cc' --include='*.c' src tests tools bench 2>/dev/null |
            grep -v '^src/pc/sdl/' || true)
# The host's header is what the rest of the program sees: it must stay free of SDL too.
if grep -qE "$pattern" src/pc/sdl/sdl_host.h; then offenders+=$'\n'"src/pc/sdl/sdl_host.h"; fi
offenders=$(printf '%s\n' "$offenders" | sed '/^$/d')
if [ -n "$offenders" ]; then
  echo "SDL headers included outside src/pc/sdl (or in its public header):"
  printf '  %s\n' $offenders
  exit 1
fi
echo "SDL stays in src/pc/sdl"
