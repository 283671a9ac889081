#!/bin/sh
# The uart-watchdog Debian package: cpack -G DEB, then install, remove, purge in a throw-away root.
# Usage: package_test.sh SOURCE_DIR [BUILD_DIR]
# BUILD_DIR: a configured tree to package; without it a throw-away release tree is built.
# Root only (a private mount namespace, files owned by root); exit 77 without root, dpkg or cpack.
set -u
src="$(cd "$1" && pwd)"
given="${2:-}"

if [ "$(id -u)" -ne 0 ]; then echo "skipped: needs root"; exit 77; fi
for tool in dpkg dpkg-deb dpkg-query cmake cpack; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: no $tool"; exit 77; }
done

# In a private mount namespace, /run says that systemd runs: the maintainer scripts must then
# keep off systemd because of DPKG_ROOT alone. The machine's own /run and /etc are untouched.
if [ -z "${PACKAGE_TEST_NS:-}" ] && unshare -m true 2>/dev/null; then
    exec env PACKAGE_TEST_NS=1 unshare -m sh "$0" "$@"
fi
namespace=no
if [ -n "${PACKAGE_TEST_NS:-}" ]; then
    mount --make-rprivate / && mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system || exit 1
    # Were a real systemctl reached after all, its links would land here, not on the machine.
    if [ -d /etc/systemd/system ]; then mount -t tmpfs tmpfs /etc/systemd/system || exit 1; fi
    namespace=yes
fi

work="$(mktemp -d /tmp/uwpkg.XXXXXX)"
trap 'rm -rf "$work"' EXIT
passed=0 failed=0 skipped=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
skip() { skipped=$((skipped + 1)); echo "skipped: $*"; }
check() {  # check NAME COMMAND...: one result
    name="$1"
    shift
    if "$@"; then pass; else fail "$name"; fi
}
finish() {
    [ "$failed" -eq 0 ] || { echo "--- dpkg output:"; tail -n 30 "$work/dpkg.txt" 2>/dev/null; }
    echo "$passed passed, $failed failed, $skipped skipped"
    [ "$failed" -eq 0 ]
    exit
}

# ---- the package ----
if [ -n "$given" ]; then
    build="$(cd "$given" && pwd)"
else
    build="$work/build"
    if ! { cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWATCHDOG_TESTS=OFF \
               -DWATCHDOG_BENCH=OFF && cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
         } > "$work/build.txt" 2>&1; then
        tail -n 30 "$work/build.txt"
        fail "release tree"
        finish
    fi
fi
if ! (cd "$build" && cpack -G DEB -B "$work/out") > "$work/cpack.txt" 2>&1; then
    tail -n 30 "$work/cpack.txt"
    fail "cpack -G DEB"
    finish
fi
deb="$(ls "$work"/out/uart-watchdog_*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || { fail "no uart-watchdog_*.deb"; finish; }
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# The project's version, set once by project(VERSION) in CMakeLists.txt; the daemon says it in
# hex digits, one a part (2.0.1 is 201).
version="$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")"
hex="$(echo "$version" | tr -d .)"
field() { dpkg-deb -f "$deb" "$1"; }
check "name, version $version, section, maintainer" \
    test "$(field Package) $(field Version) $(field Section) $(field Maintainer | grep -c @)" \
         = "uart-watchdog $version admin 1"
# A maintainer address on a host of the internet, not on this machine's network.
maintainer="$(field Maintainer)"
real_address() {
    echo "$1" | grep -q '^[^<>]\{1,\} <[^@<>]\{1,\}@[a-z0-9-]\{1,\}\(\.[a-z0-9-]\{1,\}\)*\.[a-z]\{2,\}>$' &&
        ! echo "$1" | grep -q -i -e '\.local>' -e '@localhost' -e '\.localdomain>' -e '\.lan>'
}
check "a real-looking maintainer address: $maintainer" real_address "$maintainer"
depends="$(field Depends)"
# The program needs the C library alone: neither the C++ library nor libgcc.
c_library_only() {
    case "$1" in *libc6*) ;; *) return 1 ;; esac
    case "$1" in *libstdc++*|*libgcc*) return 1 ;; esac
}
check "Depends has libc6, and neither libstdc++6 nor libgcc-s1: $depends" c_library_only "$depends"
# The Depends written by hand for builds without dpkg-shlibdeps: libc6 alone, and no older
# than what dpkg-shlibdeps found the program to need (throw-away tree only: it is reconfigured).
if [ -z "$given" ]; then
    if command -v dpkg-shlibdeps >/dev/null 2>&1 &&
       cmake -DUART_WATCHDOG_DPKG_SHLIBDEPS= "$build" > "$work/fallback.txt" 2>&1 &&
       (cd "$build" && cpack -G DEB -B "$work/out-fallback") >> "$work/fallback.txt" 2>&1; then
        fallback="$(dpkg-deb -f "$(ls "$work"/out-fallback/uart-watchdog_*.deb | head -n 1)" Depends)"
        check "the fallback Depends has libc6 alone: $fallback" \
            test "$(echo "$fallback" | sed 's/ *([^)]*)//')" = libc6
        least() { echo "$1" | sed -n 's/.*libc6 (>= \([^)]*\)).*/\1/p'; }
        check "the fallback Depends ($fallback) asks for at least what dpkg-shlibdeps found ($depends)" \
            dpkg --compare-versions "$(least "$fallback")" ge "$(least "$depends")"
    else
        tail -n 20 "$work/fallback.txt" 2>/dev/null
        skip "the fallback Depends (no dpkg-shlibdeps, or the tree could not be packaged again)"
    fi
