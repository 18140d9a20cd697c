#!/usr/bin/env python3
"""Checks how the game installs and behaves as a desktop program.

usage: check_package.py install-tree BUILD_DIR   staged install: exact file list, validators
       check_package.py deb SOURCE_DIR           the packages that `tools/dev package` builds in
                                                 build-package/ (built again when older than the
                                                 tree): control fields, contents, validators, lintian
       check_package.py installed ROOT           the installed manual page, desktop entry and
                                                 metainfo under ROOT (/ for the installed package)
       check_package.py no-files GAME            ignores stray arguments, writes no file of its own
                                                 (on Xvfb: needs Xvfb, xdotool and ImageMagick's import)

KELMORA_ICON_SIZES, the icon's PNG sizes separated by commas, comes from the build (ctest sets it)."""
import glob
import os
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_support.outcome import fail, require_programs  # noqa: E402
from e2e_support.processes import output, run  # noqa: E402
from e2e_support.xvfb import PROGRAMS, XvfbGame  # noqa: E402

APP_ID = "org.kelmora.Kelmora"
DESKTOP_ENTRY = "usr/share/applications/%s.desktop" % APP_ID
METAINFO = "usr/share/metainfo/%s.metainfo.xml" % APP_ID
MAN_PAGE = "usr/share/man/man6/kelmora.6.gz"
SHARED_FILES = [
    DESKTOP_ENTRY,
    METAINFO,
    "usr/share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
    "usr/share/doc/kelmora/copyright",
    MAN_PAGE,
] + ["usr/share/icons/hicolor/%sx%s/apps/%s.png" % (s, s, APP_ID)
     for s in os.environ.get("KELMORA_ICON_SIZES", "").split(",") if s]
INSTALLED_FILES = sorted(SHARED_FILES + ["usr/bin/kelmora"])
# Debian's layout for a game, and its changelog.
PACKAGED_FILES = sorted(SHARED_FILES + ["usr/games/kelmora", "usr/share/doc/kelmora/changelog.Debian.gz"])

PACKAGE_BUILD_TIMEOUT = 900.0  # seconds for tools/dev package, on a loaded 2-core machine
LINTIAN_TIMEOUT = 600.0

# What lintian --pedantic --display-info says without overrides that the package accepts,
# each for the reason the README gives; any other tag fails.
LINTIAN_ACCEPTED = {
    # Not uploaded to Debian's archive: there is no ITP bug to close.
    "initial-upload-closes-no-bugs",
    # Kelmora is released only as its repository: no download page a watch file could read.
    "debian-watch-file-is-missing",
    # Kelmora has no homepage.
    "no-homepage-field",
    # Debian 13: appstreamcli fails the metainfo for its missing homepage alone (validate()
    # shows that it is alone).
    "appstream-metadata-validation-failed",
    # Debian 13: 4.6.2, the newest version Debian 12's lintian knows, is out of date there.
    "out-of-date-standards-version",
}
# What appstreamcli validate --pedantic says that the metainfo accepts, with the same
# reasons; any other finding fails, on AppStream 0.16 (Debian 12) and 1.0 (Debian 13) alike.
APPSTREAM_ACCEPTED = {
    # The application id keeps the desktop's capitalised form (org.kelmora.Kelmora).
    "cid-contains-uppercase-letter",
    # AppStream 0.16 predates <developer>, which 1.0 wants in place of <developer_name>.
    "unknown-tag developer",
    # Kelmora has no homepage.
    "url-homepage-missing",
}


def package_version(source):
    """The package's version, from debian/changelog's first entry."""
    return output(["dpkg-parsechangelog", "-l", os.path.join(source, "debian", "changelog"), "-S", "Version"]).strip()


def architecture():
    return output(["dpkg", "--print-architecture"]).strip()


def control_field(deb, name):
    return output(["dpkg-deb", "-f", deb, name]).strip()


def files_under(root):
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, names in os.walk(root) for f in names)


