#!/usr/bin/env bash
# Remakes chromium-Bookmarks from source.html with the installed chromium (see README.md).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v chromium >/dev/null || { echo "make-chromium.sh: chromium is not installed (scripts/deps --browsers)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HOME=$work/home python3 "$here/../../browsers/drive.py" chromium "$work/profile" "$here/source.html"
cp "$work/profile/Default/Bookmarks" "$here/chromium-Bookmarks"
chmod 644 "$here/chromium-Bookmarks"
chromium --version 2>/dev/null
