#!/usr/bin/python3
"""Every program that the tests and scripts run comes from a package that
scripts/install-deps installs, or from the base system.

A machine that already has a tool (a developer's desktop) hides a missing
install step; a fresh Debian 12 machine then fails in the middle of the
suite. The names are gathered from what the tests and scripts could run:
quoted words in the Python, C++ and CMake files of the tests, and the words
in command position of the shell scripts. Each that names a program of the
system's own folders is traced to its package, which must be one that
install-deps names, a package those need, or one of the base system
(Essential or of priority required, what a minimal root holds).

Usage: install_deps_covers_tools.py SOURCE_DIR
"""

import os
import re
import shutil
import subprocess
import sys

SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
NAME = r"[A-Za-z][A-Za-z0-9._+-]*"


def install_deps_packages(script):
    """The packages of the plain install (not those added for --bench)."""
    text = open(script, encoding="utf-8").read()
    block = re.search(r"^packages=\((.*?)^\)", text, re.S | re.M)
    if not block:
        sys.exit("no packages=( ... ) list in " + script)
    words = []
    for line in block.group(1).splitlines():
        words += line.split("#", 1)[0].split()
    return set(words)


def quoted_words(text):
    return set(re.findall(r"[\"'](%s)[\"']" % NAME, text))


def shell_commands(text):
    names = set()
    for line in text.splitlines():
        line = line.split("#", 1)[0]
        # The first word of each command: at the line's start, after a
        # pipe, a list operator, a subshell or a command substitution.
        for m in re.finditer(r"(?:^|[|;&(`]|\$\(|\s--\s|\b(?:then|do|else|exec|command -v|sudo_cmd\[@\]}\"))\s*(%s)" % NAME,
                             line):
            names.add(m.group(1))
    return names


def candidates(source_dir):
    found = {}
    for top in ("tests", "scripts", ".ci"):
        for folder, _, files in os.walk(os.path.join(source_dir, top)):
            for f in files:
                path = os.path.join(folder, f)
                try:
                    text = open(path, encoding="utf-8").read()
                except (UnicodeDecodeError, OSError):
                    continue
                if f.endswith((".cpp", ".h")):
                    # C++ tests name programs where they start or look for one.
                    names = set()
                    for line in text.splitlines():
                        if re.search(r"\b(start|startDetached|execute|findExecutable|setProgram|exec\w*|system)\s*\(",
                                     line):
                            names |= quoted_words(line)
                elif f.endswith(".py") or f == "CMakeLists.txt":
                    names = quoted_words(text)
                    if f == "CMakeLists.txt":
                        names |= set(re.findall(r"\bCOMMAND\s+(%s)" % NAME, text))
                elif f.endswith(".sh") or text.startswith("#!") and "bash" in text.splitlines()[0]:
                    names = shell_commands(text) | quoted_words(text)
                else:
                    continue
                for n in names:
                    found.setdefault(n, os.path.relpath(path, source_dir))
    return found


def package_of(program):
    paths = [os.path.realpath(program), program]
    # On a merged /usr the package lists the program under /bin or /sbin.
    paths += [p[len("/usr"):] for p in paths if p.startswith(("/usr/bin/", "/usr/sbin/"))]
    for path in paths:
        out = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True)
        if out.returncode == 0:
            return out.stdout.split(":", 1)[0].split(",")[0].strip()
    return None


def installed():
    """Name -> (essential, priority, depends) of every installed package."""
    out = subprocess.run(["dpkg-query", "-W", "-f",
                          "${binary:Package}\t${db:Status-Abbrev}\t${Essential}\t${Priority}\t"
                          "${Pre-Depends}, ${Depends}\t${Provides}\n"],
                         capture_output=True, text=True, check=True).stdout
    packages, provided = {}, {}
    for line in out.splitlines():
        name, status, essential, priority, depends, provides = line.split("\t")
        if not status.startswith("ii"):
            continue
        name = name.split(":", 1)[0]
        deps = []
        for group in depends.split(","):
            deps += [a.split("(")[0].split(":")[0].strip() for a in group.split("|") if a.strip()]
        packages[name] = (essential == "yes", priority, deps)
        for p in provides.split(","):
            p = p.split("(")[0].strip()
            if p:
                provided.setdefault(p, []).append(name)
    return packages, provided


def closure(roots, packages, provided):
    seen, todo = set(), list(roots)
    while todo:
        name = todo.pop()
        for real in [name] + provided.get(name, []):
            if real in seen or real not in packages:
                continue
            seen.add(real)
            todo += packages[real][2]
    return seen


def main(argv):
    source_dir = os.path.abspath(argv[1])
    wanted = install_deps_packages(os.path.join(source_dir, "scripts", "install-deps"))
    packages, provided = installed()
    base = [n for n, (essential, priority, _) in packages.items() if essential or priority == "required"]
    allowed = closure(list(wanted) + base, packages, provided)

    missing = []
    checked = 0
    for name, where in sorted(candidates(source_dir).items()):
        program = shutil.which(name, path=SYSTEM_PATH)
        if not program:
            continue
        checked += 1
        package = package_of(program)
        if package is None:
            missing.append("%s (%s): %s belongs to no Debian package" % (name, where, program))
        elif package not in allowed:
            missing.append("%s (%s): from package %s, which scripts/install-deps does not install"
                           % (name, where, package))
    if missing:
        print("Programs the tests or scripts run that a fresh machine lacks:")
        for m in missing:
            print("  " + m)
        return 1
    print("each of the %d programs named by the tests and scripts comes from an installed package" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