def validate_metainfo(path):
    result = run(["appstreamcli", "validate", "--pedantic", "--no-net", path])
    findings = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "P:")]
    # "P: org.kelmora.Kelmora:3: cid-contains-uppercase-letter org.kelmora.Kelmora": the tag,
    # and for unknown-tag the element it names.
    refused = [line for line in findings
               if line.split()[2] not in APPSTREAM_ACCEPTED and " ".join(line.split()[2:4]) not in APPSTREAM_ACCEPTED]
    if refused or (result.returncode != 0 and not findings):
        fail("appstreamcli validate --pedantic %s (%d):\n%s%s" % (path, result.returncode, result.stdout,
                                                                  result.stderr))
    return findings


def validate_man_page(path):
    """As lintian reads a manual page: every warning of man and groff counts."""
    env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
    result = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path], env=env)
    if result.returncode != 0 or result.stderr.strip():
        fail("man --warnings %s (%d): %s" % (path, result.returncode, result.stderr))


def validate(root):
    """The desktop entry, metainfo and manual page under root, by their validators."""
    output(["desktop-file-validate", os.path.join(root, DESKTOP_ENTRY)])
    validate_man_page(os.path.join(root, MAN_PAGE))
    return validate_metainfo(os.path.join(root, METAINFO))


def install_tree(build):
    stage = tempfile.mkdtemp(prefix="kelmora-stage-")
    try:
        output(["cmake", "--install", build, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=stage))
        found = files_under(stage)
        if found != INSTALLED_FILES:
            fail("installed files differ:\n  extra: %s\n  missing: %s"
                 % (sorted(set(found) - set(INSTALLED_FILES)), sorted(set(INSTALLED_FILES) - set(found))))
        validate(stage)
    finally:
        shutil.rmtree(stage)
    print("ok: %d installed files, desktop entry, metainfo and manual page valid" % len(INSTALLED_FILES))


def installed(root):
    """The installed package's files, as the autopkgtest checks them: man finds the page."""
    validate(root)
    if root == "/":
        output(["man", "-w", "6", "kelmora"])
    print("ok: the installed desktop entry, metainfo and manual page are valid")


def lintian_tags(changes):
    """lintian's every tag, pedantic and informational ones too, with no override applied."""
    if shutil.which("lintian") is None:
        fail("lintian is not installed")
    result = run(["lintian", "--pedantic", "--display-info", "--no-override", changes], timeout=LINTIAN_TIMEOUT)
    if result.returncode not in (0, 1, 2) or "E: lintian" in result.stdout:
        fail("lintian failed (%d): %s%s" % (result.returncode, result.stdout, result.stderr))
    return [line for line in result.stdout.splitlines() if line[1:3] == ": "]


def tree_is_newer(source, than):
    """Whether a file of the tree (committed or not, as tools/dev package takes them) changed
    after the given file was made."""
    made = os.path.getmtime(than)
    listed = output(["git", "-c", "safe.directory=" + source, "-C", source, "ls-files", "-z", "--cached", "--others",
                     "--exclude-standard"])
    return any(os.path.exists(path) and os.path.getmtime(path) > made
               for path in (os.path.join(source, name) for name in listed.split("\0") if name))


def built_packages(source):
    """The .changes of the packages in build-package/, built again by `tools/dev package` when
    there are none or the tree changed since (tools/dev test builds them before the tests)."""
    found = glob.glob(os.path.join(source, "build-package", "kelmora_*.changes"))
    if len(found) != 1 or tree_is_newer(source, found[0]):
        output([os.path.join(source, "tools", "dev"), "package"], timeout=PACKAGE_BUILD_TIMEOUT)
        found = glob.glob(os.path.join(source, "build-package", "kelmora_*.changes"))
    if len(found) != 1:
        fail("tools/dev package left %d .changes files: %s" % (len(found), found))
    return found[0]


