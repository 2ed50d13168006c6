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
  xdotool key --window "$hw" Escape 2>/dev/null || true  # gone before the key is let go
  sleep 0.3
fi
