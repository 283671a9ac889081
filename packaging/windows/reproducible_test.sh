#!/bin/sh
# Vigilor.exe and its installer built twice from the same sources, in two folders: the same bytes.
# Usage: reproducible_test.sh SOURCE_DIR. SOURCE_DATE_EPOCH (default: the last commit's time)
# dates the program's PE header, as `make dist` does. Exit 77 without MinGW-w64 or makensis.
set -u
src="$(cd "$1" && pwd)"
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 ||
    command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 || { echo "skipped: no MinGW-w64"; exit 77; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH="$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 1797483243)"
fi
export SOURCE_DATE_EPOCH

work="$(mktemp -d /tmp/vigilor-repro.XXXXXX)"
trap 'rm -rf "$work"' EXIT
failed=0
for tree in one "two/nested"; do
    if ! { cmake -S "$src" -B "$work/$tree" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
               -DCMAKE_BUILD_TYPE=Release -DWATCHDOG_TESTS=OFF &&
           cmake --build "$work/$tree" -j "$(nproc 2>/dev/null || echo 2)" --target Vigilor
         } > "$work/build.txt" 2>&1; then
        tail -n 30 "$work/build.txt"
        echo "FAIL: building Vigilor.exe in $tree"
        exit 1
    fi
done
a="$work/one/windows/ui/Vigilor.exe"
b="$work/two/nested/windows/ui/Vigilor.exe"
if cmp -s "$a" "$b"; then
    echo "ok   Vigilor.exe built in two folders is the same bytes ($(sha256sum < "$a" | cut -c1-16))"
else
    echo "FAIL Vigilor.exe differs between two builds: $(cmp "$a" "$b" | head -n 1)"
    failed=1
fi
stamp="$(TZ=UTC x86_64-w64-mingw32-objdump -p "$a" 2>/dev/null | sed -n 's/^Time\/Date[[:space:]]*//p')"
want="$(LC_ALL=C TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%a %b %e %H:%M:%S %Y')"
if [ -z "$stamp" ]; then
    echo "skipped: the PE time stamp (no x86_64-w64-mingw32-objdump)"
elif [ "$(LC_ALL=C TZ=UTC date -d "$stamp" +%s 2>/dev/null)" = "$SOURCE_DATE_EPOCH" ]; then
    echo "ok   its PE time stamp is SOURCE_DATE_EPOCH ($want)"
else
    echo "FAIL its PE time stamp is $stamp, not SOURCE_DATE_EPOCH ($want)"
    failed=1
fi

if command -v makensis >/dev/null 2>&1; then
    makensis -V1 -DVIGILOR_EXE="$a" -DOUTFILE="$work/setup-one.exe" "$src/packaging/windows/vigilor.nsi" &&
        makensis -V1 -DVIGILOR_EXE="$b" -DOUTFILE="$work/setup-two.exe" "$src/packaging/windows/vigilor.nsi"
    if cmp -s "$work/setup-one.exe" "$work/setup-two.exe"; then
        echo "ok   the installers of the two are the same bytes"
    else
        echo "FAIL the installers of the two differ"
        failed=1
    fi
else
    echo "skipped: the installer (no makensis)"
fi
exit $failed
