#!/usr/bin/env bash
# The layer check passes on the source tree, and fails on a tree that breaks each of its rules,
# naming every fault.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check=$here/../../scripts/check-layers.sh
bash "$check" "$here/../.."
if out=$(bash "$check" "$here/broken" 2>&1); then
    echo "a tree that breaks the layers passed"; exit 1
fi
for want in 'src/core/base/low.hpp: include "ui/shell/high.hpp" reaches up from core/base into ui/shell' \
            'src/ui/shell/high.hpp: include "high_part.hpp" does not name a layer folder' \
            'src/loose.cpp: outside the layer folders'; do
    grep -qF "$want" <<<"$out" || { printf 'missing: %s\ngot:\n%s\n' "$want" "$out"; exit 1; }
done
[ "$(wc -l <<<"$out")" -eq 3 ] || { printf 'more faults than the tree has:\n%s\n' "$out"; exit 1; }
