#!/usr/bin/env python3
"""Reads the README as a user follows it, and fails where it names a command, program, path
or option that does not exist:
- every command of its sh code blocks, of its tables' Command columns, and of its inline
  code that starts with one (tools/dev, python3, cmake, sudo, a program of the build): the
  program, its paths, tools/dev's subcommands, the options of the build's programs (their
  --help) and of the scripts (their text), cmake's -D options and --target targets;
- every option of its option tables, which the program of the code block before the table
  must list in its --help;
- every path of the tree its inline code names.
Paths under build/ are looked up in BUILD_DIR; under other build-*/ folders, the program
must be declared in the CMakeLists.txt of its folder; under build-package/, a package must
be named as the package build names it.

usage: readme_commands.py SOURCE_DIR BUILD_DIR"""
import glob
import os
import re
import shlex
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "e2e")]
from check_package import architecture, package_version  # noqa: E402
from e2e_support.processes import run  # noqa: E402

SEPARATORS = re.compile(r"\s*(?:&&|\|\||;|\|)\s*")
ASSIGNMENT = re.compile(r"^[A-Z_][A-Z0-9_]*=")
INLINE_COMMANDS = ("tools/dev", "python3", "cmake", "sudo")


class Readme:
    """The README's code blocks, tables and inline code, each with its line number."""

    def __init__(self, path):
        self.blocks = []  # (line, language, [lines])
        self.tables = []  # (line, header cells, rows of cells)
        self.inline = []  # (line, code)
        block = None
        table = None
        with open(path, encoding="utf-8") as lines:
            for number, line in enumerate(lines, 1):
                line = line.rstrip("\n")
                if line.startswith("```"):
                    if block is None:
                        block = (number, line[3:].strip(), [])
                    else:
                        self.blocks.append(block)
                        block = None
                    continue
                if block is not None:
                    block[2].append(line)
                    continue
                if line.startswith("|"):
                    cells = [c.strip().replace("\\|", "|") for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]]
                    if table is None:
                        table = (number, cells, [])
                    elif not all(re.fullmatch(r":?-+:?", c) for c in cells):
                        table[2].append((number, cells))
                else:
                    if table is not None:
                        self.tables.append(table)
                    table = None
                self.inline += [(number, code.replace("\\|", "|")) for code in re.findall(r"`([^`]+)`", line)]
        if table is not None:
            self.tables.append(table)

    def commands_of(self, block):
        """The block's command lines, continuation lines joined."""
        joined, pending = [], ""
        for line in block[2]:
            if line.endswith("\\"):
                pending += line[:-1] + " "
            else:
                joined.append(pending + line)
                pending = ""
        return joined