fi

files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $6 }' | sort)"
want="-rw-r--r-- ./etc/default/uart_watchdog
-rw-r--r-- ./etc/logrotate.d/uart_watchdog
-rw-r--r-- ./etc/uart_watchdog/uart_watchdog.conf
-rw-r--r-- ./usr/lib/systemd/system/uart_watchdog.service
-rw-r--r-- ./usr/share/doc/uart-watchdog/README.operator
-rw-r--r-- ./usr/share/doc/uart-watchdog/changelog.gz
-rw-r--r-- ./usr/share/doc/uart-watchdog/copyright
-rw-r--r-- ./usr/share/doc/uart-watchdog/examples/60-uart-watchdog.rules
-rw-r--r-- ./usr/share/doc/uart-watchdog/examples/uart_watchdog.rules.yml
-rw-r--r-- ./usr/share/lintian/overrides/uart-watchdog
-rw-r--r-- ./usr/share/man/man8/uart_watchdog.8.gz
-rwxr-xr-x ./etc/uart_watchdog/monitor_process.sh
-rwxr-xr-x ./usr/sbin/uart_watchdog"
check "the package's files and modes:
$files" test "$files" = "$want"
check "every file owned by root" test -z "$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')"

# Reproducible: every file carries the time of a commit (SOURCE_DATE_EPOCH), and a second
# tree built from the same sources in another folder packs to the same bytes.
times="$(dpkg-deb --fsys-tarfile "$deb" | tar -t --full-time -v -f - | awk '{ print $4 " " $5 }' |
    sort -u)"
epoch="$(sed -n 's/.*SOURCE_DATE_EPOCH} \([0-9]*\)).*/\1/p' "$build/daemon/cpack-epoch.cmake" 2>/dev/null)"
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then epoch="$SOURCE_DATE_EPOCH"; fi
check "every file dated SOURCE_DATE_EPOCH ($epoch): $times" \
    test "$times" = "$(TZ=UTC date -d "@${epoch:-0}" '+%Y-%m-%d %H:%M:%S')"
if command -v git >/dev/null 2>&1 && git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    check "SOURCE_DATE_EPOCH $epoch is a commit's time" \
        sh -c 'git -C "$1" log --format=%ct | grep -q -x "$2"' - "$src" "$epoch"
fi
if [ -z "$given" ]; then
    build2="$work/another-folder/build"
    if { cmake -S "$src" -B "$build2" -DCMAKE_BUILD_TYPE=Release -DWATCHDOG_TESTS=OFF \
             -DWATCHDOG_BENCH=OFF && cmake --build "$build2" -j "$(nproc 2>/dev/null || echo 2)" &&
         (cd "$build2" && cpack -G DEB -B "$work/out2")
       } > "$work/build2.txt" 2>&1; then
        deb2="$(ls "$work"/out2/uart-watchdog_*.deb | head -n 1)"
        if cmp -s "$deb" "$deb2"; then
            pass
            echo "reproducible: a second build in another folder gave the same bytes" \
                 "($(sha256sum < "$deb" | cut -c1-16))"
        else
            fail "reproducible: two builds differ"
            if command -v diffoscope >/dev/null 2>&1; then diffoscope "$deb" "$deb2" | head -n 40; fi
        fi
    else
        tail -n 20 "$work/build2.txt"
        fail "a second tree to compare with"
    fi
fi

# lintian, pedantic, with the info tags: nothing but what the shipped overrides explain.
if command -v lintian >/dev/null 2>&1; then
    lintian --pedantic --display-info --display-experimental --tag-display-limit 0 "$deb" \
        > "$work/lintian.txt" 2> "$work/lintian-err.txt"
    rc=$?
    check "lintian --pedantic (exit $rc) says nothing: $(cat "$work/lintian.txt")" \
        test "$rc" -eq 0 -a ! -s "$work/lintian.txt"
    lintian --pedantic --display-info --show-overrides --tag-display-limit 0 "$deb" 2>/dev/null |
        grep '^O: ' > "$work/lintian-overridden.txt"
    echo "lintian overrides used: $(wc -l < "$work/lintian-overridden.txt")"
else
    skip "lintian (not installed)"
fi
# Each override has its reason: a comment line right above it.
dpkg-deb --fsys-tarfile "$deb" | tar -x -O -f - ./usr/share/lintian/overrides/uart-watchdog \
    > "$work/overrides.txt"
