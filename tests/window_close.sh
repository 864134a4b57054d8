#!/usr/bin/env bash
# Starts the client headless, asks it to close as the window manager's close
# button would (SDL turns SIGTERM into the same quit event) and expects exit code 0.
set -u
prog="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software
"$prog" --no-update 2>"$scratch/err" &
pid=$!
# The close is asked once the first screen is up (its line in the log), so
# SDL has its signal handler by then, however slow the machine.
for i in $(seq 600); do
  grep -q "screen: " "$scratch/err" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"; echo "the client ended early with code $?"; cat "$scratch/err"; exit 1
fi
# Asked again every second until the client logs that it ends: a close that
# lands while the client is still starting may be lost, as with a window
# manager's close button, but once it is closing a second signal would find
# the default handler (the engine has shut down) and kill it.
for i in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  if [ $((i % 10)) -eq 1 ] && ! grep -q "the game ends" "$scratch/err" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
  fi
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"; echo "the client did not end after the close"; exit 1
fi
wait "$pid"
code=$?
if [ "$code" -ne 0 ]; then
  echo "exit code $code, want 0"; cat "$scratch/err"; exit 1
fi
