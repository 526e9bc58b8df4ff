#!/bin/sh
# Runs a page test on the display it was given, or on a private Xvfb server when there is none.
if [ -n "$DISPLAY" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