unexplained="$(awk '/^[^#]/ && NF && prev !~ /^# ./ { print } { prev = $0 }' "$work/overrides.txt")"
check "every lintian override has a one-line reason above it: $unexplained" test -z "$unexplained"
# The changelog in Debian's format, with this version; the licence in DEP-5 form, the MIT text
# of the repository's LICENSE.
dpkg-deb --fsys-tarfile "$deb" | tar -x -O -f - ./usr/share/doc/uart-watchdog/changelog.gz |
    gzip -dc > "$work/changelog"
if command -v dpkg-parsechangelog >/dev/null 2>&1; then
    check "changelog.gz: a Debian changelog of $(field Version)" test \
        "$(dpkg-parsechangelog -l "$work/changelog" -SSource) $(dpkg-parsechangelog -l "$work/changelog" -SVersion)" \
        = "uart-watchdog $(field Version)"
else
    check "changelog.gz: a Debian changelog of $(field Version)" \
        grep -q "^uart-watchdog ($(field Version)) " "$work/changelog"
fi
dpkg-deb --fsys-tarfile "$deb" | tar -x -O -f - ./usr/share/doc/uart-watchdog/copyright \
    > "$work/copyright"
check "copyright: DEP-5, Expat" sh -c 'head -n 1 "$1" | grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" &&
    grep -q "^License: Expat$" "$1" && grep -q "^Files: \*$" "$1"' - "$work/copyright"
# The licence paragraphs are the LICENSE's (DEP-5 indents them and marks blank lines with ".").
words() { tr -s ' \n.' '\n\n\n' | grep -v '^$'; }
check "copyright holds the text of LICENSE" test \
    "$(sed -n '/^Permission is/,$p' "$src/LICENSE" | words | cksum)" = \
    "$(awk 'found { print } /^License: Expat$/ { found = 1 }' "$work/copyright" |
        sed -n '/^ Permission is/,$p' | words | cksum)"

ctl="$work/control"
dpkg-deb -e "$deb" "$ctl"
conffiles="/etc/default/uart_watchdog
/etc/logrotate.d/uart_watchdog
/etc/uart_watchdog/monitor_process.sh
/etc/uart_watchdog/uart_watchdog.conf"
check "conffiles" test "$(sort "$ctl/conffiles")" = "$conffiles"
check "maintainer scripts executable" test -x "$ctl/postinst" -a -x "$ctl/prerm" -a -x "$ctl/postrm"

# ---- installation into a throw-away root ----
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$work/fake"
: > "$root/var/lib/dpkg/status"
# systemctl and the Debian helpers, first on PATH: they only write down how they were called.
calls="$work/systemd-calls.txt"
: > "$calls"
for tool in systemctl deb-systemd-helper deb-systemd-invoke; do
    printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$tool" "$calls" > "$work/fake/$tool"
    chmod +x "$work/fake/$tool"
done
# The root has no libc package (--force-depends); man and doc are wanted even where the
# machine's dpkg configuration leaves them out.
pkg() {
    PATH="$work/fake:$PATH" dpkg --root="$root" --force-script-chrootless --force-not-root \
        --force-depends --log=/dev/null --path-include='/usr/share/man/*' \
        --path-include='/usr/share/doc/*' "$@" >> "$work/dpkg.txt" 2>&1
}
status() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' uart-watchdog 2>/dev/null; }
no_systemd_calls() { test ! -s "$calls" || { cat "$calls"; return 1; }; }

check "dpkg -i" pkg -i "$deb"
check "installed: $(status)" test "$(status)" = "install ok installed"
check "conffiles registered" test "$(dpkg-query --admindir="$root/var/lib/dpkg" -W \
    -f='${Conffiles}' uart-watchdog | awk 'NF { print $1 }' | sort)" = "$conffiles"
missing=""
for f in $(echo "$want" | awk '{ print $2 }'); do
    [ -f "$root/$f" ] || missing="$missing $f"
done
check "installed files in place (missing:$missing)" test -z "$missing"
check "the scripts left systemd alone under DPKG_ROOT (systemd seemed to run: $namespace)" \
    no_systemd_calls
: > "$calls"

# The unit's paths are the package's: the program, its working directory, its settings.
unit="$root/usr/lib/systemd/system/uart_watchdog.service"
unit_paths() {
    exec_start="$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")"
    dir="$(sed -n 's/^WorkingDirectory=//p' "$unit")"
    env_file="$(sed -n 's/^EnvironmentFile=-\{0,1\}//p' "$unit")"
    test -x "$root$exec_start" -a -f "$root$dir/monitor_process.sh" -a -f "$root$env_file"
}
check "the unit's ExecStart, WorkingDirectory, EnvironmentFile are in the package" unit_paths
# The daemon says READY=1 after its first scan: "systemctl start" waits for it.
check "the unit is Type=notify" grep -q '^Type=notify$' "$unit"
check "the unit runs the daemon with -quiet" grep -q '^ExecStart=[^ ]* .*-quiet\( \|$\)' "$unit"
check "the unit sets no journal rate limit of its own" \
    test -z "$(grep '^LogRateLimit' "$unit")"
