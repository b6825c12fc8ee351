#!/usr/bin/env bash
# CPack makes the Debian package from the build: named for the package name,
# holding the installed files under /usr, and depending on the runtime
# packages the program needs on a machine without the build's packages.
#   deb_test.sh CPACK BUILD_DIR PACKAGE_NAME VERSION APP_ID
set -uo pipefail
cpack="$1" build="$2" name="$3" version="$4" app_id="$5"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
check() { if [ "$2" = 0 ]; then echo "ok   $1"; else echo "FAIL $1: $3"; failures=$((failures + 1)); fi; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1
check "cpack makes a package" $? "$(tail -20 "$work/cpack.log")"
deb="$work/${name}_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ]; check "named $(basename "$deb")" $? "$(ls "$work")"
[ -f "$deb" ] || exit 1

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$name" ]; check "Package: $name" $? "$(field Package)"
[ "$(field Version)" = "$version" ]; check "Version: $version" $? "$(field Version)"
depends="$(field Depends)"
# Each runtime need, as the package names it (libraries by their soname packages).
for need in 'libwebkit2gtk-4\.1-0' 'libgtk-3-0' 'libflac12' 'libssl3' 'libfftw3-double3' 'libbrotli1' \
            'gstreamer1\.0-plugins-base' 'gstreamer1\.0-plugins-good' 'gstreamer1\.0-libav' 'ca-certificates'; do
  grep -Eq "(^|, )$need( |,|$)" <<<"$depends"; check "depends on ${need//\\/}" $? "$depends"
done
! grep -Eq -- '-dev( |,|$)' <<<"$depends"; check "no build package among the dependencies" $? "$depends"

contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for file in ./usr/bin/lumek-fingerprint ./usr/share/applications/$app_id.desktop \
            ./usr/share/metainfo/$app_id.metainfo.xml ./usr/share/icons/hicolor/256x256/apps/$app_id.png \
            ./usr/share/icons/hicolor/scalable/apps/$app_id.svg; do
  grep -qxF "$file" <<<"$contents"; check "holds $file" $? "not in the package"
done
# Nothing of the build's own tools or test programs goes along.
others="$(grep -E '^\./usr/bin/.' <<<"$contents" | grep -vxF ./usr/bin/lumek-fingerprint)"
[ -z "$others" ]; check "the program is the only thing in bin/" $? "$others"
dpkg-deb -x "$deb" "$work/root"
! file "$work/root/usr/bin/lumek-fingerprint" | grep -q "not stripped"; check "the program is stripped" $? "$(file "$work/root/usr/bin/lumek-fingerprint")"

[ "$failures" = 0 ]
