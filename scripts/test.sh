#!/usr/bin/env bash
# Sets up, builds from scratch and runs every test headless.
# QUORVANE_WERROR=ON turns warnings into errors and QUORVANE_FORMAT_CHECK=ON fails on any
# file clang-format would change; both are on under CI.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

if [ "${CI:-}" = "true" ]; then
    : "${QUORVANE_WERROR:=ON}" "${QUORVANE_FORMAT_CHECK:=ON}"
fi
if [ "${QUORVANE_FORMAT_CHECK:-OFF}" = "ON" ]; then
    git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror
fi

build_dir="${QUORVANE_BUILD_DIR:-build}"
rm -rf "$build_dir"
QUORVANE_BUILD_DIR="$build_dir" QUORVANE_WERROR="${QUORVANE_WERROR:-OFF}" bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j2

# Once in CI: the tests of everything that runs the instrument worker beside the window's
# thread (instrument, dosing and its dialogs, the view, the desktop program) again, built with
# ThreadSanitizer, in a build directory of their own.
if [ "${CI:-}" = "true" ]; then
    tsan_dir="${QUORVANE_TSAN_BUILD_DIR:-build-tsan}"
    rm -rf "$tsan_dir"
    cmake -S . -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
        -DQUORVANE_BUILD_BENCH=OFF >/dev/null
    tsan_tests=(instrument/instrument_tests dosing/dosing_tests dosing/dosing_dialog_tests
        workspace/workspace_tests app/app_tests)
    cmake --build "$tsan_dir" -j2 --target "${tsan_tests[@]##*/}"
    # Qt comes uninstrumented: what its own code does between its own threads (image work in its
    # thread pool, the file dialog's gatherer) is left out, and so are the threads a forked
    # child starts before it runs a program. Our code and every hand-over of ours stay checked.
    export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp halt_on_error=1 ignore_noninstrumented_modules=1 die_after_fork=0"
    # The byte-by-byte sweeps of the link run on one thread against the simulator; the plain
    # run above covers them, and here they would only cost minutes.
    sweeps='*LinkInStep*:*StrayInputRun*:*DoseDeviceLost*'
    for t in "${tsan_tests[@]}"; do
        "$tsan_dir/tests/$t" --gtest_brief=1 --gtest_filter="-$sweeps"
    done
fi

# Once in CI, after the tests: the Debian package made from this build, checked, installed, run
# and removed again.
if [ "${CI:-}" = "true" ]; then
    bash scripts/package-check.sh "$build_dir"
fi
