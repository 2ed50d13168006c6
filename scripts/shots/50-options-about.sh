# Pictures of the options dialog (each page) and of the about box, opened from their tool
# bar buttons. Sourced by scripts/screenshot with $wid, $work and $out set.

# Where the two buttons sit in the tool bar (icon-only, so fonts do not move them).
opt_option_x=475 opt_about_x=507 opt_bar_y=19
opt_dir="$(dirname "${BASH_SOURCE[0]}")"

opt_gone() {  # window id -> true once it is no longer shown
  local _
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  return 1
}

xdotool mousemove --window "$wid" "$opt_option_x" "$opt_bar_y" click 1
opt_dlg="$(shot_wait_window "オプション")"
if [[ -n "$opt_dlg" ]]; then
  sleep 0.5
  for opt_page in 1 2 3; do
    import -window "$opt_dlg" "$out/options-page$opt_page.png"
    xdotool key --window "$opt_dlg" ctrl+Tab
    sleep 0.4
  done
  # Cancel; the dialog is gone before the key is released, which xdotool reports.
  xdotool key --window "$opt_dlg" Escape 2>/dev/null || true
  opt_gone "$opt_dlg" "オプション" || echo "scripts/shots: the options dialog did not close" >&2
else
  echo "scripts/shots: the options dialog did not open" >&2
fi

xdotool mousemove --window "$wid" "$opt_about_x" "$opt_bar_y" click 1
opt_box="$(shot_wait_window "バージョン情報")"
if [[ -n "$opt_box" ]]; then
  sleep 0.5
  # Esc and Enter leave it open; only the frame's close request closes it.
  xdotool key --window "$opt_box" Escape Return
  sleep 0.3
  import -window "$opt_box" "$out/about.png"
  python3 "$opt_dir/close-window.py" "$opt_box"
  opt_gone "$opt_box" "バージョン情報" || echo "scripts/shots: the about box did not close" >&2
else
  echo "scripts/shots: the about box did not open" >&2
fi
xdotool mousemove --window "$wid" 600 300
