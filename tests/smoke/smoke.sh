#!/usr/bin/env bash
# Starts the real program in Xvfb, waits for its window captioned "fotocull", asks it to close
# and expects exit status 0.
set -u
program=$1
xclose=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME=$home/config HOME=$home
exec xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  "$0" > "$2/out.txt" 2>&1 &
  pid=$!
  if ! "$1" fotocull 20; then kill $pid; cat "$2/out.txt"; exit 1; fi
  for i in $(seq 1 200); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then echo "still running after close"; kill -9 $pid; exit 1; fi
  wait $pid
  status=$?
  echo "exit status $status"
  [ $status -eq 0 ]
' "$program" "$xclose" "$home"
