# Edit dialog and delete question, on the first row of the list. Both are closed again
# without a change (Esc), so the window is left as it was.
shot_window() {  # window name, output file
  local w=""
  for _ in $(seq 50); do
    w="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)"
    [[ -n "$w" ]] && break
    sleep 0.1
  done
  if [[ -z "$w" ]]; then echo "scripts/shots/50-entry: no window \"$1\"" >&2; return 0; fi
  sleep 0.5
  import -window "$w" "$out/$2"
  # Esc closes both without a change (the question's Esc is No).
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  xdotool key Escape
  sleep 0.5
}
# A click on the first row gives the list the focus and selects that row (again after
# each box: without a window manager the focus does not come back by itself).
first_row() {
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool mousemove --window "$wid" $((WIDTH / 2 + 100)) 112 click 1
  sleep 0.5
}
first_row
xdotool key --window "$wid" ctrl+e
shot_window "編集" edit-dialog.png
first_row
xdotool key --window "$wid" Delete
shot_window "削除" delete-question.png
first_row
