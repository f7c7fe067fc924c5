#!/usr/bin/env bash
# Builds Vesk (installing what is missing) and starts it, optionally with a .md file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec build/vesk "$@"
