# The import of browser bookmarks: the open-folder button's drop-down in the main window,
# then a second program of its own with a fake home folder (a Chromium profile, no
# ~/Favorites, an empty options file): the first start's offer, the import dialog, the
# summary box with its details, the tree afterwards, and the command's dialog from the
# drop-down. Sourced by scripts/screenshot with $wid, $work and $out set.

# The open-folder button's arrow (icon-only tool bar, so fonts do not move it).
imp_arrow_x=48 imp_bar_y=19

shot_focus "$wid"
xdotool mousemove --window "$wid" "$imp_arrow_x" "$imp_bar_y" click 1
sleep 0.8
import -window root "$out/import-menu.png"
xdotool key Escape
sleep 0.3
xdotool mousemove --window "$wid" 600 300

# The second program: its options file beside it, its own home.
imp="$work/import"
imp_home="$imp/home"
mkdir -p "$imp" "$imp_home/.config/chromium/Default"
cp "$work/zorvane" "$imp/zorvane"
cat >"$imp_home/.config/chromium/Default/Bookmarks" <<'JSON'
{"version": 1, "roots": {
 "bookmark_bar": {"type": "folder", "name": "ブックマーク バー", "children": [
   {"type": "url", "name": "ニュース速報", "url": "https://news.example.jp/", "date_added": "13300000000000000"},
   {"type": "url", "name": "天気予報", "url": "https://weather.example.jp/"},
   {"type": "folder", "name": "仕事", "children": [
     {"type": "url", "name": "社内ポータル", "url": "https://portal.example.co.jp/"},
     {"type": "url", "name": "経費精算", "url": "https://expense.example.co.jp/"},
     {"type": "url", "name": "古いFTP", "url": "ftp://ftp.example.co.jp/pub/"}]},
   {"type": "url", "name": "ブックマークレット", "url": "javascript:alert(document.title)"}]},
 "other": {"type": "folder", "name": "その他のブックマーク", "children": [
   {"type": "folder", "name": "開発", "children": [
     {"type": "url", "name": "C++ リファレンス", "url": "https://cpp.example.org/"},
     {"type": "url", "name": "Qt ドキュメント", "url": "https://doc.example.org/qt/"}]},
   {"type": "url", "name": "地図", "url": "https://map.example.jp/"}]}}}
JSON
: >"$imp/zorvane.INI"
HOME="$imp_home" XDG_CONFIG_HOME="$imp_home/.config" PATH="$work/bin:$PATH" \
  "$imp/zorvane" >"$imp/program.log" 2>&1 &
imp_pid=$!
imp_wid="$(shot_wait_window "Zorvane 1.72" "$imp_pid")"
imp_box="$(shot_wait_window "ブックマークの取り込み")"
if [[ -n "$imp_wid" && -n "$imp_box" ]]; then
  sleep 0.5
  import -window root "$out/first-start-offer.png"
  shot_focus "$imp_box"
  xdotool key Return  # 取り込む...
  imp_dlg="$(shot_wait_window "ブラウザのブックマークを取り込む")"
  if [[ -n "$imp_dlg" ]]; then
    sleep 0.5
    import -window "$imp_dlg" "$out/import-dialog-first-start.png"
    shot_focus "$imp_dlg"
    xdotool key Return  # 取り込む
    sleep 1
    imp_sum="$(shot_wait_window "ブックマークの取り込み")"
    if [[ -n "$imp_sum" ]]; then
      sleep 0.3
      import -window "$imp_sum" "$out/import-summary.png"
      # The details: the box's "詳細を表示..." button, by its mnemonic-free keyboard path.
      shot_focus "$imp_sum"
      xdotool key Tab
      sleep 0.2
      xdotool key space
      sleep 0.6
      import -window "$imp_sum" "$out/import-summary-details.png"
      shot_focus "$imp_sum"
      xdotool key Escape
      sleep 0.5
      if xdotool search --onlyvisible --name "^ブックマークの取り込み\$" 2>/dev/null | grep -qx "$imp_sum"; then
        python3 "$(dirname "${BASH_SOURCE[0]}")/close-window.py" "$imp_sum"
        sleep 0.5
      fi
    else
      echo "scripts/shots: no summary box after the import" >&2
      import -window root "$out/import-failed.png"
    fi
  else
    echo "scripts/shots: the import dialog did not open from the first start's offer" >&2
  fi
  # The whole screen: the window alone comes out black once a box has covered it.
  sleep 0.5
  import -window root "$out/import-done.png"

  # The command itself, from the drop-down of the second window.
  shot_focus "$imp_wid"
  xdotool mousemove --window "$imp_wid" "$imp_arrow_x" "$imp_bar_y" click 1
  sleep 0.8
  xdotool key Down Down Return
  imp_dlg="$(shot_wait_window "ブラウザのブックマークを取り込む")"
  if [[ -n "$imp_dlg" ]]; then
    sleep 0.5
    import -window "$imp_dlg" "$out/import-dialog.png"
    shot_focus "$imp_dlg"
    xdotool key Escape
    sleep 0.3
  else
    echo "scripts/shots: the import dialog did not open from the drop-down" >&2
    import -window root "$out/import-menu-failed.png"
  fi
else
  echo "scripts/shots: the first start's offer did not show" >&2
  [[ -n "$imp_wid" ]] && import -window root "$out/first-start-failed.png"
  cat "$imp/program.log" >&2
fi
kill "$imp_pid" 2>/dev/null || true
wait "$imp_pid" 2>/dev/null || true
shot_focus "$wid"