# A clean exit nobody asked for (a stray SIGTERM) must not leave the boards to reset the machine.
check "the unit restarts the daemon after any exit systemd did not ask for" \
    grep -q '^Restart=always$' "$unit"
check "the unit does not restart it on a settings error (255)" \
    grep -q '^RestartPreventExitStatus=255$' "$unit"
check "the unit's reload is a SIGHUP (the log opened anew)" \
    grep -q '^ExecReload=.*kill -HUP \$MAINPID$' "$unit"
# The daemon reads its settings from the package's settings file, and from nowhere else.
conf="$root/etc/uart_watchdog/uart_watchdog.conf"
check "the unit gives the daemon its settings file" \
    grep -q '^ExecStart=/usr/sbin/uart_watchdog -quiet -config /etc/uart_watchdog/uart_watchdog.conf$' "$unit"
check "no UART_WATCHDOG_OPTS is left in the unit or /etc/default" \
    test -z "$(grep -h UART_WATCHDOG_OPTS "$unit" "$root/etc/default/uart_watchdog")"
check "no maintainer script reads settings with sed" \
    test -z "$(grep -l 'sed ' "$ctl/postinst" "$ctl/prerm" "$ctl/postrm")"

# The packaged (stripped) program itself, with too few words: it logs its start and version and
# exits 255 before it looks at any device.
(cd "$work" && env -i PATH="$work/fake" "$root/usr/sbin/uart_watchdog" \
    -log_file "$work/runlog.txt" > "$work/usage.txt" 2>&1)
rc=$?
check "the program exits 255 on a usage error (got $rc)" test "$rc" -eq 255
check "the program logs version $hex" grep -q "WDG_VERSION: $hex" "$work/runlog.txt"
check "--version prints uart_watchdog $version" \
    test "$(env -i "$root/usr/sbin/uart_watchdog" --version 2>&1)" = "uart_watchdog $version"
# The texts that write the version by hand carry the project's (the changelog's top entry is
# held to the package's version above): a bump that misses one of them fails here.
gzip -dc "$root/usr/share/man/man8/uart_watchdog.8.gz" > "$work/page.8"
check "the man page's title says uart_watchdog $version" \
    grep -q "^\.TH UART_WATCHDOG 8 \"[^\"]*\" \"uart_watchdog $version\" " "$work/page.8"
check "the man page's --version says uart_watchdog $version" \
    grep -qxF ".RB ( \"uart_watchdog $version\" )" "$work/page.8"
check "the man page's start entry says WDG_VERSION: $hex" \
    grep -qxF ".B WDG_VERSION: $hex" "$work/page.8"
check "README.operator installs uart-watchdog_${version}_amd64.deb" \
    test "$(grep -o 'uart-watchdog_[^ ]*\.deb' "$root/usr/share/doc/uart-watchdog/README.operator" | sort -u)" \
         = "uart-watchdog_${version}_amd64.deb"

# It runs on the C library alone (a build without the sanitizers, as packaged).
program="$root/usr/sbin/uart_watchdog"
if command -v readelf >/dev/null 2>&1; then
    needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' ')"
elif command -v objdump >/dev/null 2>&1; then
    needed="$(objdump -p "$program" | awk '$1 == "NEEDED" { printf "%s ", $2 }')"
else
    needed=skip
fi
if [ "$needed" = skip ]; then
    skip "the program's NEEDED (neither readelf nor objdump)"
else
    check "the program NEEDs libc.so.6 alone: $needed" test "$needed" = "libc.so.6 "
fi
# Hardened as the distribution builds: PIE, full RELRO with BIND_NOW, the stack protector and
# fortified C library calls; no .comment or .note section (as dh_strip leaves it).
if command -v readelf >/dev/null 2>&1; then
    readelf -W -h -l -d -S --dyn-syms "$program" > "$work/readelf.txt" 2>&1
    check "hardening: PIE (type DYN, FLAGS_1 PIE)" sh -c \
        'grep -q "Type: *DYN" "$1" && grep -q "(FLAGS_1).*PIE" "$1"' - "$work/readelf.txt"
    check "hardening: RELRO" grep -q "GNU_RELRO" "$work/readelf.txt"
    check "hardening: BIND_NOW" grep -q -E "\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW" "$work/readelf.txt"
    check "hardening: stack protector (__stack_chk_fail)" grep -q " __stack_chk_fail@" "$work/readelf.txt"
    check "hardening: _FORTIFY_SOURCE ($(grep -o '__[a-z]*_chk@' "$work/readelf.txt" |
        grep -v stack | sort -u | tr '\n' ' '))" \
        sh -c 'grep " __[a-z]*_chk@" "$1" | grep -q -v __stack_chk' - "$work/readelf.txt"
    check "no .comment or .note section: $(grep -o -E '\] \.(comment|note) ' "$work/readelf.txt")" \
        test -z "$(grep -E '\] \.(comment|note) ' "$work/readelf.txt")"
    if command -v hardening-check >/dev/null 2>&1; then
        check "hardening-check: $(hardening-check "$program" 2>&1 | tr '\n' ';')" \
            hardening-check --quiet "$program"
    fi
