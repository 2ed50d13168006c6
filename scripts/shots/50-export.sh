# The list export: the drop-down menu of the save button, the TEXT save dialog (cancelled)
# and an HTML export into the work folder. Sourced by scripts/screenshot with $wid, $work
# and $out set.

# Where the save button and its arrow sit in the tool bar (icon-only).
exp_button_x=71 exp_arrow_x=93 exp_bar_y=19

shot_focus "$wid"
xdotool mousemove --window "$wid" "$exp_arrow_x" "$exp_bar_y" click 1
sleep 0.8
# The menu is a window of its own: the whole screen shows both.
import -window root "$out/export-menu.png"
xdotool key Escape
sleep 0.3

xdotool mousemove --window "$wid" "$exp_button_x" "$exp_bar_y" click 1
exp_dlg="$(shot_wait_window "テキスト形式で保存")"
if [[ -n "$exp_dlg" ]]; then
  sleep 0.5
  shot_focus "$exp_dlg"
  import -window "$exp_dlg" "$out/export-dialog.png"
  xdotool key Escape 2>/dev/null || true
  sleep 0.5
  xdotool search --onlyvisible --name "^テキスト形式で保存\$" 2>/dev/null | grep -qx "$exp_dlg" &&
    python3 "$(dirname "${BASH_SOURCE[0]}")/close-window.py" "$exp_dlg"
else
  echo "scripts/shots: the TEXT save dialog did not open" >&2
fi
sleep 0.3

# HTML from the menu (second item: the first Down selects the first), typed name, default
# suffix.
shot_focus "$wid"
xdotool mousemove --window "$wid" "$exp_arrow_x" "$exp_bar_y" click 1
sleep 0.8
xdotool key Down Down Return
exp_dlg="$(shot_wait_window "ＨＴＭＬ形式で保存")"
if [[ -n "$exp_dlg" ]]; then
  sleep 0.3
  shot_focus "$exp_dlg"
  xdotool key ctrl+a
  # A name that no entry of the folder starts with: the chooser's completer pops up on one
  # (the tree's "Favorites") and takes a key.
  xdotool type --delay 80 "$work/linklist"
  xdotool key Return
  sleep 1
  if [[ -f "$work/linklist.htm" ]]; then
    cp "$work/linklist.htm" "$out/export.htm"
  else
    import -window root "$out/export-failed.png"
    echo "scripts/shots: the HTML export wrote no file (export-failed.png shows the screen)" >&2
    # Its error box would hold up the later steps (a key lost under load names a folder
    # that is not there).
    xdotool key Return
  fi
else
  echo "scripts/shots: the HTML save dialog did not open" >&2
fi
shot_focus "$wid"
xdotool mousemove --window "$wid" 600 300
