#!/usr/bin/env bash
# Collects the fonts that the build embeds into the program, into the directory given as $1:
#   Inter-Medium.otf      text font, from the Debian package fonts-inter
#   Symbola.ttf           fallback for the few symbols the text font lacks, from fonts-symbola
#   IBMPlexMono-Medium.ttf  monospace font, npm package @ibm/plex-mono (woff2, decompressed here)
#   Phosphor.ttf, Phosphor-Fill.ttf  icon fonts, npm package @phosphor-icons/web
# The npm tarballs are pinned by version and SHA-256 and kept in $1/npm, so a rebuild
# does not fetch again. Fonts are data, never committed to the repository.
set -euo pipefail

out=${1:?usage: fetch-fonts.sh OUTPUT_DIR}
mkdir -p "$out/npm"

PLEX_PKG=@ibm/plex-mono
PLEX_VERSION=2.5.0
PLEX_TGZ=ibm-plex-mono-$PLEX_VERSION.tgz
PLEX_SHA256=55b5ffcfcd5e9db36ef2070b2b07a573434ca02c6f3be2b921c0b88fff29acad

PHOSPHOR_PKG=@phosphor-icons/web
PHOSPHOR_VERSION=2.1.2
PHOSPHOR_TGZ=phosphor-icons-web-$PHOSPHOR_VERSION.tgz
PHOSPHOR_SHA256=40e3096099ca818c047979cece6a3764944d5200c67b64092f7bcd8bcd1d2b08

INTER=/usr/share/fonts/opentype/inter/Inter-Medium.otf
SYMBOLA=/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf

die() { echo "fetch-fonts: $*" >&2; exit 1; }

# $1 package spec, $2 tarball name, $3 expected SHA-256
fetch() {
    local spec=$1 tgz=$2 sum=$3
    if [ -f "$out/npm/$tgz" ] && echo "$sum  $out/npm/$tgz" | sha256sum --check --status; then
        return 0
    fi
    command -v npm >/dev/null 2>&1 || die "npm is not installed (run scripts/install-deps.sh)"
    rm -f "$out/npm/$tgz"
    echo "fetch-fonts: fetching $spec"
    if ! (cd "$out/npm" && npm pack --silent "$spec" >/dev/null); then
        die "could not fetch $spec from the npm registry (is it reachable?)"
    fi
    [ -f "$out/npm/$tgz" ] || die "npm pack $spec did not produce $tgz"
    echo "$sum  $out/npm/$tgz" | sha256sum --check --status \
        || die "$tgz does not have the pinned SHA-256 $sum"
}

[ -f "$INTER" ] || die "$INTER is missing (Debian package fonts-inter)"
[ -f "$SYMBOLA" ] || die "$SYMBOLA is missing (Debian package fonts-symbola)"
command -v woff2_decompress >/dev/null 2>&1 || die "woff2_decompress is missing (Debian package woff2)"

fetch "$PLEX_PKG@$PLEX_VERSION" "$PLEX_TGZ" "$PLEX_SHA256"
fetch "$PHOSPHOR_PKG@$PHOSPHOR_VERSION" "$PHOSPHOR_TGZ" "$PHOSPHOR_SHA256"

tmp=$(mktemp -d "$out/unpack.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

tar -xzf "$out/npm/$PLEX_TGZ" -C "$tmp" package/fonts/complete/woff2/IBMPlexMono-Medium.woff2
woff2_decompress "$tmp/package/fonts/complete/woff2/IBMPlexMono-Medium.woff2" >/dev/null
[ -s "$tmp/package/fonts/complete/woff2/IBMPlexMono-Medium.ttf" ] || die "woff2_decompress produced nothing"

tar -xzf "$out/npm/$PHOSPHOR_TGZ" -C "$tmp" package/src/regular/Phosphor.ttf package/src/fill/Phosphor-Fill.ttf

# Replace the outputs together, so that a failed run never leaves a half-updated set.
install -m 0644 "$tmp/package/fonts/complete/woff2/IBMPlexMono-Medium.ttf" "$out/IBMPlexMono-Medium.ttf"
install -m 0644 "$tmp/package/src/regular/Phosphor.ttf" "$out/Phosphor.ttf"
install -m 0644 "$tmp/package/src/fill/Phosphor-Fill.ttf" "$out/Phosphor-Fill.ttf"
install -m 0644 "$INTER" "$out/Inter-Medium.otf"
install -m 0644 "$SYMBOLA" "$out/Symbola.ttf"
