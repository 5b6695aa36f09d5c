#!/usr/bin/env bash
# A cached font package whose files differ from the pinned checksums is not copied into the build:
# every font comes out empty (the default font), and the script says why.
set -eu
fetch="$1"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
for f in jost-0.4.2/package/900Black/Jost_900Black.ttf montserrat-0.4.2/package/700Bold/Montserrat_700Bold.ttf \
         montserrat-0.4.2/package/300Light/Montserrat_300Light.ttf montserrat-0.4.2/package/500Medium/Montserrat_500Medium.ttf \
         montserrat-0.4.2/package/600SemiBold/Montserrat_600SemiBold.ttf; do
  mkdir -p "$work/cache/$(dirname "$f")"
  echo "not the font" > "$work/cache/$f"
done
VYX_FONT_CACHE="$work/cache" bash "$fetch" "$work/out" 2> "$work/err"
grep -q "does not match its checksum" "$work/err" || { echo "no checksum message"; cat "$work/err"; exit 1; }
for t in JostBlack MontserratBold MontserratLight MontserratMedium MontserratSemiBold; do
  [ -e "$work/out/$t.ttf" ] && [ ! -s "$work/out/$t.ttf" ] || { echo "$t.ttf was copied"; exit 1; }
done
echo "ok"
