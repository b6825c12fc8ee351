#!/usr/bin/env bash
# CPack makes the Debian package from the build: named for the package name,
# holding the installed files under /usr with the manual page, changelog and
# copyright file Debian asks for, depending on the runtime packages the
# program needs on a machine without the build's packages, and (where lintian
# is installed) with no error or warning from lintian.
#   deb_test.sh CPACK BUILD_DIR PACKAGE_NAME VERSION APP_ID MAINTAINER
set -uo pipefail
cpack="$1" build="$2" name="$3" version="$4" app_id="$5" maintainer="$6"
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
[ "$(field Maintainer)" = "$maintainer" ]; check "Maintainer: $maintainer" $? "$(field Maintainer)"
synopsis="$(field Description | head -1)"
[ "${#synopsis}" -le 80 ] && [[ "$synopsis" != *. ]]
check "a summary of at most 80 characters without a full stop" $? "${#synopsis}: $synopsis"
depends="$(field Depends)"
# Each runtime need, as the package names it (libraries by their soname packages).
for need in 'libwebkit2gtk-4\.1-0' 'libgtk-3-0' 'libflac12' 'libssl3' 'libfftw3-double3' 'libbrotli1' \
            'gstreamer1\.0-plugins-base' 'gstreamer1\.0-plugins-good' 'gstreamer1\.0-libav' 'ca-certificates'; do
  grep -Eq "(^|, )$need( |,|$)" <<<"$depends"; check "depends on ${need//\\/}" $? "$depends"
done
! grep -Eq -- '-dev( |,|$)' <<<"$depends"; check "no build package among the dependencies" $? "$depends"

contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
doc=./usr/share/doc/$name
for file in ./usr/bin/lumek-fingerprint ./usr/share/applications/$app_id.desktop \
            ./usr/share/metainfo/$app_id.metainfo.xml ./usr/share/icons/hicolor/256x256/apps/$app_id.png \
            ./usr/share/icons/hicolor/scalable/apps/$app_id.svg ./usr/share/man/man1/lumek-fingerprint.1.gz \
            $doc/copyright $doc/changelog.gz; do
  grep -qxF "$file" <<<"$contents"; check "holds $file" $? "not in the package"
done
# Nothing of the build's own tools or test programs goes along.
others="$(grep -E '^\./usr/bin/.' <<<"$contents" | grep -vxF ./usr/bin/lumek-fingerprint)"
[ -z "$others" ]; check "the program is the only thing in bin/" $? "$others"
dpkg-deb -x "$deb" "$work/root"
! file "$work/root/usr/bin/lumek-fingerprint" | grep -q "not stripped"; check "the program is stripped" $? "$(file "$work/root/usr/bin/lumek-fingerprint")"
sections="$(readelf -S -W "$work/root/usr/bin/lumek-fingerprint" | grep -oE ' \.(comment|note) ')"
[ -z "$sections" ]; check "nor has the compiler's .comment or .note" $? "$sections"

# Debian's texts: compressed with gzip -9n (byte 8 of the header is 2 for the
# most compression, the name flag and the time stamp are empty), the
# changelog's newest entry of this version, the copyright file in the
# machine-readable form with the fonts' licence.
for gz in usr/share/man/man1/lumek-fingerprint.1.gz ${doc#./}/changelog.gz; do
  header="$(od -An -tu1 -N10 "$work/root/$gz" 2>&1 | tr -s ' ')"
  [ "$header" = " 31 139 8 0 0 0 0 0 2 3" ]; check "$gz is gzip -9n" $? "header$header"
done
newest="$(zcat "$work/root/${doc#./}/changelog.gz" | head -1)"
[[ "$newest" == "$name ($version) "* ]]; check "the changelog's newest entry is $version" $? "$newest"
copyright="$work/root/${doc#./}/copyright"
head -1 "$copyright" | grep -qxF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
check "the copyright file is machine-readable" $? "$(head -1 "$copyright")"
for needle in "Files: app/fonts/Archivo*" "Files: app/fonts/JetBrainsMono*" "License: OFL-1.1" \
              " SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007"; do
  grep -qxF "$needle" "$copyright"; check "the copyright file has \"$needle\"" $? "missing"
done
out="$(zcat "$work/root/usr/share/man/man1/lumek-fingerprint.1.gz" | groff -man -ww -z 2>&1)"
[ -z "$out" ]; check "the manual page gives groff no warning" $? "$out"

if command -v lintian >/dev/null; then
  lintian --pedantic --display-info "$deb" >"$work/lintian.log" 2>&1
  findings="$(grep -E '^[EW]: ' "$work/lintian.log")"
  [ -z "$findings" ]; check "lintian --pedantic: no error, no warning" $? "$(cat "$work/lintian.log")"
  grep -E '^[IP]: ' "$work/lintian.log"
else
  echo "skip lintian: not installed (scripts/package installs it)"
fi

[ "$failures" = 0 ]