else
    skip "hardening (no readelf)"
fi

# The program as the unit starts it, with the shipped options: accepted, quiet, and stopped by
# SIGTERM (systemd's stop) with status 0. No board, log or lock of the machine's: those three
# are pointed into the work folder (later words win).
unit_words="$(sed -n 's/^ExecStart=[^ ]*//p' "$unit" | sed "s#-config /#-config $root/#")"
shipped="$("$program" -config "$conf" -print_config | tr '\n' ';')"
mkdir -p "$work/service/metrics"
(
    set -f
    # shellcheck disable=SC2046
    set -- $unit_words
    cd "$work/service" &&
    exec env -i PATH="$work/fake" "$program" "$@" -devices "$work/service/ttyUSB*" \
        -log_file "$work/service/runlog.txt" -lock_file "$work/service/lock" \
        -metrics_file "$work/service/metrics/uart_watchdog.prom" -state_dir "$work/service/state" \
        > "$work/service/trace.txt" 2>&1
) &
service=$!
sleep 2.5
running=no
kill -0 "$service" 2>/dev/null && running=yes
# A hang-up (the unit's reload, logrotate's convention) opens the log anew; it is no stop.
kill -HUP "$service" 2>/dev/null
sleep 1.2
after_hup=stopped
kill -0 "$service" 2>/dev/null && after_hup=running
kill -TERM "$service" 2>/dev/null
i=0
while kill -0 "$service" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
kill -KILL "$service" 2>/dev/null
wait "$service"
rc=$?
check "the unit's command line with the shipped options runs ($running; $(head -c 300 \
    "$work/service/runlog.txt" 2>/dev/null | tr '\n' ' '))" test "$running" = yes
check "a SIGHUP leaves it running ($after_hup)" test "$after_hup" = running
check "it logs the hang-up" grep -q "hang-up signal: the run log is opened anew" \
    "$work/service/runlog.txt"
check "stopped by SIGTERM, it exits 0 (got $rc)" test "$rc" -eq 0
check "it logs the stop" grep -q "stopped by signal 15: 0 of 0 boards set to 1270 s\." \
    "$work/service/runlog.txt"
# The packaged defaults: the metrics written (node_exporter's folder, here one of the test's),
# and a restart budget of 3.
check "the shipped options write the metrics file" \
    grep -q '^uart_watchdog_boards_linked 0$' "$work/service/metrics/uart_watchdog.prom"
check "the shipped settings: max_restarts 3, metrics_file in node_exporter's folder: $shipped" \
    test "$shipped" = "timeout = 180;process_scan = 0;restart_days = 0;restart_now = 0;check_timeout = 60;max_restarts = 3;metrics_file = /var/lib/prometheus/node-exporter/uart_watchdog.prom;"
check "the unit may write node_exporter's folder when it exists" \
    grep -q '^ReadWritePaths=.* -/var/lib/prometheus/node-exporter\( \|$\)' "$unit"
# -quiet: the empty scan of every second is not in the trace (without it, once a second).
check "the unit's trace is quiet: $(grep -c . "$work/service/trace.txt") lines" \
    test "$(grep -c "there is not uart device" "$work/service/trace.txt")" -eq 0

page="$root/usr/share/man/man8/uart_watchdog.8.gz"
if command -v man >/dev/null 2>&1; then
    # --nh: no word is hyphenated across lines, so each can be looked for whole.
    MANWIDTH=80 LC_ALL=C.UTF-8 man --nh --warnings=all -l "$page" \
        > "$work/man.txt" 2> "$work/man-warnings.txt"
    rc=$?
    check "man -l renders the page (exit $rc) without warnings: $(cat "$work/man-warnings.txt")" \
        test "$rc" -eq 0 -a ! -s "$work/man-warnings.txt"
    absent=""
    for word in -timeout -process_scan -restart_days -restart_now -check_timeout -devices \
                -log_file -lock_file -quiet -disable "EXIT STATUS" FILES SIGNALS SIGTERM 0x7F \
                monitor_process.sh /var/log/runlog.txt /run/uart_watchdog.lock 1270 255 \
                CLOCK_BOOTTIME daylight "systemctl stop uart_watchdog && uart_watchdog -disable" \
                "stopped by signal" "process check ran out of time" UDEV /dev/uart-watchdog0 \
                ID_MM_DEVICE_IGNORE latency_timer brltty "udevadm info" 60-uart-watchdog.rules \
                OOMScoreAdjust ReadWritePaths DeviceAllow "-max_restarts 3"; do
        grep -q -e "$word" "$work/man.txt" || absent="$absent [$word]"
    done
    check "the page covers every option and file (absent:$absent)" test -z "$absent"
    # Each option has an entry of its own under OPTIONS (a tag at the start of a line).
    sed -n '/^OPTIONS$/,/^[A-Z]/p' "$work/man.txt" > "$work/man-options.txt"
    absent=""
    for option in -timeout -process_scan -restart_days -restart_now -check_timeout -devices \
                  -log_file -lock_file -quiet -disable -metrics_file -max_restarts -state_dir \
                  -check_gpus -pci_devices -status; do
        grep -q -e "^       $option\( \|$\)" "$work/man-options.txt" || absent="$absent $option"
    done
    check "every option has its entry under OPTIONS (absent:$absent)" test -z "$absent"
    check "whatis entry" sh -c 'lexgrog "$1" | grep -q "\"uart_watchdog - "' - "$page"
