#!/usr/bin/env bash
# Fetches the OFL fonts the program embeds from the npm registry into a cache folder, then copies
# them under the names the resource table expects. Never fails the build: a missing font is left as
# an empty file and the program falls back to the default typeface. Each file must match its pinned
# SHA-256: a package that changed under the same version is treated as missing.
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

put() { # source-in-cache target-name sha256
  local src="$cache/$1"
  if [ -s "$src" ] && [ "$(sha256sum "$src" | cut -d' ' -f1)" = "$3" ]; then
    cmp -s "$src" "$out/$2" || cp "$src" "$out/$2"
  else
    [ -s "$src" ] && echo "fetch_fonts: $1 does not match its checksum" >&2
    echo "fetch_fonts: $2 not available, using the default font" >&2
    # A file that no longer matches is not kept from an earlier build either.
    if [ ! -e "$out/$2" ] || [ "$(sha256sum "$out/$2" | cut -d' ' -f1)" != "$3" ]; then : > "$out/$2"; fi
  fi
}
put "jost-$jost_ver/package/900Black/Jost_900Black.ttf" JostBlack.ttf \
    c5af309532d111a8107b68379034994af6f12ae148fee6bdb5bbc379f9e9fbd0
put "montserrat-$montserrat_ver/package/700Bold/Montserrat_700Bold.ttf" MontserratBold.ttf \
    7fa93d7daa5c2f881a6727229c211782de6b76008fbd6346b3d7664e8fc83f43
put "montserrat-$montserrat_ver/package/300Light/Montserrat_300Light.ttf" MontserratLight.ttf \
    963d772c9c44b3c401b257d693ad26006fc7bd54215957d51356b40e36353f84
put "montserrat-$montserrat_ver/package/500Medium/Montserrat_500Medium.ttf" MontserratMedium.ttf \
    cd161cba3a3cdcf68ad721920fcd164c87e7b7cc9e6bad510278c3fa378d91d2
put "montserrat-$montserrat_ver/package/600SemiBold/Montserrat_600SemiBold.ttf" MontserratSemiBold.ttf \
    9c4db3814875410e7d64fdc8e69676c3b84968bb15bf3ace8b3944c59fbc56b6
exit 0
