#!/usr/bin/env python3
"""Checks how the game installs and behaves as a desktop program.

usage: check_package.py install-tree BUILD_DIR   staged install: exact file list, validators
       check_package.py deb SOURCE_DIR           the .deb that `tools/dev package` builds: control
                                                 fields, contents, lintian's verdict, its binary runs
       check_package.py no-files GAME            ignores stray arguments, writes no file of its own

KELMORA_ICON_SIZES, the icon's PNG sizes separated by commas, comes from the build (ctest sets it)."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

APP_ID = "org.kelmora.Kelmora"
SHARED_FILES = [
    "usr/share/applications/%s.desktop" % APP_ID,
    "usr/share/metainfo/%s.metainfo.xml" % APP_ID,
    "usr/share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
    "usr/share/doc/kelmora/copyright",
    "usr/share/man/man6/kelmora.6.gz",
] + ["usr/share/icons/hicolor/%sx%s/apps/%s.png" % (s, s, APP_ID)
     for s in os.environ.get("KELMORA_ICON_SIZES", "").split(",") if s]
INSTALLED_FILES = sorted(SHARED_FILES + ["usr/bin/kelmora"])
# Debian's layout for a game, its changelog, and lintian's overrides.
PACKAGED_FILES = sorted(SHARED_FILES + ["usr/games/kelmora", "usr/share/doc/kelmora/changelog.Debian.gz",
                                        "usr/share/lintian/overrides/kelmora"])
# Informational tags that still count against the package: the hardening it must have.
LINTIAN_REFUSED_INFO = {"hardening-no-bindnow", "hardening-no-fortify-functions"}


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def run(*args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        fail("%s failed (%d):\n%s%s" % (" ".join(args), result.returncode, result.stdout, result.stderr))
    return result.stdout


def files_under(root):
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, names in os.walk(root) for f in names)


# AppStream 1.0's only complaint: Kelmora has no homepage (see the README and the lintian
# overrides). Every other error or warning fails, on AppStream 0.16 and 1.0 alike.
APPSTREAM_ACCEPTED = {"url-homepage-missing"}


def validate(root):
    run("desktop-file-validate", os.path.join(root, "usr/share/applications/%s.desktop" % APP_ID))
    metainfo = os.path.join(root, "usr/share/metainfo/%s.metainfo.xml" % APP_ID)
    result = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, text=True)
    findings = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
    refused = [line for line in findings if line.split()[2] not in APPSTREAM_ACCEPTED]
    if refused or (result.returncode != 0 and not findings):
        fail("appstreamcli validate %s (%d):\n%s%s" % (metainfo, result.returncode, result.stdout, result.stderr))


def start_and_close(game, args=(), env=None):
    """Starts the game on the offscreen platform, then closes its window the way a
    session does on logout (SIGTERM closes it as its close box would)."""
    process = subprocess.Popen([game, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    time.sleep(2.0)  # the title and a few play ticks
    if process.poll() is not None:
        fail("the game ended by itself with %d: %s" % (process.returncode, process.stdout.read()))
    process.send_signal(signal.SIGTERM)
    try:
        code = process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("the game did not end when its window was closed")
    if code != 0:
        fail("the game exited with %d: %s" % (code, process.stdout.read()))


def offscreen_env(home):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home)
    for name, sub in (("XDG_CONFIG_HOME", ".config"), ("XDG_CACHE_HOME", ".cache"),
                      ("XDG_DATA_HOME", ".local/share"), ("XDG_STATE_HOME", ".local/state")):
        env[name] = os.path.join(home, sub)
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    env["XDG_RUNTIME_DIR"] = runtime
    return env


def install_tree(build):
    stage = tempfile.mkdtemp(prefix="kelmora-stage-")
    try:
        run("cmake", "--install", build, "--prefix", "/usr", env=dict(os.environ, DESTDIR=stage))
        found = files_under(stage)
        if found != INSTALLED_FILES:
            fail("installed files differ:\n  extra: %s\n  missing: %s"
                 % (sorted(set(found) - set(INSTALLED_FILES)), sorted(set(INSTALLED_FILES) - set(found))))
        validate(stage)
    finally:
        shutil.rmtree(stage)
    print("ok: %d installed files, desktop entry and metainfo valid" % len(INSTALLED_FILES))


def lintian_verdict(package):
    """lintian's errors and warnings, and the informational tags the package must not have."""
    if shutil.which("lintian") is None:
        fail("lintian is not installed")
    result = subprocess.run(["lintian", "--display-info", package], capture_output=True, text=True)
    if result.returncode not in (0, 1) or "E: lintian" in result.stdout:
        fail("lintian failed (%d): %s%s" % (result.returncode, result.stdout, result.stderr))
    tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:", "I:")]
    refused = [line for line in tags if line[0] in "EW" or line.split()[2] in LINTIAN_REFUSED_INFO]
    return refused, [line for line in tags if line not in refused]


