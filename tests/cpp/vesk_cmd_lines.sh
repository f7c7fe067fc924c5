#!/bin/sh
# Usage: vesk_cmd_lines.sh VESK_CMD. Six requests, good and bad; six answers.
set -eu
answers=$(printf '%s\n' \
  '{"cmd":"take_startup_file"}' \
  'not json' \
  '{"cmd":"read_md_file","args":{"folder":"/nonexistent","path":"a.md"}}' \
  '[1,2,3]' \
  '{"cmd":"set_dirty","args":{"dirty":[[[[[[[[[[[[]]]]]]]]]]]]}}' \
  "$(printf '{"cmd":"list_md_files","args":{"folder":"\377"}}')" | "$1")
printf '%s\n' "$answers"
[ "$(printf '%s\n' "$answers" | wc -l)" -eq 6 ]
[ "$(printf '%s\n' "$answers" | sed -n 1p)" = '{"ok":null}' ]
