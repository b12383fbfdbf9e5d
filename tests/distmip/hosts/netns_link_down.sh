#!/bin/sh
# A TCP link whose interface goes down: the master and the worker sit in two
# network namespaces joined by a veth pair, and the test takes the master's
# end down between two calls. Skips, with the reason, where namespaces or
# veth pairs cannot be made.
# usage: netns_link_down.sh TEST_PROGRAM WORKER SCRATCH_FOLDER [GTEST_FILTER]
command -v ip >/dev/null 2>&1 || { echo "skipped: ip not found (install iproute2)"; exit 77; }
command -v unshare >/dev/null 2>&1 && command -v nsenter >/dev/null 2>&1 ||
  { echo "skipped: unshare or nsenter not found"; exit 77; }
unshare -n true 2>/dev/null || { echo "skipped: this machine gives no network namespaces"; exit 77; }
mkdir -p "$3"
exec unshare -n sh "$(dirname "$0")/netns_inner.sh" "$@"