def deb(source):
    """The package as `tools/dev package` builds it, with the package build's flags."""
    built = run(os.path.join(source, "tools", "dev"), "package").strip().splitlines()[-1]
    arch = run("dpkg", "--print-architecture").strip()
    if os.path.basename(built) != "kelmora_0.5.0-1_%s.deb" % arch:
        fail("unexpected package file: %s" % built)
    out = tempfile.mkdtemp(prefix="kelmora-deb-")
    try:
        package = os.path.join(out, os.path.basename(built))
        shutil.copy(built, package)
        fields = {name: run("dpkg-deb", "-f", package, name).strip()
                  for name in ("Package", "Version", "Architecture", "Section", "Depends", "Recommends",
                               "Homepage")}
        expected = {"Package": "kelmora", "Version": "0.5.0-1", "Architecture": arch, "Section": "games",
                    "Recommends": "qt6-wayland", "Homepage": ""}
        for name, value in expected.items():
            if fields[name] != value:
                fail("control field %s is %r, not %r" % (name, fields[name], value))
        depends = [d.strip().split(" ")[0] for d in fields["Depends"].split(",")]
        for needed in ("fonts-ipafont-mincho", "fonts-ipafont-gothic", "fonts-urw-base35", "libqt6widgets6", "libc6"):
            if needed not in depends:
                fail("Depends lacks %s: %s" % (needed, fields["Depends"]))
        refused, informational = lintian_verdict(package)
        if refused:
            fail("lintian:\n  " + "\n  ".join(refused))
        root = os.path.join(out, "root")
        run("dpkg-deb", "-x", package, root)
        found = files_under(root)
        if found != PACKAGED_FILES:
            fail("package contents differ:\n  extra: %s\n  missing: %s"
                 % (sorted(set(found) - set(PACKAGED_FILES)), sorted(set(PACKAGED_FILES) - set(found))))
        validate(root)
        home = tempfile.mkdtemp(prefix="kelmora-home-", dir=out)
        start_and_close(os.path.join(root, "usr/games/kelmora"), env=offscreen_env(home))
    finally:
        shutil.rmtree(out)
    print("ok: %s with Depends: %s; lintian: no error, no warning (%d informational: %s); "
          "its binary starts and closes cleanly"
          % (os.path.basename(built), fields["Depends"], len(informational), "; ".join(informational) or "none"))


def no_files(game):
    home = tempfile.mkdtemp(prefix="kelmora-home-")
    try:
        env = offscreen_env(home)
        start_and_close(game, args=("--stray", "-x", "some file.txt", "--", "-"), env=env)
        written = [f for f in files_under(home)]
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
    if len(sys.argv) != 3 or sys.argv[1] not in ("install-tree", "deb", "no-files"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    if sys.argv[1] != "no-files" and not os.environ.get("KELMORA_ICON_SIZES"):
        fail("KELMORA_ICON_SIZES is not set: run this check through ctest")
    {"install-tree": install_tree, "deb": deb, "no-files": no_files}[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    main()
