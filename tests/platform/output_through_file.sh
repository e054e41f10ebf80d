#!/bin/sh
# Runs a test program with its output going to a file first. Wine keeps
# console hosts and Explorer running after the programs that started them
# end, and they hold on to what they inherited: a pipe of ctest's would then
# stay open and ctest wait for ever.
#   output_through_file.sh EMULATOR PROGRAM [ARGS...]
log=$(mktemp)
"$@" > "$log" 2>&1
rc=$?
cat "$log"
rm -f "$log"
exit $rc
