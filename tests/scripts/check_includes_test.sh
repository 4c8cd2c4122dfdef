#!/usr/bin/env bash
# scripts/check-includes on tiny trees: each case is one file with one
# include; the check must pass or reject it, naming the file and the reason.
set -uo pipefail
check=${1:?usage: check_includes_test.sh PATH/TO/check-includes}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# FILE|INCLUDE LINE|ALLOW-LIST LINE|EXPECTED STATUS|EXPECTED TEXT
cases=(
  'src/host/user_database.cpp|#include "isam/engine_api.h"||0|'
  'src/isam/page_cache.cpp|#include "ems/ems_heap.h"||0|'
  'src/driver/main/main.cpp|#include "ems/ems_setup.h"||0|'
  'src/driver/log.cpp|#include "isam/engine_error_text.h"||0|'
  'tests/isam/page_cache_test.cpp|#include "driver/run_state.h"||0|'
  'src/isam/btree_search.cpp|#include "host/user_record.h"||1|src/isam/btree_search.cpp:1: includes host/user_record.h: src/isam may not include host/'
  'src/ems/ems_heap.cpp|#include "isam/page_cache.h"||1|src/ems may not include isam/'
  'src/boardkit/board.cpp|#include "driver/run_state.h"||1|src/boardkit may not include driver/'
  'tools/board_tool.cpp|#include "driver/product.h"||1|tools may not include driver/'
  'src/driver/evaluation.cpp|#include "isam/dos_file.h"||1|src/driver takes only'
  'src/host/reader.cpp|#include "isam/page_cache.h"||1|isam/page_cache.h is internal to isam/'
  'src/host/reader.cpp|#include "support/temp_drive.h"||1|outside src/'
  'src/host/reader.cpp|#include "user_record.h"||1|names no library'
  'src/host/reader.cpp|#include <isam/engine.h>||1|a project header is included'
  'src/host/reader.cpp|#include <unistd.h>||1|POSIX is the platform layer'"'"'s'
  'src/platform/posix_file_system.cpp|#include <sys/stat.h>||0|'
  'src/driver/evaluation.cpp|#include "isam/dos_file.h"|src/driver/evaluation.cpp isam/dos_file.h|0|'
  'src/driver/evaluation.cpp|#include "isam/engine_error.h"|src/driver/evaluation.cpp isam/dos_file.h|1|allowed to include isam/dos_file.h, which it no longer does or may: delete the entry'
)

for c in "${cases[@]}"; do
  IFS='|' read -r file include allow status text <<< "$c"
  tree="$work/tree"
  rm -rf "$tree" && mkdir -p "$tree/src/platform" "$(dirname "$tree/$file")"
  echo '#pragma once' > "$tree/src/platform/bytes.h"
  printf '%s\n' "$include" > "$tree/$file"
  printf '%s\n' "$allow" > "$work/allow"
  output=$("$check" --allow "$work/allow" "$tree" 2>&1)
  got=$?
  if [ "$got" != "$status" ] || { [ -n "$text" ] && [[ "$output" != *"$text"* ]]; }; then
    echo "FAIL: $file with '$include' (allow '$allow'): status $got, expected $status; output:"
    echo "$output"
    failures=$((failures + 1))
  fi
done

# The tree as it is passes with its own allow-list.
if ! "$check"; then echo "FAIL: the source tree itself"; failures=$((failures + 1)); fi
[ "$failures" -eq 0 ]
