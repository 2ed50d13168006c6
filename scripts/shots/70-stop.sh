# A check stopped with the toolbar's 中止 while its probes wait for the slow server: the
# running rows go back to their earlier results at once and the status line counts what was
# checked. The tree's root is selected again and its context menu starts the check as
# before; the button is the one left of the progress bar.
shot_focus "$wid"
xdotool mousemove --window "$wid" 70 84 click 1  # the tree's root again: the whole list
sleep 0.7
xdotool key --window "$wid" Menu
sleep 0.5
xdotool key Down Down Down Down Down Return
sleep 1.5
import -window "$wid" "$out/check-before-stop.png"
xdotool mousemove --window "$wid" 44 638 click 1
sleep 0.6
import -window "$wid" "$out/check-stopped.png"
xdotool mousemove --window "$wid" 600 400
