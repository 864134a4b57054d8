# Sourced by scripts/play and scripts/tour: starts the local test peer on a
# free loopback port (with its world side, which the world list points at)
# unless QM_LOGIN names a login server, exports QM_LOGIN, and stops the peer
# and the client (client_pid) when the script ends. peer_bin names the
# peer's program (build/tools/peer/qmpeer unless set).
peer_pid=""
client_pid=""
cleanup() {
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -z "${QM_LOGIN:-}" ]; then
  log=$(mktemp)
  "${peer_bin:-build/tools/peer/qmpeer}" --listen 127.0.0.1:0 --world-listen 127.0.0.1:0 --fixtures tools/peer/fixtures >"$log" 2>&1 &
  peer_pid=$!
  for _ in $(seq 50); do
    addr=$(sed -n 's/^listening on //p' "$log" | head -n 1)
    [ -n "$addr" ] && break
    sleep 0.1
  done
  if [ -z "${addr:-}" ]; then
    echo "play: the local test peer did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  echo "play: local test peer at $addr (account ada, password: correct horse battery staple)"
  echo "play: the peer's log is $log; an account made here finds its confirmation link there"
  export QM_LOGIN="$addr"
fi

