#!/usr/bin/env bash
# The inbox triage over a generated 200 MB mbox beside Python's mailbox + email decoding every
# text part: parsing alone should take at most half the peer's time, parsing and triage at most
# twice. Then each hostile input, every one under a second.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$root/build/bench/bench/productivity/inbox_bench"
megabytes=${YELTO_INBOX_MB:-200}
if [ ! -x /usr/bin/python3 ]; then
  sudo=; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get install -y --no-install-recommends python3 >/dev/null
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/yelto-inboxbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin" mbox "$work/inbox.mbox" "$megabytes"
best() {  # best of three wall times of a command, in seconds (the machine is shared)
  local b=999
  for _ in 1 2 3; do
    local s e
    s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N)
    b=$(echo "$e - $s" | bc -l | awk -v b="$b" '{print ($1 < b) ? $1 : b}')
  done
  echo "$b"
}
"$bin" triage "$work/inbox.mbox"
/usr/bin/python3 "$root/bench/productivity/inbox_peer.py" "$work/inbox.mbox"
parse=$(best "$bin" parse "$work/inbox.mbox")
triage=$(best "$bin" triage "$work/inbox.mbox")
peer=$(best /usr/bin/python3 "$root/bench/productivity/inbox_peer.py" "$work/inbox.mbox")
printf 'parse %.3f s (%.2fx), parse and triage %.3f s (%.2fx), python mailbox+email %.3f s\n' \
  "$parse" "$(echo "$parse / $peer" | bc -l)" "$triage" "$(echo "$triage / $peer" | bc -l)" "$peer"
"$bin" hostile