def deb(source):
    """The packages as `tools/dev package` builds them."""
    changes = built_packages(source)
    version, arch = package_version(source), architecture()
    folder = os.path.dirname(changes)
    package = os.path.join(folder, "kelmora_%s_%s.deb" % (version, arch))
    for name in ("kelmora_%s.dsc" % version, "kelmora_%s_%s.deb" % (version, arch),
                 "kelmora-dbgsym_%s_%s.deb" % (version, arch)):
        if not os.path.exists(os.path.join(folder, name)):
            fail("tools/dev package made no %s: %s" % (name, sorted(os.listdir(folder))))
    fields = {name: control_field(package, name)
              for name in ("Package", "Version", "Architecture", "Section", "Depends", "Recommends", "Homepage")}
    expected = {"Package": "kelmora", "Version": version, "Architecture": arch, "Section": "games",
                "Recommends": "qt6-gtk-platformtheme, qt6-wayland", "Homepage": ""}
    for name, value in expected.items():
        if fields[name] != value:
            fail("control field %s is %r, not %r" % (name, fields[name], value))
    depends = [d.strip().split(" ")[0] for d in fields["Depends"].split(",")]
    for needed in ("fonts-ipafont-mincho", "fonts-ipafont-gothic", "fonts-urw-base35", "libqt6widgets6", "libc6"):
        if needed not in depends:
            fail("Depends lacks %s: %s" % (needed, fields["Depends"]))
    tags = lintian_tags(changes)
    # "W: kelmora: TAG ..." or "I: kelmora source: TAG ..."
    refused = [line for line in tags if line[3:].split(": ", 1)[1].split()[0] not in LINTIAN_ACCEPTED]
    if refused:
        fail("lintian:\n  " + "\n  ".join(refused))
    out = tempfile.mkdtemp(prefix="kelmora-deb-")
    try:
        root = os.path.join(out, "root")
        output(["dpkg-deb", "-x", package, root])
        found = files_under(root)
        if found != PACKAGED_FILES:
            fail("package contents differ:\n  extra: %s\n  missing: %s"
                 % (sorted(set(found) - set(PACKAGED_FILES)), sorted(set(PACKAGED_FILES) - set(found))))
        findings = validate(root)
    finally:
        shutil.rmtree(out)
    print("ok: %s and its source and -dbgsym packages; Depends: %s\nlintian, all of it accepted:\n  %s\n"
          "appstreamcli, all of it accepted:\n  %s"
          % (os.path.basename(package), fields["Depends"], "\n  ".join(tags) or "nothing",
             "\n  ".join(findings) or "nothing"))


# Arguments the game takes as none at all.
STRAY_ARGUMENTS = ("--stray", "-x", "some file.txt", "--", "-")


def home_env(home):
    """A home of its own, every XDG folder in it."""
    env = {"HOME": home}
    for name, sub in (("XDG_CONFIG_HOME", ".config"), ("XDG_CACHE_HOME", ".cache"),
                      ("XDG_DATA_HOME", ".local/share"), ("XDG_STATE_HOME", ".local/state"),
                      ("XDG_RUNTIME_DIR", "runtime")):
        env[name] = os.path.join(home, sub)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    return env


def play_and_close(game, home):
    """Starts the game with stray arguments, on Xvfb, and once play has begun closes its
    window the way a session does on logout (SIGTERM closes it as its close box would)."""
    played = XvfbGame(game, args=STRAY_ARGUMENTS, env=home_env(home))
    try:
        played.wait_past_the_title()
        played.process.send_signal(signal.SIGTERM)
        played.expect_exit(0, "SIGTERM")
    finally:
        played.stop()


def no_files(game):
    require_programs(*PROGRAMS)
    home = tempfile.mkdtemp(prefix="kelmora-home-")
    try:
        play_and_close(game, home)
        written = files_under(home)
        # fontconfig keeps its own cache of the system's fonts under XDG_CACHE_HOME; it is
        # the font library's, written whatever program first asks for fonts, not the game's.
        ours = [f for f in written if not f.startswith(".cache/fontconfig/")]
        if ours:
            fail("the game wrote files: %s" % ours)
    finally:
        shutil.rmtree(home)
    print("ok: stray arguments ignored; no file written (%d in the font library's cache)"
          % (len(written) - len(ours)))


def main():
    checks = {"install-tree": install_tree, "deb": deb, "installed": installed, "no-files": no_files}
    if len(sys.argv) != 3 or sys.argv[1] not in checks:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    if sys.argv[1] in ("install-tree", "deb") and not os.environ.get("KELMORA_ICON_SIZES"):
        fail("KELMORA_ICON_SIZES is not set: run this check through ctest")
    checks[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    main()
