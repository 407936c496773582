#!/bin/sh
# Makes sure what the build (and, with "check", the tests) need is installed.
# On Debian, as root, missing packages are installed with apt-get; otherwise
# the command that would install them is printed.
set -e
want="cmake g++ make python3"
[ "$1" = check ] && want="$want libgtest-dev busybox-static socat inetutils-telnetd strace libnss-wrapper expect"

missing=""
for pkg in $want; do
    case $pkg in
    libgtest-dev) [ -f /usr/include/gtest/gtest.h ] && continue ;;
    busybox-static) { [ -x /bin/busybox ] && /bin/busybox telnetd --help >/dev/null 2>&1; } && continue ;;
    inetutils-telnetd) [ -x /usr/sbin/telnetd ] && continue ;;
    libnss-wrapper) for lib in /usr/lib/*/libnss_wrapper.so /usr/lib*/libnss_wrapper.so; do
                        [ -f "$lib" ] && continue 2
                    done ;;
    *) command -v "$pkg" >/dev/null 2>&1 && continue ;;
    esac
    missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq $missing >/dev/null
else
    echo "missing:$missing"
    echo "install them with: sudo apt-get install$missing"
    # The end-to-end peers are optional outside CI: their tests skip.
    case "$missing" in
    *cmake*|*g++*|*make*|*python3*|*libgtest-dev*) exit 1 ;;
    esac
fi