else
    skip "man -l (no man-db)"
fi

if command -v systemd-analyze >/dev/null 2>&1; then
    # A copy whose program path points into the root; the man page is looked up there too.
    mkdir -p "$work/unit"
    sed "s#^ExecStart=/#ExecStart=$root/#" "$unit" > "$work/unit/uart_watchdog.service"
    MANPATH="$root/usr/share/man" systemd-analyze verify "$work/unit/uart_watchdog.service" \
        > "$work/verify.txt" 2>&1
    rc=$?
    check "systemd-analyze verify (exit $rc): $(cat "$work/verify.txt")" \
        test "$rc" -eq 0 -a ! -s "$work/verify.txt"
else
    skip "systemd-analyze verify (no systemd)"
fi

# The sandbox, rated by systemd itself on the packaged unit in the installed root: 7.0 or lower.
if command -v systemd-analyze >/dev/null 2>&1 &&
   systemd-analyze security --help 2>/dev/null | grep -q -e '--offline'; then
    systemd-analyze security --offline=true --root="$root" --no-pager uart_watchdog.service \
        > "$work/security.txt" 2>&1
    score="$(sed -n 's/.*Overall exposure level for uart_watchdog.service: \([0-9.]*\).*/\1/p' \
        "$work/security.txt")"
    echo "systemd-analyze security: ${score:-?} ($(grep -c '^✗' "$work/security.txt") settings open)"
    check "systemd-analyze security rates the unit 7.0 or lower (got ${score:-nothing}: $(tail -n 3 \
        "$work/security.txt"))" awk -v s="${score:-99}" 'BEGIN { exit !(s + 0 <= 7.0) }'
else
    skip "systemd-analyze security --offline (systemd older than 250)"
fi
# What the sandbox must leave: the serial adapters, the machine's restart and the log.
check "the unit allows the USB serial devices" sh -c \
    'grep -q "^DeviceAllow=char-ttyUSB rw$" "$1" && grep -q "^DeviceAllow=char-ttyACM rw$" "$1"' - "$unit"
check "the unit keeps local sockets (shutdown asks systemd) and /run, /var/log writable" sh -c \
    'grep "^RestrictAddressFamilies=" "$1" | grep -q AF_UNIX &&
     grep -q "^ReadWritePaths=/var/log /run " "$1" && grep -q "^StateDirectory=uart_watchdog$" "$1"' - "$unit"
check "the unit is never the first the kernel kills" grep -q '^OOMScoreAdjust=-1000$' "$unit"
check "the unit keeps the process list whole (no ProtectProc=, ProcSubset=, PrivatePIDs=)" \
    test -z "$(grep -E '^(ProtectProc|ProcSubset|PrivatePIDs|PrivateUsers)=' "$unit")"

# The shipped process check under the sandbox's settings, as far as they can be played here:
# the file system read-only but for ReadWritePaths, a private /tmp, home read-only, no new
# privileges and the unit's capability bounding set. It still sees a process of another user
# and one that is not there.
if [ "$namespace" = yes ] && command -v setpriv >/dev/null 2>&1 && command -v pgrep >/dev/null 2>&1; then
    drop="$(sed -n 's/^CapabilityBoundingSet=~//p' "$unit" | tr 'A-Z' 'a-z' |
        sed 's/cap_/-/g; s/ /,/g')"
    rw="$(sed -n 's/^ReadWritePaths=//p' "$unit")"
    mkdir -p "$work/target" && chmod 755 "$work" "$work/target"
    cp "$(command -v sleep)" "$work/target/uwtarget"
    setpriv --reuid=65534 --regid=65534 --clear-groups "$work/target/uwtarget" 60 &
    target=$!
    sleep 0.3
    verdicts="$(unshare -m sh -s "$root/etc/uart_watchdog" "$drop" "$rw" <<'SANDBOX' 2>&1
dir="$1" drop="$2" rw="$3"
mount --make-rprivate /
for p in $rw; do
    p="${p#-}"
    [ -d "$p" ] && mount --bind "$p" "$p"
