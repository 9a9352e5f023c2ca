#!/usr/bin/env bash
# Installs the build into a staging folder and checks what the desktop needs of it: the three
# programs, a valid desktop entry each, and the playlist type the playout editions open.
set -euo pipefail
build="$1"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" >/dev/null

for program in corvane-video corvane-video-4 corvane-tools; do
  [ -x "$stage/bin/$program" ] || { echo "missing bin/$program"; exit 1; }
done
entries=(com.plenwickmedia.CorvaneVideo3 com.plenwickmedia.CorvaneVideo4 com.plenwickmedia.CorvaneTools)
for entry in "${entries[@]}"; do
  desktop="$stage/share/applications/$entry.desktop"
  [ -f "$desktop" ] || { echo "missing $entry.desktop"; exit 1; }
  desktop-file-validate "$desktop"
  exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
  [ -x "$stage/bin/$exec_name" ] || { echo "$entry.desktop runs $exec_name, which is not installed"; exit 1; }
done
for entry in com.plenwickmedia.CorvaneVideo3 com.plenwickmedia.CorvaneVideo4; do
  grep -qx 'MimeType=application/x-corvane-playlist;' "$stage/share/applications/$entry.desktop" \
    || { echo "$entry.desktop does not open playlists"; exit 1; }
  grep -q '^Exec=.* %F$' "$stage/share/applications/$entry.desktop" \
    || { echo "$entry.desktop passes no file paths"; exit 1; }
done
if grep -q '^MimeType=' "$stage/share/applications/com.plenwickmedia.CorvaneTools.desktop"; then
  echo "Corvane Tools opens no documents"; exit 1
fi
python3 - "$stage/share/mime/packages/corvane-playlist.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
root = ET.parse(sys.argv[1]).getroot()
types = {t.get("type"): [g.get("pattern") for g in t.findall("m:glob", ns)] for t in root.findall("m:mime-type", ns)}
assert types == {"application/x-corvane-playlist": ["*.vpls"]}, types
PY
echo "staged install passes"
