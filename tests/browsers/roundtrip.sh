#!/usr/bin/env bash
# A shortcut tree through the real browsers and back: zorvane-cli export --format bookmarks,
# the browser takes that file into a fresh headless profile and quits, and zorvane-cli import
# reads the browser's own files back (Firefox: its bookmarks.html export and places.sqlite;
# Chromium: Default/Bookmarks). Names, URLs, folders (and for Firefox the added times) must
# come back as they went. A browser that is not installed is skipped, with a word.
# Usage: tests/browsers/roundtrip.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
cli=$build/zorvane-cli
[[ -x $cli ]] || { echo "roundtrip.sh: no $cli (build first)" >&2; exit 1; }

browsers=()
for browser in firefox-esr chromium; do
  if command -v "$browser" >/dev/null; then
    browsers+=("$browser")
  else
    echo "skipped: $browser not installed (scripts/deps --browsers)"
  fi
done
((${#browsers[@]})) || exit 0
command -v python3 >/dev/null || { echo "skipped: python3 not installed (it drives the browsers)"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The browsers get a home of their own: nothing of the user's profiles is read or written.
export HOME=$work/home
mkdir -p "$HOME"

shortcut() {  # PATH URL ADDED
  mkdir -p "$(dirname "$work/tree/$1")"
  printf '[InternetShortcut]\nURL=%s\n' "$2" >"$work/tree/$1.url"
  touch -d "@$3" "$work/tree/$1.url"
}
shortcut 'Example' 'https://www.example.com/' 1600000000
shortcut 'Tom & Jerry "search"' 'https://www.example.org/search?q=a&lang=ja' 1600000100
shortcut "It's <b> &amp; 'single'" "https://quotes.example.net/it's" 1600000200
shortcut 'http only' 'http://plain.example.com/path/page.html' 1600000300
shortcut 'ニュース/日本語のニュース' 'https://news.example.jp/' 1600000400
shortcut 'ニュース/経済 ＆ 市場 「速報」' 'https://news.example.jp/economy?id=1&page=2' 1600000500
shortcut 'ニュース/エンコードされたURL' 'https://news.example.jp/%E6%97%A5%E6%9C%AC' 1600000600
shortcut 'ニュース/国際/深い／フォルダ/三段目' 'https://deep.example.com/1#top' 1600000700
shortcut 'ニュース/国際/アジア' 'https://world.example.com/asia' 1600000800
shortcut 'Dev & Tools/C++ reference' 'https://docs.example.dev/cpp' 1600000900
shortcut 'Dev & Tools/絵文字 🍣' 'https://unfiled.example.com/emoji' 1600001000

# Each shortcut below DIR as "PATH<TAB>URL<TAB>MTIME" (MTIME only with dates=1), sorted.
listing() {  # DIR DATES
  local dir=$1 dates=$2 file url
  (
    cd "$dir"
    find . -type f -name '*.url' -print0 | while IFS= read -r -d '' file; do
      url=$(sed -n 's/^URL=//p' "$file" | head -n 1 | tr -d '\r')  # the import writes CRLF
      if ((dates)); then
        printf '%s\t%s\t%s\n' "${file#./}" "$url" "$(stat -c %Y "$file")"
      else
        printf '%s\t%s\n' "${file#./}" "$url"
      fi
    done | LC_ALL=C sort
  )
}

failed=0
# The lines of listing below prefix, with it taken off.
under() {  # PREFIX LISTING
  local line
  while IFS= read -r line; do
    if [[ -n $line && $line == "$1"* ]]; then printf '%s\n' "${line#"$1"}"; fi
  done <<<"$2"
}

# The import must hold the original's shortcuts and nothing else, in one of its folders
# (the browser's roots become folders of their own: which one depends on the source).
compare() {  # LABEL IMPORTED_DIR DATES
  local label=$1 dir=$2 dates=$3 expected got prefix best="" best_common=-1 common found
  expected=$(listing "$work/tree" "$dates")
  got=$(listing "$dir" "$dates")
  while IFS= read -r -d '' prefix; do
    prefix=${prefix#"$dir"}
    prefix=${prefix#/}
    [[ -n $prefix ]] && prefix+=/
    found=$(under "$prefix" "$got")
    if [[ $found == "$expected" && $(grep -c . <<<"$got") -eq $(grep -c . <<<"$expected") ]]; then
      echo "ok: $label (under \"${prefix:-.}\")"
      return
    fi
    common=$(LC_ALL=C comm -12 <(printf '%s\n' "$found") <(printf '%s\n' "$expected") | grep -c . || true)
    if ((common > best_common)); then
      best=$prefix
      best_common=$common
    fi
  done < <(find "$dir" -maxdepth 2 -type d -print0)
  echo "FAILED: $label: the import differs from the original (- original, + imported under \"${best:-.}\"):"
  diff <(printf '%s\n' "$expected") <(under "$best" "$got") | sed -n 's/^< /  - /p; s/^> /  + /p' || true
  failed=1
}

# zorvane-cli import SOURCE into a fresh folder, as LABEL; its output goes to LABEL.log.
run_import() {  # LABEL SOURCE
  "$cli" import --into "$work/import-$1" "$2" >"$work/import-$1.log" 2>&1
}

checked() {  # LABEL STATUS SOURCE DATES
  if (($2)); then
    echo "FAILED: $1: zorvane-cli import $3 (exit $2):"
    sed 's/^/  /' "$work/import-$1.log"
    failed=1
    return
  fi
  compare "$1" "$work/import-$1" "$4"
}

import() {  # LABEL SOURCE DATES
  local status=0
  run_import "$1" "$2" || status=$?
  checked "$1" "$status" "$2" "$3"
}

"$cli" export --format bookmarks --output "$work/export.html" "$work/tree" 2>"$work/export.log" || {
  cat "$work/export.log"
  exit 1
}

for browser in "${browsers[@]}"; do
  case $browser in
    firefox-esr)
      # Firefox locks places.sqlite while it runs: the import must read it all the same.
      during=$(printf '%q import --into %q %q >%q 2>&1; echo $? >%q' "$cli" \
        "$work/import-firefox-running" "$work/firefox/places.sqlite" \
        "$work/import-firefox-running.log" "$work/running.status")
      if ! python3 "$here/drive.py" firefox "$work/firefox" "$work/export.html" "$work/snapshot" "$during" 2>"$work/drive.log"; then
        echo "FAILED: firefox-esr did not take the export:"
        cat "$work/drive.log"
        failed=1
        continue
      fi
      checked firefox-running "$(cat "$work/running.status" 2>/dev/null || echo 127)" "places.sqlite (Firefox running)" 1
      import firefox-html "$work/firefox/bookmarks.html" 1
      import firefox-places "$work/firefox/places.sqlite" 1
      ;;
    chromium)
      if ! python3 "$here/drive.py" chromium "$work/chromium" "$work/export.html" 2>"$work/drive.log"; then
        echo "FAILED: chromium did not take the export:"
        cat "$work/drive.log"
        failed=1
        continue
      fi
      # Chromium's bookmarks API gives each bookmark the time it was made.
      import chromium "$work/chromium/Default/Bookmarks" 0
      ;;
  esac
done
exit "$failed"