done
mount -o remount,bind,ro / || echo "cannot make / read-only"
# Into the script's folder before /tmp, where this test's files are, goes private.
cd "$dir" || exit 1
mount -t tmpfs tmpfs /tmp
[ -d /home ] && mount --bind /home /home && mount -o remount,bind,ro /home
touch /usr/uw-sandbox-probe 2>/dev/null && { rm -f /usr/uw-sandbox-probe; echo "/usr writable"; }
for name in uwtarget uwabsent; do
    env -i PATH=/usr/bin:/bin WATCHED_PROCESS="$name" \
        setpriv --no-new-privs ${drop:+--bounding-set="$drop"} sh monitor_process.sh
done
SANDBOX
)"
    kill "$target" 2>/dev/null
    wait "$target" 2>/dev/null
    check "the sample process check under the sandbox's settings: $(echo "$verdicts" | tr '\n' ' ')" \
        test "$verdicts" = "is_run=true
is_run=false"
else
    skip "the process check under the sandbox (no mount namespace, setpriv or pgrep)"
fi

if command -v logrotate >/dev/null 2>&1; then
    # The shipped rules on a log of our own: the file is moved aside and not created again.
    mkdir -p "$work/log"
    echo "entry" > "$work/log/runlog.txt"
    sed "s#/var/log/runlog.txt#$work/log/runlog.txt#" "$root/etc/logrotate.d/uart_watchdog" \
        > "$work/logrotate.conf"
    logrotate -f -s "$work/logrotate.state" "$work/logrotate.conf" > "$work/logrotate.txt" 2>&1
    rotated="$(ls "$work/log" | tr '\n' ' ')$(cat "$work/logrotate.txt")"
    check "logrotate moves the log aside: $rotated" \
        test "$(cat "$work/log/runlog.txt.1" 2>/dev/null)" = entry -a ! -e "$work/log/runlog.txt"
else
    skip "logrotate (not installed)"
fi

# ---- an upgrade (the same package again) keeps the operator's settings ----
echo '# the operator was here' >> "$root/etc/default/uart_watchdog"
check "dpkg -i over the installed package" pkg -i "$deb"
check "the operator's /etc/default/uart_watchdog kept" \
    grep -q '^# the operator was here' "$root/etc/default/uart_watchdog"

# ---- an upgrade from the old layout: UART_WATCHDOG_OPTS moved once into the settings file ----
echo 'UART_WATCHDOG_OPTS="-timeout 600 -process_scan 0 -devices /dev/ttyACM*"' \
    >> "$root/etc/default/uart_watchdog"
check "dpkg -i over the old layout" pkg -i "$deb"
moved="$(grep -v '^#' "$conf" | grep .)"
check "the old options, moved, are the settings (the rest at the daemon's defaults): $moved" \
    test "$moved" = "timeout = 600
process_scan = 0
restart_days = 1
restart_now = 0
check_timeout = 60
max_restarts = 0
devices = /dev/ttyACM*"
check "the settings file keeps its comments" grep -q '^# For fleets' "$conf"
check "the old file says it is no longer read" \
    grep -q '^# UART_WATCHDOG_OPTS moved to /etc/uart_watchdog/uart_watchdog.conf' \
    "$root/etc/default/uart_watchdog"
check "the daemon reads the moved settings" \
    test "$("$program" -config "$conf" -print_config)" = "$moved"
cp "$conf" "$work/moved.conf"
check "dpkg -i once more" pkg -i "$deb"
check "moved once: the settings file unchanged" cmp -s "$conf" "$work/moved.conf"

# ---- removal keeps the conffiles, purge drops them and the enable links, and keeps the log ----
# What a running daemon left: its metrics (where its settings put them) and its record.
echo 'metrics_file = /var/lib/prometheus/node-exporter/uart_watchdog.prom' >> "$conf"
mkdir -p "$root/var/lib/prometheus/node-exporter" "$root/var/lib/uart_watchdog"
echo 'uart_watchdog_boards_linked 0' > "$root/var/lib/prometheus/node-exporter/uart_watchdog.prom"
echo '1800000000 process_check' > "$root/var/lib/uart_watchdog/restarts"
check "dpkg -r" pkg -r uart-watchdog
check "dpkg -r removes the metrics file (no host without the daemon alerts)" \
    test ! -e "$root/var/lib/prometheus/node-exporter/uart_watchdog.prom"
check "dpkg -r keeps the restart record" test -f "$root/var/lib/uart_watchdog/restarts"
check "removed: $(status)" test "$(status)" = "deinstall ok config-files"
left=""
for f in usr/sbin/uart_watchdog usr/lib/systemd/system/uart_watchdog.service \
         usr/share/man/man8/uart_watchdog.8.gz usr/share/doc/uart-watchdog/README.operator; do
    [ ! -e "$root/$f" ] || left="$left $f"
done
check "dpkg -r removes the program, unit, page, doc (left:$left)" test -z "$left"
check "dpkg -r keeps the conffiles" test -f "$root/etc/default/uart_watchdog" \
    -a -f "$root/etc/logrotate.d/uart_watchdog" -a -f "$root/etc/uart_watchdog/monitor_process.sh" \
    -a -f "$conf"

