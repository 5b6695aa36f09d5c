#!/usr/bin/env bash
# The factory presets in the repository are exactly what the preset tool writes from its tables.
set -eu
tool="$1" tables="$2" shipped="$3"
out=$(mktemp -d); trap 'rm -rf "$out"' EXIT
"$tool" "$out" "$tables"
diff -r "$shipped" "$out" && echo "ok"
