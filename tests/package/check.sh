#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh leaves in build/: its file
# list against tests/package/contents.txt, its control data, the desktop entry
# and AppStream file it ships, the icon sizes, the copyright file and the
# changelog, lintian; then unpacks it into a throwaway root and runs the
# desktop end-to-end test against the unpacked program. As root, or as a user
# with password-free sudo, on a machine where no other vesk package is
# installed, it also installs the package with apt and removes it again.
# Needs an X display and a D-Bus session (run under xvfb-run, dbus-run-session).
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() { echo "package check: $*" >&2; exit 1; }

version=$(sed -n 's/^project(vesk VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="build/vesk_${version}_amd64.deb"
[[ -f $deb ]] || fail "$deb is missing"

# Contents: exactly the expected files, nothing more.
diff -u tests/package/contents.txt \
  <(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./|/|' | sort) ||
  fail "the package's files differ from tests/package/contents.txt"

# Control data: the project's version, dependencies worked out from the linked
# libraries, no maintainer scripts of our own.
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libbrotli1 libicu72 libc6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
control=$(mktemp -d)
trap 'rm -rf "$control" "${root:-}"' EXIT
dpkg-deb -e "$deb" "$control"
[[ $(ls "$control" | sort | tr '\n' ' ') == "control md5sums " ]] ||
  fail "unexpected control files: $(ls "$control")"

root=$(mktemp -d)
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/dev.vesk.Workbench.desktop" ||
  fail "desktop entry does not validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/dev.vesk.Workbench.metainfo.xml" ||
  fail "AppStream file does not validate"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/dev.vesk.Workbench.metainfo.xml" ||
  fail "AppStream file lacks the release $version"
for png in "$root"/usr/share/icons/hicolor/*/apps/*.png; do
  folder=$(basename "$(dirname "$(dirname "$png")")")
  [[ $(identify -format '%wx%h' "$png") == "$folder" ]] || fail "$png is not $folder"
done

# Debian's documentation: the copyright file in the machine-readable form,
# the changelog's latest entry for this version; lintian finds no error.
head -1 "$root/usr/share/doc/vesk/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "the copyright file is not in the machine-readable form"
[[ $(zcat "$root/usr/share/doc/vesk/changelog.gz" | head -1) == "vesk ($version) "* ]] ||
  fail "the changelog's latest entry is not $version"
lintian --fail-on error "$deb" || fail "lintian reports errors"

echo "package: $deb, $(stat -c %s "$deb") bytes; Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KiB"

# The unpacked program starts from its installed path and shows its page.
VESK_BIN="$root/usr/bin/vesk" node --test --test-concurrency=1 --test-timeout=120000 tests/e2e/desktop.test.mjs

# A real install and removal, only where it cannot disturb anything.
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo -n)
if { ((${#as_root[@]} == 0)) || sudo -n true 2>/dev/null; } && ! dpkg-query -W vesk >/dev/null 2>&1; then
  "${as_root[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=300 "./$deb" >/dev/null
  [[ $(/usr/bin/vesk --version) == "Vesk $version" ]] || fail "installed vesk does not answer --version"
  grep -q 'dev.vesk.Workbench.desktop' /usr/share/applications/mimeinfo.cache ||
    fail "the desktop database was not refreshed on install"
  "${as_root[@]}" apt-get purge -y -qq -o DPkg::Lock::Timeout=300 vesk >/dev/null
  while read -r f; do [[ ! -e $f ]] || fail "$f left behind after removal"; done < tests/package/contents.txt
  [[ ! -e /usr/libexec/vesk ]] || fail "/usr/libexec/vesk left behind after removal"
  ! grep -q 'dev.vesk.Workbench.desktop' /usr/share/applications/mimeinfo.cache ||
    fail "the desktop database still names Vesk after removal"
  echo "package: installed with apt and removed cleanly"
fi
