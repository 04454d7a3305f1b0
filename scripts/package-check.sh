#!/usr/bin/env bash
# Builds the Debian package from a build folder (default build/ or $QUORVANE_BUILD_DIR), checks
# its desktop entry, its AppStream metadata and the package itself with lintian, then installs
# it, runs the installed programs and removes it again. Any failing step fails the script.
# As root the package is installed with apt-get, so that its dependencies are resolved as on a
# user's machine; otherwise it is unpacked into a scratch folder and run from there.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-${QUORVANE_BUILD_DIR:-build}}"
export DEBIAN_FRONTEND=noninteractive
exec </dev/null

step() { printf '\n== %s\n' "$*"; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
[ -n "$version" ] || { echo "package-check: $build_dir is not a configured build" >&2; exit 1; }
arch=$(dpkg --print-architecture)
deb="$build_dir/quorvane_${version}_${arch}.deb"

step "Building $deb"
rm -f "$build_dir"/quorvane_*.deb
cmake --build "$build_dir" --target package -j3 >/dev/null
[ -f "$deb" ] || { echo "package-check: CPack did not write $deb" >&2; exit 1; }
ls -l "$deb"
dpkg-deb --field "$deb" Package Version Architecture Installed-Size Depends
# The Qt plugins that no library link reveals, and the linked ones whose plugins are needed too.
depends=$(dpkg-deb --field "$deb" Depends)
for p in libqt6svg6 qt6-qpa-plugins libqt6serialport6 libqt6sql6-sqlite libqt6sql6-psql; do
    [[ ", $depends," == *", $p"[\ ,]* ]] ||
        { echo "package-check: the package does not depend on $p" >&2; exit 1; }
done

scratch=$(mktemp -d)
installed=""
cleanup() {
    if [ -n "$installed" ]; then
        apt-get purge -y -qq quorvane >/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$scratch/root"

step "Contents"
expected=(
    usr/bin/quorvane usr/bin/quorvane-cli usr/bin/quorvane-sim
    usr/lib/quorvane/modules/quorvane-cli-drawing.so
    usr/share/applications/quorvane.desktop usr/share/metainfo/quorvane.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/quorvane.svg
    usr/share/icons/hicolor/48x48/apps/quorvane.png
    usr/share/icons/hicolor/256x256/apps/quorvane.png
    usr/share/man/man1/quorvane.1.gz usr/share/man/man1/quorvane-cli.1.gz
    usr/share/man/man1/quorvane-sim.1.gz
    usr/share/doc/quorvane/copyright usr/share/doc/quorvane/changelog.gz
)
for f in "${expected[@]}"; do
    [ -f "$scratch/root/$f" ] || { echo "package-check: the package lacks /$f" >&2; exit 1; }
done
dpkg-deb --contents "$deb" | awk '{print $1, $6}'
# quorvane-cli starts without Qt Gui: only its drawing module links it (docs/architecture.md).
if readelf -d "$scratch/root/usr/bin/quorvane-cli" | grep -E 'NEEDED.*lib(Qt6(Gui|Svg|DBus)|X11|EGL)'; then
    echo "package-check: quorvane-cli links Qt Gui; only its drawing module may" >&2
    exit 1
fi
readelf -d "$scratch/root/usr/lib/quorvane/modules/quorvane-cli-drawing.so" | grep -q 'NEEDED.*libQt6Gui' ||
    { echo "package-check: the drawing module does not link Qt Gui" >&2; exit 1; }
echo "quorvane-cli links no Qt Gui; its drawing module does"

step "desktop-file-validate"
desktop-file-validate "$scratch/root/usr/share/applications/quorvane.desktop"
echo "no findings"

step "appstreamcli validate"
# One warning is accepted (README, "Install"): the component id is the desktop entry's name,
# quorvane, not a reverse domain name. Any other warning or error fails.
accepted='cid-desktopapp-is-not-rdns'
validation=$(appstreamcli validate --no-net --explain \
    "$scratch/root/usr/share/metainfo/quorvane.metainfo.xml" 2>&1) || true
echo "$validation"
unaccepted=$(printf '%s\n' "$validation" | awk '/^[EW]: / { print $3 }' |
    grep -vx "$accepted" || true)
[ -z "$unaccepted" ] || { echo "package-check: AppStream: $unaccepted" >&2; exit 1; }
printf '%s\n' "$validation" | grep -Eq '^(✔|✘) Validation' ||
    { echo "package-check: appstreamcli gave no verdict" >&2; exit 1; }

step "lintian"
# Errors and warnings fail; the info tags are shown, and the README's "Install" says why the
# ones that remain stay.
lintian --fail-on error,warning --display-info --show-overrides "$deb"
echo "lintian passed"

if [ "$(id -u)" -eq 0 ]; then
    step "Installing with apt-get"
    # A path with a slash, so that apt-get takes it for a file and not a package's name.
    apt-get install -y -q --no-install-recommends "$(realpath "$deb")" | tail -n 3
    installed=yes
    bin=/usr/bin
else
    step "Not root: running the programs from the unpacked package"
    bin="$scratch/root/usr/bin"
fi

step "Running the installed programs"
cli_version=$("$bin/quorvane-cli" --version)
echo "$cli_version"
[ "$cli_version" = "quorvane-cli $version" ] ||
    { echo "package-check: expected 'quorvane-cli $version'" >&2; exit 1; }
app_version=$("$bin/quorvane" --version)
echo "$app_version"
[ "$app_version" = "Quorvane $version" ] ||
    { echo "package-check: expected 'Quorvane $version'" >&2; exit 1; }
# The drawing module is found from the installed program's folder: a plot is drawn.
printf '0 100\n1 200\n2 300\n' >"$scratch/curve.dat"
"$bin/quorvane-cli" plot "$scratch/curve.dat" --out "$scratch/curve.png"
[ "$(head -c 8 "$scratch/curve.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
    { echo "package-check: quorvane-cli plot wrote no PNG" >&2; exit 1; }
echo "quorvane-cli plot: a PNG, drawn by the installed drawing module"
sim_help=$("$bin/quorvane-sim" --help)
[ "${sim_help%%$'\n'*}" = "Usage: quorvane-sim [OPTIONS]" ] ||
    { echo "package-check: quorvane-sim --help did not show its usage" >&2; exit 1; }
echo "quorvane-sim --help: usage shown"
# Each page must carry its program's --help whole: every word, in order (a heading in
# capitals, the usage line's "Usage:" and the program's folder left out), rendered by groff
# with no hyphenation.
for program in quorvane quorvane-cli quorvane-sim; do
    page="$scratch/root/usr/share/man/man1/$program.1.gz"
    zcat "$page" | groff -man -Tascii -P -cbou -rLL=1000n -rHY=0 -ww -z 2>&1 |
        { ! grep .; } || { echo "package-check: groff reports on $program.1" >&2; exit 1; }
    "$bin/$program" --help |
        perl -e '
            open(my $man, "-|", "sh", "-c",
                 "zcat \"\$0\" | groff -man -Tascii -P -cbou -rLL=1000n -rHY=0", $ARGV[0])
                or die;
            my @page = split " ", join("", <$man>);
            my @help;
            while (my $line = <STDIN>) {
                $line =~ s{^Usage: (?:\S*/)?}{};
                $line = uc($1) if $line =~ /^(\S.*):$/;
                push @help, split(" ", $line);
            }
            my $at = 0;
            for my $word (@help) {
                $at++ while $at < @page && $page[$at] ne $word;
                die "the page lacks \"$word\" of --help, or has it out of order\n" if $at == @page;
                $at++;
            }' "$page" || { echo "package-check: the manual page of $program" >&2; exit 1; }
done
echo "manual pages: every word of each program's --help, in order"
if [ -n "$installed" ]; then
    step "Removing"
    apt-get purge -y -q quorvane | tail -n 1
    installed=""
    [ ! -e /usr/bin/quorvane-cli ] ||
        { echo "package-check: quorvane-cli is still there" >&2; exit 1; }
fi
step "Package check passed"
