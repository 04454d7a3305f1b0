#!/usr/bin/env bash
# For developers: builds incrementally (no wipe, no package check) and runs the tests.
# Arguments go to ctest, e.g. `bash scripts/dev-test.sh -R Titrate`.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${QUORVANE_BUILD_DIR:-build}"
QUORVANE_BUILD_DIR="$build_dir" bash scripts/build.sh
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure -j2 "$@"
