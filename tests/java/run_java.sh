#!/bin/sh
# Runs one group of the Java tests on a real virtual machine with the JNI
# checks on; any warning of the checks fails the test.
#   run_java.sh JAVA CLASSPATH LIBDIR NATIVES TMP GROUP [SANITIZER_RUNTIMES]
# The class run is ZarnoTest unless ZARNO_JAVA_CLASS names another.
# With sanitizer runtimes (a colon-separated list) the virtual machine gets
# them preloaded and keeps its own SEGV handling (it uses the signal itself);
# leaks are not checked, as the virtual machine does not free what it keeps
# for the process.
java=$1 cp=$2 lib=$3 natives=$4 tmp=$5 group=$6 san=$7
mkdir -p "$tmp"
out="$tmp/java_$group.$$.log"
if [ -n "$san" ]; then
  LD_PRELOAD=$san ASAN_OPTIONS=handle_segv=0:detect_leaks=0:allow_user_segv_handler=1 \
    "$java" -Xcheck:jni -Djava.library.path="$lib" -Dzarno.data="$ZARNO_TEST_DATA" -Dzarno.tmp="$tmp" \
    -Dzarno.natives="$natives" -cp "$cp" "${ZARNO_JAVA_CLASS:-ZarnoTest}" "$group" >"$out" 2>&1
else
  "$java" -Xcheck:jni -Djava.library.path="$lib" -Dzarno.data="$ZARNO_TEST_DATA" -Dzarno.tmp="$tmp" \
    -Dzarno.natives="$natives" -cp "$cp" "${ZARNO_JAVA_CLASS:-ZarnoTest}" "$group" >"$out" 2>&1
fi
rc=$?
grep -v '^ZARNO Error\|^ *$' "$out"
if grep -q 'WARNING' "$out"; then
  echo "the JNI checks warned"
  rc=1
fi
rm -f "$out"
exit $rc