wants="$root/etc/systemd/system/multi-user.target.wants"
dsh="$root/var/lib/systemd/deb-systemd-helper-enabled"
mkdir -p "$wants" "$dsh/multi-user.target.wants" "$root/var/log"
ln -s /usr/lib/systemd/system/uart_watchdog.service "$wants/uart_watchdog.service"
echo /etc/systemd/system/multi-user.target.wants/uart_watchdog.service \
    > "$dsh/uart_watchdog.service.dsh-also"
: > "$dsh/multi-user.target.wants/uart_watchdog.service"
echo "[ a reset ]" > "$root/var/log/runlog.txt"
check "dpkg -P" pkg -P uart-watchdog
check "purged: '$(status)'" test -z "$(status | grep -v not-installed)"
left="$(cd "$root" && ls -d etc/default/uart_watchdog etc/logrotate.d/uart_watchdog \
    etc/uart_watchdog \
    "${wants#"$root"/}/uart_watchdog.service" "${dsh#"$root"/}/uart_watchdog.service.dsh-also" \
    "${dsh#"$root"/}/multi-user.target.wants/uart_watchdog.service" 2>/dev/null | tr '\n' ' ')"
check "dpkg -P removes conffiles and enable links (left: $left)" test -z "$left"
check "dpkg -P removes the state folder" test ! -e "$root/var/lib/uart_watchdog"
check "dpkg -P keeps /var/log/runlog.txt" test -f "$root/var/log/runlog.txt"
check "no script of upgrade, remove or purge called systemd" no_systemd_calls

# ---- the scripts on a machine where systemd runs (namespace only): enable, never start ----
host_unit=""
for d in /etc/systemd/system /lib/systemd/system /usr/lib/systemd/system; do
    [ -e "$d/uart_watchdog.service" ] && host_unit="$d/uart_watchdog.service"
done
if [ "$namespace" != yes ]; then
    skip "scripts with systemd running (no mount namespace)"
elif [ -n "$host_unit" ]; then
    skip "scripts with systemd running ($host_unit is installed on this machine)"
elif [ "$(PATH="$work/fake:/usr/bin:/bin" command -v systemctl)" != "$work/fake/systemctl" ]; then
    fail "the fake systemctl is not first on PATH"
else
    # /etc/default of this namespace only, for the opt-in.
    mount -t tmpfs tmpfs /etc/default || exit 1
    script() {  # script NAME ARGS...: the calls it made, one a line
        : > "$calls"
        name="$1"
        shift
        env -u DPKG_ROOT PATH="$work/fake:/usr/bin:/bin" sh "$ctl/$name" "$@" > /dev/null 2>&1 ||
            echo "exit status $?"
        cat "$calls"
    }
    enable="systemctl --system daemon-reload
deb-systemd-helper unmask uart_watchdog.service
deb-systemd-helper --quiet was-enabled uart_watchdog.service
deb-systemd-helper enable uart_watchdog.service"
    got="$(script postinst configure)"
    check "postinst configure enables, does not start:
$got" test "$got" = "$enable"
    got="$(script postinst configure 2.0.0)"
    check "postinst on upgrade restarts only a running daemon:
$got" test "$got" = "$enable
deb-systemd-invoke try-restart uart_watchdog.service"
    echo 'START_ON_INSTALL="yes"' > /etc/default/uart_watchdog
    got="$(script postinst configure)"
    check "postinst starts with START_ON_INSTALL=yes:
$got" test "$got" = "$enable
deb-systemd-invoke restart uart_watchdog.service"
    # A /usr/sbin of this namespace only, where uart_watchdog just writes down its words: the
    # one that prerm runs after the stop to switch the boards off.
    mount -t tmpfs tmpfs /usr/sbin || exit 1
    printf '#!/bin/sh\necho "uart_watchdog $*" >> "%s"\n' "$calls" > /usr/sbin/uart_watchdog
    chmod +x /usr/sbin/uart_watchdog
    stop="deb-systemd-invoke stop uart_watchdog.service"
    got="$(script prerm remove)"
    check "prerm remove stops the daemon, then disables the boards:
$got" test "$got" = "$stop
uart_watchdog -disable"
    # -disable looks where the service does: the daemon reads the service's settings file.
    # This namespace's own /etc from here on (the scripts need nothing else of it).
    mount -t tmpfs tmpfs /etc || exit 1
    mkdir /etc/uart_watchdog && echo "devices = $work/tty*" > /etc/uart_watchdog/uart_watchdog.conf
    got="$(script prerm remove)"
    check "prerm remove gives -disable the service's settings file:
$got" test "$got" = "$stop
uart_watchdog -config /etc/uart_watchdog/uart_watchdog.conf -disable
uart_watchdog -config /etc/uart_watchdog/uart_watchdog.conf -print_config"
    rm /usr/sbin/uart_watchdog
    got="$(script prerm remove)"
    check "prerm remove without the program only stops the daemon:
$got" test "$got" = "$stop"
    got="$(script prerm upgrade 2.0.2)"
    check "prerm upgrade leaves the daemon running: $got" test -z "$got"
fi

finish
