# Helpers of the steps under scripts/shots/, sourced by scripts/screenshot before them.

shot_wait_window() {  # title [pid] -> the id of a shown window, or nothing after 10 s
  local id="" _
  for _ in $(seq 100); do
    if [[ -n "${2:-}" ]]; then
      id="$(xdotool search --onlyvisible --pid "$2" --name "^$1" 2>/dev/null | head -1 || true)"
    else
      id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)"
    fi
    [[ -n "$id" ]] && break
    sleep 0.1
  done
  echo "$id"
}

# Without a window manager the focus does not come back by itself after a dialog.
shot_focus() { xdotool windowfocus --sync "$1" 2>/dev/null || true; }
