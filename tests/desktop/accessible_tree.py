#!/usr/bin/python3
# Prints the accessibility tree of the running program whose process id is given, as a screen
# reader sees it through AT-SPI: one line "<depth>|<role>|<name>" for each object. The entries
# of lists and the cells of tables are left out; their containers are printed.
import sys

import pyatspi

LEAVES = {"list item", "table cell", "table column header", "table row header"}


def walk(node, depth, out):
    role = node.getRoleName()
    if role in LEAVES:
        return
    out.append(f"{depth}|{role}|{node.name}")
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            out = []
            for j in range(app.childCount):
                walk(app.getChildAtIndex(j), 0, out)
            print("\n".join(out))
            return 0
    print(f"no program with process id {pid} on the accessibility bus", file=sys.stderr)
    return 1


sys.exit(main())
