#!/usr/bin/env bash
# The suite must leave the built programs as it found them: tests replace the links the device
# host makes to them, never write through one. `record` notes the content of every file in the
# build's bin/ and lib/ before the first test; `check` compares it after the last one.
#   built_programs.sh record|check BUILD_DIR
set -euo pipefail
mode=$1
build=$(cd "$2" && pwd)
# Outside the build tree, which tests never write into; one record per build tree.
record=${TMPDIR:-/tmp}/kwtest-built-$(printf %s "$build" | sha256sum | cut -c1-16).sha256
cd "$build"
case $mode in
record)
  find bin lib -maxdepth 1 -type f -print0 | sort -z | xargs -0 sha256sum > "$record.new"
  mv "$record.new" "$record"
  echo "recorded $(wc -l < "$record") built files"
  ;;
check)
  # No record, or one without the programs the device links, would make the check vacuous.
  [ -s "$record" ] || { echo "no record of the built programs ($record)"; exit 1; }
  for program in bin/rotate bin/keyRouter bin/keyWarden bin/macroplay; do
    grep -q "  $program\$" "$record" || { echo "the record lacks $program"; exit 1; }
  done
  status=0
  while read -r _ file; do
    [ -L "$file" ] && { echo "$file: replaced by a link"; status=1; }
  done < "$record"
  sha256sum --quiet -c "$record" || status=1
  count=$(wc -l < "$record")
  rm -f "$record"
  [ $status = 0 ] || { echo "the tests changed the built programs"; exit 1; }
  echo "$count built files unchanged"
  ;;
*)
  echo "usage: built_programs.sh record|check BUILD_DIR" >&2
  exit 2
  ;;
esac
