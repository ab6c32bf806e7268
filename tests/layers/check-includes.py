#!/usr/bin/env python3
"""Holds every product file's includes to the table of allowed dependencies.

    check-includes.py SOURCE_DIR [ALLOWED]   check the tree
    check-includes.py --self-test [ALLOWED]  check that the check fails where it must

Fails on: an include of a module the table does not allow (a back-arrow); a
quoted include that does not name its module's folder; Qt below the window;
a product file outside every module; a circle of includes between files.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# A form's custom widget: the generated code includes its header as quoted.
FORM_HEADER = re.compile(r'<header>([^<]+)</header>')
QT = re.compile(r'^Qt?[A-Z]|^Qt[A-Za-z]*/')
SOURCE = ('.h', '.hpp', '.c', '.cpp', '.ui')


def read_table(path):
    allowed, qt, generated = {}, set(), set()
    for line in open(path, encoding='utf-8'):
        words = line.split('#', 1)[0].split()
        if not words:
            continue
        name, rest = words[0], words[1:]
        if name == 'generated':
            generated.update(rest)
            continue
        if rest[:1] == ['qt']:
            qt.add(name)
            rest = rest[1:]
        allowed[name] = set(rest)
    return allowed, qt, generated


def module_of(path, modules):
    best = None
    for m in modules:
        if path == m or path.startswith(m + '/'):
            if best is None or len(m) > len(best):
                best = m
    return best


def check(root, allowed_path):
    allowed, qt, generated = read_table(allowed_path)
    modules = list(allowed)
    tops = {m.split('/')[0] for m in modules}
    problems = []
    files = {}
    for top in sorted(tops):
        for folder, dirs, names in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(names):
                if name.endswith(SOURCE):
                    rel = os.path.relpath(os.path.join(folder, name), root)
                    files[rel] = open(os.path.join(root, rel), encoding='utf-8').read()
    units = {}
    for rel, text in files.items():
        module = module_of(os.path.dirname(rel), modules)
        if module is None:
            problems.append('%s: lies in no module of the table' % rel)
            continue
        unit = os.path.splitext(rel)[0]
        includes = INCLUDE.findall(text) + [('"', h) for h in FORM_HEADER.findall(text)]
        for kind, target in includes:
            if kind == '<':
                if QT.match(target) and module not in qt:
                    problems.append('%s: includes Qt <%s> below the window' % (rel, target))
                continue
            if '/' not in target and target in generated:
                continue
            other = module_of(os.path.dirname(target), modules)
            if other is None or target not in files:
                problems.append('%s: "%s" names no product header by its module' % (rel, target))
                continue
            if other != module and other not in allowed[module]:
                problems.append('%s: %s may not include %s ("%s")' % (rel, module, other, target))
            to = os.path.splitext(target)[0]
            if to != unit:
                units.setdefault(unit, set()).add(to)
    problems += circles(units)
    return problems


def circles(units):
    """A file (its .h and .cpp as one) that reaches itself through includes."""
    found, state, path = [], {}, []

    def visit(u):
        state[u] = 1
        path.append(u)
        for v in sorted(units.get(u, ())):
            if state.get(v) == 1:
                found.append('a circle of includes: ' + ' -> '.join(path[path.index(v):] + [v]))
            elif v not in state:
                visit(v)
        path.pop()
        state[u] = 2

    for u in sorted(units):
        if u not in state:
            visit(u)
    return found


def self_test(allowed_path):
    """Each broken tree must fail with its own complaint; the sound one must pass."""
    sound = {
        'fileio/Io.h': '#pragma once\n',
        'table/store/Store.h': '#include "fileio/Io.h"\n',
        'table/store/Store.cpp': '#include "table/store/Store.h"\n#include <vector>\n',
        'ui/window/Form.cpp': '#include <QWidget>\n#include "ui_Unit1.h"\n#include "table/store/Store.h"\n',
    }
    broken = [
        ('may not include', {'table/store/Store.cpp': '#include "ui/window/Form.h"\n',
                             'ui/window/Form.h': '#pragma once\n'}),
        ('includes Qt', {'table/store/Store.cpp': '#include <QString>\n'}),
        ('names no product header', {'table/store/Store.cpp': '#include "Io.h"\n'}),
        ('names no product header', {'ui/window/Form.ui': '<header>Store.h</header>\n'}),
        ('lies in no module', {'ui/Loose.cpp': '\n'}),
        ('a circle of includes', {'fileio/Io.h': '#include "fileio/Other.h"\n',
                                  'fileio/Other.h': '#include "fileio/Io.h"\n'}),
    ]
    failures = []
    for expected, change in [(None, {})] + broken:
        with tempfile.TemporaryDirectory() as root:
            for rel, text in {**sound, **change}.items():
                os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(root, rel), 'w', encoding='utf-8') as f:
                    f.write(text)
            problems = check(root, allowed_path)
        if expected is None and problems:
            failures.append('the sound tree fails: %s' % problems)
        elif expected is not None and not any(expected in p for p in problems):
            failures.append('a tree that should fail with "%s" gave %s' % (expected, problems))
    return failures


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    args = sys.argv[1:]
    if args and args[0] == '--self-test':
        problems = self_test(args[1] if len(args) > 1 else os.path.join(here, 'allowed.txt'))
    elif args:
        problems = check(args[0], args[1] if len(args) > 1 else os.path.join(here, 'allowed.txt'))
    else:
        sys.exit(__doc__)
    for p in problems:
        print('FAIL: ' + p)
    sys.exit(1 if problems else 0)


main()
