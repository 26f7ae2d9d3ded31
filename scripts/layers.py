#!/usr/bin/env python3
"""Prints the folder-level include graph drawn from the #include lines, and
fails on any include that points up the layer table of ARCHITECTURE.md.

The table lists the folders from the bottom layer up, one row each:
    | `src/platform/` | what it holds | what it uses |
A folder may include its own headers and those of folders listed in its
"uses" column ("every folder above": all the rows above its own), and every
one of those must stand lower in the table. An
include is resolved as the compiler does: beside the including file first,
then along the include directories of the tree it belongs to. A library's
CMakeLists.txt may link only the libraries of the folders in its row.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = ('.h', '.cc', '.cpp')
# Where the compiler looks for "a/b.h", by the tree the including file is in.
SEARCH = {
    'src': ['src'],
    'tools': ['tools', 'src'],
    'tests': ['tests', 'tools', 'src'],
    'bench': ['tests', 'tools', 'src'],
    'fuzz': ['tests', 'src'],
}


def read_table(path):
    rows = []
    in_table = False
    for line in open(path, encoding='utf-8'):
        if line.startswith('| layer folder'):
            in_table = True
            continue
        if in_table:
            if not line.startswith('|'):
                break
            cells = [c.strip() for c in line.strip().strip('|').split('|')]
            if set(cells[0]) <= set('-: '):
                continue
            folder = cells[0].strip('`').rstrip('/')
            if cells[-1] == 'every folder above':
                # Everything that stands below it in the table.
                uses = [f for f, _ in rows]
            else:
                uses = [u.rstrip('/') for u in re.findall(r'`([^`]+)`', cells[-1])]
            rows.append((folder, uses))
    return rows


def folder_of(rel, folders):
    """The deepest folder of the table that holds `rel`."""
    best = None
    for f in folders:
        if rel == f or rel.startswith(f + '/'):
            if best is None or len(f) > len(best):
                best = f
    return best


def resolve(including, target):
    here = os.path.dirname(including)
    candidate = os.path.normpath(os.path.join(here, target))
    if os.path.isfile(os.path.join(ROOT, candidate)):
        return candidate
    for top in SEARCH.get(including.split('/')[0], []):
        candidate = os.path.normpath(os.path.join(top, target))
        if os.path.isfile(os.path.join(ROOT, candidate)):
            return candidate
    return None


def main():
    rows = read_table(os.path.join(ROOT, 'ARCHITECTURE.md'))
    if not rows:
        print('layers: no layer table found in ARCHITECTURE.md')
        return 1
    rank = {folder: i for i, (folder, _) in enumerate(rows)}
    allowed = {folder: set(uses) for folder, uses in rows}
    faults = []
    for folder, uses in rows:
        for used in uses:
            if used not in rank:
                faults.append(f'ARCHITECTURE.md: {folder} uses {used}, which is not in the table')
            elif rank[used] >= rank[folder]:
                faults.append(f'ARCHITECTURE.md: {folder} uses {used}, which does not stand below it')

    graph = {}
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    for top in SEARCH:
        for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, top)):
            dirnames[:] = [d for d in dirnames if d not in ('corpus', 'fixtures')]
            for name in sorted(filenames):
                if not name.endswith(SOURCES):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, name), ROOT)
                source = folder_of(rel, rank)
                if source is None:
                    faults.append(f'{rel}: its folder is not in the layer table')
                    continue
                for number, line in enumerate(open(os.path.join(ROOT, rel), encoding='utf-8', errors='replace'), 1):
                    m = include.match(line)
                    if not m:
                        continue
                    resolved = resolve(rel, m.group(1))
                    if resolved is None:
                        faults.append(f'{rel}:{number}: "{m.group(1)}" is not a file of the project')
                        continue
                    target = folder_of(resolved, rank)
                    if target is None or target == source:
                        continue
                    graph.setdefault(source, set()).add(target)
                    if target not in allowed[source]:
                        where = 'up the layer table' if rank[target] > rank[source] else 'outside its uses'
                        faults.append(f'{rel}:{number}: includes {resolved}, {where} ({source} -> {target})')

    # The libraries of the project: tarvelin_<folder> for src/<folder>/, and
    # the two libraries of tools/.
    library_folder = {'tarvelin_viewer': 'tools/viewer', 'tarvelin_implode': 'tools/implode',
                      'tarvelin_alloc': 'src/core'}
    for folder in rank:
        if folder.startswith('src/'):
            library_folder['tarvelin_' + folder[4:]] = folder
    link = re.compile(r'target_link_libraries\(\s*(\S+)\s+(?:PUBLIC|PRIVATE|INTERFACE)?([^)]*)\)', re.S)
    for folder in rank:
        cmake = os.path.join(ROOT, folder, 'CMakeLists.txt')
        if not os.path.isfile(cmake):
            continue
        for m in link.finditer(open(cmake, encoding='utf-8').read()):
            owner = library_folder.get(m.group(1))
            if owner is None:
                continue
            for used in re.findall(r'tarvelin_\w+', m.group(2)):
                target = library_folder.get(used)
                if target and target != owner and target not in allowed[owner]:
                    faults.append(f'{folder}/CMakeLists.txt: {m.group(1)} links {used}, outside its uses')

    for folder, _ in rows:
        print(f'{folder} -> {" ".join(sorted(graph.get(folder, []), key=rank.get)) or "(nothing)"}')
    for fault in faults:
        print('layers: ' + fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
