#!/usr/bin/env bash
# Fetches the OFL fonts the program embeds from the npm registry into a cache folder, then copies
# them under the names the resource table expects. Never fails the build: a missing font is left as
# an empty file and the program falls back to the default typeface.
set -u
out="$1"
cache="${VYX_FONT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vyxqor-fonts}"
montserrat_ver=0.4.2
jost_ver=0.4.2
mkdir -p "$out" "$cache"

fetch() { # package version
  local pkg="$1" ver="$2" dir="$cache/$(basename "$1")-$2"
  if [ ! -d "$dir/package" ] && command -v npm >/dev/null 2>&1; then
    local tmp; tmp=$(mktemp -d)
    if (cd "$tmp" && timeout 120 npm pack --silent "$pkg@$ver" >/dev/null 2>&1); then
      mkdir -p "$dir" && tar xzf "$tmp"/*.tgz -C "$dir" 2>/dev/null || rm -rf "$dir"
    fi
    rm -rf "$tmp"
  fi
}
fetch @expo-google-fonts/montserrat "$montserrat_ver"
fetch @expo-google-fonts/jost "$jost_ver"

put() { # source-in-cache target-name
  local src="$cache/$1"
  if [ -s "$src" ]; then
    cmp -s "$src" "$out/$2" || cp "$src" "$out/$2"
  else
    echo "fetch_fonts: $2 not available, using the default font" >&2
    [ -e "$out/$2" ] || : > "$out/$2"
  fi
}
put "jost-$jost_ver/package/900Black/Jost_900Black.ttf" JostBlack.ttf
put "montserrat-$montserrat_ver/package/700Bold/Montserrat_700Bold.ttf" MontserratBold.ttf
put "montserrat-$montserrat_ver/package/300Light/Montserrat_300Light.ttf" MontserratLight.ttf
put "montserrat-$montserrat_ver/package/500Medium/Montserrat_500Medium.ttf" MontserratMedium.ttf
put "montserrat-$montserrat_ver/package/600SemiBold/Montserrat_600SemiBold.ttf" MontserratSemiBold.ttf
exit 0
