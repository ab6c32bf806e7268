#!/usr/bin/python3
"""Reads the running program's window through the accessibility bus, as a
screen reader does. Run with the system Python (pyatspi) in the session whose
bus the program talks to.

  a11y.py [--pid PID] controls  one line per object of the window but the
                                grid's cells: depth, role, name, description
  a11y.py [--pid PID] cells     the grid: the column headers, then one line per
                                row; cells separated by tabs
  a11y.py [--pid PID] current   the focused cell: row, column, text
  a11y.py [--pid PID] extents   screen extents (x y width height) of the frame,
                                the grid and each column header
Lines are tab-separated. It waits up to 20 s for the program to appear.
"""
import sys
import time

import pyatspi

WAIT_SECONDS = 20


def find_window(pid):
    deadline = time.time() + WAIT_SECONDS
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is None:
                continue
            try:
                if pid is not None and app.get_process_id() != pid:
                    continue
                if pid is None and app.name != "tablitsa":
                    continue
                for window in app:
                    if window is not None and window.getRoleName() in ("frame", "filler"):
                        return window
            except Exception:  # an application that went away meanwhile
                continue
        time.sleep(0.2)
    sys.exit("the program's window is not on the accessibility bus")


def walk(obj, depth=0):
    yield depth, obj
    if obj.getRoleName() == "table":
        return  # its children are the cells
    for child in obj:
        if child is not None:
            yield from walk(child, depth + 1)


def find_grid(window):
    for _, obj in walk(window):
        if obj.getRoleName() == "table":
            return obj
    sys.exit("no table in the window")


def extents(obj):
    box = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return f"{box.x}\t{box.y}\t{box.width}\t{box.height}"


def controls(window):
    for depth, obj in walk(window):
        print(f"{depth}\t{obj.getRoleName()}\t{obj.name}\t{obj.description}")


def cells(window):
    table = find_grid(window).queryTable()
    print("\t".join(table.getColumnHeader(c).name for c in range(table.nColumns)))
    for r in range(table.nRows):
        print("\t".join(table.getAccessibleAt(r, c).name for c in range(table.nColumns)))


def current(window):
    table = find_grid(window).queryTable()
    for r in range(table.nRows):
        for c in range(table.nColumns):
            cell = table.getAccessibleAt(r, c)
            if cell.getState().contains(pyatspi.STATE_FOCUSED):
                print(f"{r}\t{c}\t{cell.name}")
                return
    sys.exit("no focused cell")


def all_extents(window):
    print(f"frame\t{extents(window)}")
    grid = find_grid(window)
    print(f"grid\t{extents(grid)}")
    table = grid.queryTable()
    for c in range(table.nColumns):
        print(f"header {c}\t{extents(table.getColumnHeader(c))}")


def main(args):
    pid = None
    if len(args) >= 2 and args[0] == "--pid":
        pid = int(args[1])
        args = args[2:]
    commands = {"controls": controls, "cells": cells, "current": current,
                "extents": all_extents}
    if len(args) != 1 or args[0] not in commands:
        sys.exit(__doc__)
    commands[args[0]](find_window(pid))


if __name__ == "__main__":
    main(sys.argv[1:])
