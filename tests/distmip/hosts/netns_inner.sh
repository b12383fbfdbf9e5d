#!/bin/sh
# The part of netns_link_down.sh that runs in the master's fresh namespace;
# everything it makes goes with the namespaces when it ends.
test_program="$1"
worker="$2"
dir="$3"
filter="${4:-TcpTransport.InterfaceSetDown}"
ip link set lo up
ip link add zrvm0 type veth peer name zrvw0 2>/dev/null || { echo "skipped: no veth pairs here"; exit 77; }
# The worker's namespace, held by a process that only waits.
unshare -n sleep 120 &
holder=$!
own=$(readlink /proc/$$/ns/net)
i=0
while [ "$(readlink /proc/$holder/ns/net 2>/dev/null)" = "$own" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
ip link set zrvw0 netns "$holder" || { kill $holder; echo "cannot move the worker's end"; exit 1; }
ip addr add 10.201.0.1/24 dev zrvm0 && ip link set zrvm0 up
nsenter -t "$holder" -n sh -c 'ip link set lo up; ip addr add 10.201.0.2/24 dev zrvw0; ip link set zrvw0 up'
key="$dir/key"
rm -f "$dir/port" "$key"
printf 'a key for the namespaced link\n' > "$key"
chmod 600 "$key"
nsenter -t "$holder" -n "$worker" --listen=10.201.0.2 --port-file="$dir/port" -keyfile="$key" &
worker_pid=$!
i=0
while [ ! -s "$dir/port" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done
if [ ! -s "$dir/port" ]; then
  kill $worker_pid $holder 2>/dev/null
  echo "the worker wrote no port"
  exit 1
fi
ZARNO_NETNS_ADDRESS="10.201.0.2:$(cat "$dir/port")" ZARNO_NETNS_KEY="$key" ZARNO_NETNS_IFACE=zrvm0 \
  timeout -k 5 60 "$test_program" --gtest_filter="$filter"
rc=$?
kill -9 $worker_pid $holder 2>/dev/null
wait
exit $rc
