#!/usr/bin/env bash
# Fails on an include that crosses the layers the wrong way. Each product folder names the
# folders it may include (its own always); anything else is a forbidden include. The table is a
# strict order from base/ up to the programs, so no two folders can include each other.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [base]=""
  [scanlib]="base"
  [detect]="base"
  [targets]="base"
  [net]="base"
  [report]="base targets scanlib/include"
  [engine]="base targets net report detect resources scanlib/include"
  [ui]="base targets net report detect engine resources scanlib/include"
  [app]="base targets net report detect engine ui resources scanlib/include"
  [cli]="base targets net report detect engine scanlib/include"
  [server]="base report"
  [tools]="base detect scanlib"
  [bench]="base detect scanlib"
)
top_folders="base scanlib detect targets net report engine ui app cli server tools bench resources"

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"$text")
    top=${target%%/*}
    [[ " $top_folders " == *" $top "* ]] || continue  # a system or sibling header
    [ "$top" = "$folder" ] && continue
    ok=0
    for permitted in ${allowed[$folder]}; do
      [[ "$target" == "$permitted"/* ]] && ok=1
    done
    if ((!ok)); then
      echo "$file:$line: $folder/ may not include $target" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$folder" \
             --include='*.h' --include='*.cpp' --include='*.c' --include='*.in' --include='*.rc' || true)
done
((status)) && echo "layers: forbidden includes found" >&2 || echo "layers: every include goes down the layers"
exit $status
