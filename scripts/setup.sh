#!/bin/sh
# Installs the Debian/Ubuntu packages the build and the tests need, when missing.
set -e
need=""
for p in g++ cmake ninja-build clang clang-format libclang-rt-14-dev googletest libgtest-dev zlib1g-dev libdeflate-dev libisal-dev nlohmann-json3-dev libpugixml-dev libzip-dev zip \
         qt6-base-dev fonts-liberation dpkg-dev desktop-file-utils shared-mime-info \
         xdg-utils libfile-mimeinfo-perl libglib2.0-bin lintian; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need="$need $p"
done
[ -z "$need" ] && exit 0
echo "installing:$need"
if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $need >/dev/null
