#!/usr/bin/env bash
# cmake --install into a temporary prefix: the files a desktop needs, a menu entry that
# desktop-file-validate accepts, man pages that man renders without a warning, programs that
# answer --help and --version without a display, and an installed zorvane-cli that keeps
# its options in the user's config folder. Arguments: the build folder and the source folder.
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for exe in bin/zorvane bin/zorvane-cli; do
  [[ -x $prefix/$exe ]] || fail "$exe missing or not executable"
done
desktop=$prefix/share/applications/zorvane.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/zorvane.svg
man=$prefix/share/man/man1/zorvane-cli.1
gui_man=$prefix/share/man/man1/zorvane.1
for f in "$desktop" "$icon" "$man" "$gui_man"; do [[ -f $f ]] || fail "${f#"$prefix"/} missing"; done
[[ -d $prefix/share/zorvane ]] || fail "share/zorvane missing"
grep -qx 'sedoparking.com' "$prefix/share/zorvane/parking-hosts.txt" || fail "parking-hosts.txt not installed"
if [[ -f $source/help/index.html ]]; then
  [[ -f $prefix/share/zorvane/help/index.html ]] || fail "help pages not installed"
fi

desktop-file-validate "$desktop" || fail "desktop-file-validate refused the menu entry"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[[ -x $prefix/bin/$exec_name ]] || fail "Exec=$exec_name is not an installed program"
[[ $(basename "$icon" .svg) == "$icon_name" ]] || fail "Icon=$icon_name does not name the icon"
grep -q '<svg' "$icon" || fail "the icon is not SVG"
grep -q '^\.TH ZORVANE-CLI 1 .*Zorvane [0-9]' "$man" || fail "man page without its version"
grep -q '^\.TH ZORVANE 1 .*Zorvane [0-9]' "$gui_man" || fail "zorvane.1 without its version"
if command -v man >/dev/null; then
  for page in "$man" "$gui_man"; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man failed on ${page##*/}"
    [[ -z $warnings ]] || fail "man warns on ${page##*/}: $warnings"
  done
fi

cli=$prefix/bin/zorvane-cli
"$cli" --version | grep -q '^zorvane-cli [0-9]' || fail "--version"
"$cli" --help | grep -q 'export --format' || fail "--help"
# The window program answers both before it looks for a display.
gui=$prefix/bin/zorvane
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$gui" --version) ||
  fail "zorvane --version failed without a display"
[[ $version == "zorvane $(sed -n 's/^\.TH ZORVANE 1 .*Zorvane \([0-9.]*\).*/\1/p' "$gui_man")" ]] ||
  fail "zorvane --version: $version"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$gui" --help | grep -q 'zorvane(1)' ||
  fail "zorvane --help without a display"

# Writable bin folder, yet the options file is the user's.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config
mkdir -p "$XDG_CONFIG_HOME/Zorvane" "$tmp/fav"
printf '[InternetShortcut]\r\nURL=http://installed.example/\r\n' >"$tmp/fav/a.url"
printf '[Option]\r\nOffSaveTopDirName=0\r\nTopDirName=%s\r\n' "$tmp/fav" \
  >"$XDG_CONFIG_HOME/Zorvane/zorvane.INI"
got=$("$cli" export --format csv)
[[ $got == $'"/","a","http://installed.example/"\r' ]] || fail "installed CLI did not read the user's options: $got"
echo "install test: ok"
