#!/usr/bin/env bash
# Remakes the Firefox fixtures from source.html with the installed firefox-esr (see README.md):
# firefox-export.html (Firefox's own bookmarks.html export) and firefox-places.tar.gz
# (places.sqlite after Firefox quit, and places.sqlite with its -wal copied while it ran).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v firefox-esr >/dev/null || { echo "make-firefox.sh: firefox-esr is not installed (scripts/deps --browsers)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A home of its own, so that nothing of the user's Firefox is read or written.
HOME=$work/home python3 "$here/../../browsers/drive.py" firefox "$work/profile" "$here/source.html" "$work/running"
cp "$work/profile/bookmarks.html" "$here/firefox-export.html"
mkdir "$work/closed"
cp "$work/profile/places.sqlite" "$work/closed/"
# The same bytes give the same archive.
tar -C "$work" --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner \
  -cf - closed/places.sqlite running/places.sqlite running/places.sqlite-wal |
  gzip -9n >"$here/firefox-places.tar.gz"
firefox-esr --version
