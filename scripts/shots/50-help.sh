# The help viewer: its contents page and the options page. The program looks for its help
# beside the executable, so the pages go beside the copy in $work first.
help_src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/help"
rm -rf "$work/help"
cp -R "$help_src" "$work/help"
# The help button is the last one of the tool bar (where it is depends on which buttons
# are shown): the rightmost pixel on the bar's middle line that is not its background.
import -window "$wid" "$work/toolbar.png"
bg="$(convert "$work/toolbar.png" -crop 1x1+2+19 txt:- | tail -1 | grep -o '#[0-9A-F]\{6\}' | head -1)"
help_x="$(convert "$work/toolbar.png" -crop 2000x1+0+19 txt:- | tail -n +2 |
  awk -F'[,:]' -v bg=" $bg " 'index($0, bg) { next } { last = $1 } END { print last - 8 }')"
xdotool mousemove --window "$wid" "$help_x" 19 click 1
hw=""
for _ in $(seq 30); do
  hw="$(xdotool search --onlyvisible --name "^Zorvane ヘルプ" 2>/dev/null | head -1 || true)"
  [[ -n "$hw" ]] && break
  sleep 0.2
done
if [[ -z "$hw" ]]; then
  echo "scripts/shots/50-help.sh: the help window did not appear" >&2
else
  sleep 0.8
  import -window "$hw" "$out/help-contents.png"
  # Seventh entry of the contents list: the options page.
  xdotool mousemove --window "$hw" 60 156 click 1
  sleep 0.8
  import -window "$hw" "$out/help-options.png"
  # Esc closes it; the key goes to the focused window (no window manager gives it one).
  xdotool windowfocus --sync "$hw" 2>/dev/null || true
  xdotool key Escape
  for _ in $(seq 30); do
    xdotool search --onlyvisible --name "^Zorvane ヘルプ" 2>/dev/null | grep -q . || break
    sleep 0.1
  done
  if xdotool search --onlyvisible --name "^Zorvane ヘルプ" 2>/dev/null | grep -q .; then
    echo "scripts/shots/50-help.sh: the help window did not close" >&2
  fi
fi
# Without a window manager the focus does not come back to the main window by itself; the
# pointer rests on the guide line's label, which has no tool tip, until Qt's tool tips
# have fallen asleep, so that none shows at once when the next step clicks a button.
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool mousemove --window "$wid" 30 55
sleep 2.5
