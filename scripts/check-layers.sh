#!/usr/bin/env bash
# Every include of the project's own code names its folder, and no folder reaches into one above
# it. Usage: check-layers.sh [ROOT] (the repository root by default).
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
# From the bottom up: a folder may include itself and those before it.
layers=(core/base core/runtime core/text core/model core/pipeline core/sources core/app
        ui/shell ui/components ui/log_tab ui/workspace)
rank=0
rank_of() {  # sets $rank: the folder's place, or -1
  local i
  for i in "${!layers[@]}"; do
    if [[ "$1" == "${layers[$i]}/"* ]]; then rank=$i; return; fi
  done
  rank=-1
}
status=0
current= own=0
# One pass over every include: "file:include".
while IFS= read -r entry; do
  file=${entry%%:*}
  inc=${entry#*:}
  if [[ "$file" != "$current" ]]; then
    current=$file
    rel=${file#src/}
    if [[ "$rel" == main.cpp ]]; then own=${#layers[@]}; else rank_of "$rel"; own=$rank; fi
    if [[ $own -lt 0 ]]; then echo "$file: outside the layer folders"; status=1; fi
  fi
  [[ $own -lt 0 || -z "$inc" ]] && continue
  rank_of "$inc"
  if [[ $rank -lt 0 ]]; then
    echo "$file: include \"$inc\" does not name a layer folder"; status=1
  elif [[ $rank -gt $own ]]; then
    echo "$file: include \"$inc\" reaches up from ${layers[$own]:-main} into ${layers[$rank]}"; status=1
  fi
done < <(find src -name '*.hpp' -o -name '*.cpp' | sort | while IFS= read -r f; do
           echo "$f:"  # files without includes are still placed
           sed -n "s|^[[:space:]]*#[[:space:]]*include[[:space:]]*\"\([^\"]*\)\".*|$f:\1|p" "$f"
         done)
exit $status
