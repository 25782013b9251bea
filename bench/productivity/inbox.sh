#!/usr/bin/env bash
# The inbox triage over a generated 200 MB mbox beside Python's mailbox + email decoding every
# text part: parsing alone should take at most half the peer's time, parsing and triage at most
# twice. Then each hostile input, every one under a second.
# Usage: [YELTO_INBOX_MB=200] bench/productivity/inbox.sh
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bench_build inbox_bench
bin="$build/bench/productivity/inbox_bench"
megabytes=${YELTO_INBOX_MB:-200}
need_tool /usr/bin/python3 python3
scratch_dir
"$bin" mbox "$work/inbox.mbox" "$megabytes"
"$bin" triage "$work/inbox.mbox"
/usr/bin/python3 "$root/bench/productivity/inbox_peer.py" "$work/inbox.mbox"
parse=$(best_of 3 "$bin" parse "$work/inbox.mbox")
triage=$(best_of 3 "$bin" triage "$work/inbox.mbox")
peer=$(best_of 3 /usr/bin/python3 "$root/bench/productivity/inbox_peer.py" "$work/inbox.mbox")
printf 'parse %.3f s (%.2fx), parse and triage %.3f s (%.2fx), python mailbox+email %.3f s\n' \
  "$parse" "$(echo "$parse / $peer" | bc -l)" "$triage" "$(echo "$triage / $peer" | bc -l)" "$peer"
"$bin" hostile
