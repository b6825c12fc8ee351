#!/usr/bin/env bash
# Installs the build into a fresh prefix as `cmake --install` does for a user,
# validates the desktop entry and the AppStream metadata with the desktop's
# own validators, checks the icon theme's files, and starts the installed
# program the way the desktop entry says, as a user would from the menu.
#   install_test.sh BUILD_DIR APP_ID VERSION X11_CLOSE_WINDOW SCREENSHOT_DIR
# (run inside with-xvfb.sh)
set -uo pipefail
build="$1" app_id="$2" version="$3" close_window="$4" shots="$5"
mkdir -p "$shots"
source "$(dirname "$0")/../shell/program-window.sh"

prefix="$LUMEK_TEST_WORK/prefix"
cmake --install "$build" --prefix "$prefix" >"$LUMEK_TEST_WORK/install.log" 2>&1
check "cmake --install into a fresh prefix" $? "$(cat "$LUMEK_TEST_WORK/install.log")"

entry="$prefix/share/applications/$app_id.desktop"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
out="$(desktop-file-validate "$entry" 2>&1)"
[ $? = 0 ] && [ -z "$out" ]; check "desktop-file-validate $app_id.desktop" $? "$out"
out="$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1)"
check "appstreamcli validate $app_id.metainfo.xml" $? "$out"

# key NAME: the value of a key of the entry's [Desktop Entry] group.
key() { awk -F= -v k="$1" '/^\[/ {g = $0} g == "[Desktop Entry]" && $1 == k {sub(/^[^=]*=/, ""); print}' "$entry"; }
[ "$(key Categories)" = "AudioVideo;Audio;" ]; check "categories AudioVideo;Audio;" $? "$(key Categories)"
[ -z "$(key MimeType)" ]; check "no MimeType: the program opens no files it is given" $? "$(key MimeType)"
exec_line="$(key Exec)"
[[ "$exec_line" != *%* ]]; check "Exec passes no file or address" $? "$exec_line"
[ -x "$prefix/bin/$exec_line" ]; check "Exec names the installed program in bin/" $? "$exec_line"
[ "$(key Icon)" = "$app_id" ]; check "the icon is named by the application identifier" $? "$(key Icon)"
[ "$(key StartupWMClass)" = "$app_id" ]; check "StartupWMClass is the application identifier" $? "$(key StartupWMClass)"

release="$(grep -o '<release version="[^"]*"' "$metainfo" | sed 's/.*="//; s/"$//')"
[ "$release" = "$version" ]; check "the metadata's release is the build's version $version" $? "$release"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo"
check "the metadata launches the desktop entry" $? "$(grep launchable "$metainfo")"

for size in 16 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  got="$(identify -format '%wx%h %[channels]' "$icon" 2>&1)"
  [[ "$got" == "${size}x${size} srgba"* ]]; check "icon ${size}x${size}" $? "$got"
done
svg="$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"
head -c 200 "$svg" 2>/dev/null | grep -q '<svg'; check "scalable icon" $? "$svg is no SVG drawing"
# man finds the manual page by the program's name under the prefix.
page="$(man -M "$prefix/share/man" -w 1 lumek-fingerprint 2>&1)"
[ "$page" = "$prefix/share/man/man1/lumek-fingerprint.1.gz" ]; check "man finds lumek-fingerprint(1)" $? "$page"
name_line="$(MANWIDTH=200 man -l "$page" 2>&1 | sed -n '/^NAME/{n;p;q}' | sed 's/^ *//')"
[[ "$name_line" == "lumek-fingerprint - "* ]]; check "the manual page names the program" $? "$name_line"
for doc in copyright changelog.gz; do
  [ -s "$prefix/share/doc/"*/$doc ]; check "the package's $doc beside the program" $? "missing"
done
for licence in Archivo-OFL.txt JetBrainsMono-OFL.txt; do
  grep -q "SIL OPEN FONT LICENSE" "$prefix/share/doc/"*/fonts/$licence 2>/dev/null
  check "the fonts' licence $licence beside the program" $? "missing"
done

# Started as the desktop starts it: the Exec line, found on the PATH.
PATH="$prefix/bin:$PATH" start_program "$exec_line"
sleep 0.5
[ "$(readlink "/proc/$pid/exe")" = "$prefix/bin/$exec_line" ]; check "the installed program runs" $? "$(readlink "/proc/$pid/exe")"
find_window
wait_until_drawn "$shots/installed.png"; check "its window shows the page" $? "nothing light in the window after 150 s"
class="$(xprop -id "$window" WM_CLASS)"
[ "$class" = "WM_CLASS(STRING) = \"$app_id\", \"$app_id\"" ]; check "the window's class is the desktop entry's" $? "$class"
close_and_wait "$close_window"
[ "$rc" = 0 ]; check "exit code 0 after closing the window" $? "$rc"
finish
