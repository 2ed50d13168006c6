# The list takes the focus (Tab) and selects its first row (Down, Up: the first row is
# already current): the tree, without the focus, draws its selected root in the palette's
# inactive colours. Shift+Tab gives the tree the focus back.
xdotool key --window "$wid" Tab
sleep 0.3
xdotool key --window "$wid" Down
sleep 0.2
xdotool key --window "$wid" Up
sleep 0.7
import -window "$wid" "$out/tree-without-focus.png"
xdotool key --window "$wid" shift+Tab
sleep 0.3
