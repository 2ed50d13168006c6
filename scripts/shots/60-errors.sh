# Qt's own dialogs in Japanese, and boxes and fields that say why: the open-folder dialog
# (cancelled), the options dialog with a thread count out of range (the field marked, its
# hint with the range), and the box of a browse whose opener failed (scripts/screenshot
# puts an xdg-open on PATH that fails as it does on a desktop it knows nothing of).
# Sourced by scripts/screenshot with $wid, $work and $out set.

# Tool bar buttons (icon-only, so fonts do not move them) and the thread count field of
# the options dialog.
err_bar_y=19 err_open_x=26 err_browse_x=303 err_option_x=475
err_threads_x=155 err_threads_y=49
err_dir="$(dirname "${BASH_SOURCE[0]}")"

err_close() {  # window id, title: Esc, then the frame's close request if it is still shown
  shot_focus "$1"
  xdotool key Escape 2>/dev/null || true
  sleep 0.5
  if xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | grep -qx "$1"; then
    python3 "$err_dir/close-window.py" "$1"
    sleep 0.3
  fi
}

shot_focus "$wid"
xdotool mousemove --window "$wid" "$err_open_x" "$err_bar_y" click 1
err_dlg="$(shot_wait_window "フォルダを選択して下さい")"
if [[ -n "$err_dlg" ]]; then
  sleep 0.5
  import -window "$err_dlg" "$out/open-folder.png"
  err_close "$err_dlg" "フォルダを選択して下さい"
else
  echo "scripts/shots: the open-folder dialog did not open" >&2
fi

shot_focus "$wid"
xdotool mousemove --window "$wid" "$err_option_x" "$err_bar_y" click 1
err_dlg="$(shot_wait_window "オプション")"
if [[ -n "$err_dlg" ]]; then
  sleep 0.5
  shot_focus "$err_dlg"
  # The thread count has the focus: 0 is below its range.
  xdotool key ctrl+a
  xdotool type 0
  # The pointer rests on the field until its hint shows; the hint is a window of its
  # own, so the whole screen shows both.
  xdotool mousemove --window "$err_dlg" "$err_threads_x" "$err_threads_y"
  sleep 0.3
  xdotool mousemove --window "$err_dlg" $((err_threads_x + 2)) "$err_threads_y"
  sleep 1.5
  import -window root "$out/options-out-of-range.png"
  err_close "$err_dlg" "オプション"
else
  echo "scripts/shots: the options dialog did not open" >&2
fi

# The first row of the list, then the browse button: the opener starts and fails.
eval "$(xdotool getwindowgeometry --shell "$wid")"
shot_focus "$wid"
xdotool mousemove --window "$wid" $((WIDTH / 2 + 100)) 112 click 1
sleep 0.5
xdotool mousemove --window "$wid" "$err_browse_x" "$err_bar_y" click 1
err_box="$(shot_wait_window "エラー")"
if [[ -n "$err_box" ]]; then
  sleep 0.5
  import -window "$err_box" "$out/browse-failed.png"
  err_close "$err_box" "エラー"
else
  echo "scripts/shots: no error box after the failed browse" >&2
fi
xdotool mousemove --window "$wid" 600 300
