# The tooltip of a list row after the check (verdict, status, redirect end, folder) and the
# check's summary in the status bar. Sourced by scripts/screenshot with $wid and $out set.
xdotool windowfocus --sync "$wid" 2>/dev/null || true
# Over the third row's title (the list starts right of the tree, below its header).
xdotool mousemove --window "$wid" 320 146
sleep 0.3
xdotool mousemove --window "$wid" 322 147
sleep 1.5
import -window root "$out/list-tooltip.png"
xdotool mousemove --window "$wid" 600 600
sleep 0.5