class Checker:
    def __init__(self, source, build):
        self.source = source
        self.build = build
        self.problems = []
        self.help_texts = {}
        self.top_folders = {name for name in os.listdir(source) if os.path.isdir(os.path.join(source, name))}
        self.cmake_names = self.declared_cmake_names()
        self.targets = None
        self.tests = None

    def problem(self, line, text):
        found = "README.md:%d: %s" % (line, text)
        if found not in self.problems:
            self.problems.append(found)

    # Paths.

    def build_declares(self, folder, name):
        """Whether FOLDER/CMakeLists.txt declares the program NAME."""
        path = os.path.join(self.source, folder, "CMakeLists.txt")
        return os.path.exists(path) and re.search(r"add_executable\(\s*%s\b" % re.escape(name), open(path).read())

    def package_name_is_true(self, name):
        """Whether a file of build-package/ that names the version is named as the package
        build names it, for debian/changelog's version and this machine's architecture."""
        if not name.startswith("kelmora"):
            return True
        version, arch = package_version(self.source), architecture()
        upstream = version.rsplit("-", 1)[0]
        return name in ("kelmora_%s.dsc" % version, "kelmora_%s.orig.tar.gz" % upstream,
                        "kelmora_%s_%s.deb" % (version, arch), "kelmora-dbgsym_%s_%s.deb" % (version, arch),
                        "kelmora_%s_%s.changes" % (version, arch))

    def path_exists(self, path):
        """Whether a path the README names exists (a glob matches), by the rules above."""
        path = path[2:] if path.startswith("./") else path
        first, _, rest = path.partition("/")
        if first == "build":
            return bool(glob.glob(os.path.join(self.build, rest)))
        if first == "build-package":
            return self.package_name_is_true(rest)
        if first.startswith("build-"):
            folder, _, name = rest.rpartition("/")
            return rest == "" or self.build_declares(folder, name)
        return bool(glob.glob(os.path.join(self.source, path)))

    def names_a_tree_path(self, word):
        first = word.split("/", 1)[0]
        return "/" in word and not word.startswith("-") and (
            first in self.top_folders or first.startswith("build") or first in (".", ".ci"))

    # Options.

    def help_text(self, program):
        """What the program's --help prints, with --help itself when that succeeds."""
        if program not in self.help_texts:
            result = run([program, "--help"], env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            self.help_texts[program] = result.stdout + result.stderr + (" --help" if result.returncode == 0 else "")
        return self.help_texts[program]

    def check_options(self, line, program, words, text):
        for word in words:
            if word.startswith("--"):
                option = word.split("=", 1)[0]
                if not re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(option), text):
                    self.problem(line, "%s has no option %s" % (program, option))

    def declared_cmake_names(self):
        names = set()
        paths = glob.glob(os.path.join(self.source, "cmake", "*.cmake"))
        for folder, subfolders, files in os.walk(self.source):
            subfolders[:] = [d for d in subfolders if not d.startswith((".", "build", "obj-"))]
            paths += [os.path.join(folder, "CMakeLists.txt")] if "CMakeLists.txt" in files else []
        for path in paths:
            text = open(path, encoding="utf-8").read()
            names.update(re.findall(r"\boption\(\s*(\w+)", text))
            names.update(re.findall(r"\bset\(\s*(\w+)[^)]*\bCACHE\b", text))
        return names

    def build_targets(self):
        if self.targets is None:
            out = run(["cmake", "--build", self.build, "--target", "help"]).stdout
            self.targets = set(re.findall(r"^\.\.\. (\S+)", out, re.M))
        return self.targets

    def check_cmake(self, line, words):
        for i, word in enumerate(words):
            if word.startswith("-D"):
                name = (word[2:] or words[i + 1]).split("=", 1)[0].split(":", 1)[0]
                if not name.startswith("CMAKE_") and name not in self.cmake_names:
                    self.problem(line, "cmake: no option %s in the CMake files" % name)
            if word == "--target" and words[i + 1] not in self.build_targets():
                self.problem(line, "cmake: no target %s in the build" % words[i + 1])

    # Commands.

    def program_of(self, word):
        """The program a command's first word names, or None."""
        if "/" in word:
            if not self.path_exists(word):
                return None
            first = word.split("/", 1)[0]
            if first == "build":
                return os.path.join(self.build, word.split("/", 1)[1])
            return os.path.join(self.source, word) if not first.startswith("build") else word
        found = glob.glob(os.path.join(self.build, "**", word), recursive=True)
        return next((f for f in found if os.access(f, os.X_OK) and os.path.isfile(f)), None) or shutil.which(word)

    def check_command(self, line, text, build_options=True):
        """build_options: whether the options of the build's programs are checked against
        their --help (the inline code also names test programs that take none)."""
        for part in SEPARATORS.split(text.strip()):
            try:
                words = shlex.split(part, comments=True)
            except ValueError as error:
                self.problem(line, "cannot read the command %r: %s" % (part, error))
                continue
            while words and (ASSIGNMENT.match(words[0]) or words[0] == "sudo"):
                words = words[1:]
            if words:
                self.check_simple_command(line, words, build_options)

    def check_simple_command(self, line, words, build_options):
        name, args = words[0], words[1:]
        program = self.program_of(name)
        if program is None:
            self.problem(line, "no program %s" % name)
            return
        for word in args:
            if self.names_a_tree_path(word) and not self.path_exists(word):
                self.problem(line, "%s: no path %s" % (name, word))
        if name == "tools/dev":
            usage = re.search(r"usage: tools/dev ([^\"]+)", open(program, encoding="utf-8").read())
            # "run|test [--under-load]|...": the words between bars, spaces and brackets
            choices = set(re.split(r"[|\[\] ]+", usage.group(1))) if usage else set()
            for word in args:
                if word not in choices:
                    self.problem(line, "tools/dev has no subcommand or choice %s" % word)
        elif name == "python3" and args:
            script = os.path.join(self.source, args[0])
            if os.path.exists(script):
                self.check_options(line, args[0], args[1:], open(script, encoding="utf-8").read())
        elif name == "cmake":
            self.check_cmake(line, args)
        elif name.endswith(".py") and os.path.exists(program):
            self.check_options(line, name, args, open(program, encoding="utf-8").read())
        elif build_options and program.startswith(self.build + os.sep) and os.path.exists(program):
            self.check_options(line, name, args, self.help_text(program))

    def check(self, readme):
        last_program = None
        events = [(b[0], "block", b) for b in readme.blocks] + [(t[0], "table", t) for t in readme.tables]
        for _, kind, item in sorted(events, key=lambda e: e[0]):
            if kind == "block":
                if item[1] not in ("sh", "bash", "shell"):
                    continue
                for command in readme.commands_of(item):
                    self.check_command(item[0], command)
                    words = [w for w in shlex.split(command, comments=True) if not ASSIGNMENT.match(w)]
                    if words and words[0].startswith("build/"):
                        last_program = self.program_of(words[0])
            else:
                self.check_table(item, last_program)
        for line, code in readme.inline:
            first = next((w for w in code.split() if not ASSIGNMENT.match(w)), "")
            if first in INLINE_COMMANDS or (" " in code and self.program_of(first) is not None and
                                            not os.path.isabs(first)):
                self.check_command(line, code, build_options=False)
            elif self.names_a_tree_path(code) and " " not in code and not self.path_exists(code):
                self.problem(line, "no path %s" % code)

    def check_table(self, table, program):
        _, header, rows = table
        for number, cells in rows:
            for column, cell in zip(header, cells):
                spans = re.findall(r"`([^`]+)`", cell)
                if column == "Option":
                    if program is None:
                        self.problem(number, "an option table with no program run before it")
                        continue
                    for span in spans + re.findall(r"`(--[a-z][^`]*)`", " ".join(cells[1:])):
                        self.check_options(number, os.path.basename(program), span.split()[:1],
                                           self.help_text(program))
                elif column == "Command":
                    after_ctest = re.findall(r"ctest `([^`]+)`", cell)
                    for span in spans:
                        if span in after_ctest:
                            self.check_ctest_name(number, span)
                        elif " " in span or "/" in span:
                            self.check_command(number, span)

    def check_ctest_name(self, line, name):
        if self.tests is None:
            self.tests = run(["ctest", "--test-dir", self.build, "-N"]).stdout
        if not re.search(r"Test\s+#\d+: %s$" % re.escape(name), self.tests, re.M):
            self.problem(line, "no ctest test %s" % name)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    source, build = (os.path.abspath(p) for p in sys.argv[1:])
    readme = Readme(os.path.join(source, "README.md"))
    checker = Checker(source, build)
    checker.check(readme)
    if checker.problems:
        print("FAIL: the README names what does not exist:\n  " + "\n  ".join(checker.problems), file=sys.stderr)
        sys.exit(1)
    print("ok: %d code blocks, %d tables and %d inline codes of the README name only what exists"
          % (len(readme.blocks), len(readme.tables), len(readme.inline)))


if __name__ == "__main__":
    main()
