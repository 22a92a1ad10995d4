#!/usr/bin/env python3
"""Reads a workbook with openpyxl and prints what the report tests check, as JSON: sheets in order with
their visibility, hidden columns, zero display, cells (value or formula, cached result, number format)
and charts (plots, series references, axes), and the active sheet."""
import datetime
import json
import sys

import openpyxl


def encode(v):
    if isinstance(v, datetime.datetime):
        return {"datetime": v.isoformat()}
    if isinstance(v, datetime.date):
        return {"date": v.isoformat()}
    if isinstance(v, datetime.time):
        return {"time": v.isoformat()}
    if isinstance(v, datetime.timedelta):
        return {"seconds": v.total_seconds()}
    return v


def ref(obj, *path):
    for p in path:
        obj = getattr(obj, p, None)
        if obj is None:
            return None
    return obj


def axis(ax):
    if ax is None:
        return None
    title = None
    rich = ref(ax, "title", "tx", "rich")
    if rich is not None:
        title = "".join(r.t for p in rich.p for r in (p.r or []))
    return {
        "id": ax.axId,
        "cross": ax.crossAx,
        "pos": ax.axPos,
        "delete": bool(ax.delete),
        "crosses": ax.crosses,
        "title": title,
        "format": ref(ax, "numFmt", "formatCode"),
    }


def chart(c):
    plots = []
    for p in getattr(c, "_charts", [c]):
        plots.append({
            "type": p.tagname,
            "series": [{
                "name": ref(s, "tx", "strRef", "f"),
                "x": ref(s, "xVal", "numRef", "f"),
                "y": ref(s, "yVal", "numRef", "f"),
            } for s in p.series],
            "x_axis": axis(getattr(p, "x_axis", None)),
            "y_axis": axis(getattr(p, "y_axis", None)),
        })
    return {"plots": plots}


def hidden_columns(ws):
    out = set()
    for d in ws.column_dimensions.values():
        if d.hidden and d.min and d.max:
            out.update(openpyxl.utils.get_column_letter(i) for i in range(d.min, d.max + 1))
    return sorted(out, key=lambda c: (len(c), c))


def main():
    path = sys.argv[1]
    max_rows = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    formulas = openpyxl.load_workbook(path)
    cached = openpyxl.load_workbook(path, data_only=True)
    out = {"active": formulas.active.title, "sheets": []}
    for ws in formulas.worksheets:
        cws = cached[ws.title]
        cells = {}
        for row in ws.iter_rows(min_row=1, max_row=min(ws.max_row, max_rows)):
            for cell in row:
                if cell.value is None:
                    continue
                cells[cell.coordinate] = {
                    "v": encode(cell.value),
                    "cached": encode(cws[cell.coordinate].value),
                    "fmt": cell.number_format,
                    "type": cell.data_type,
                }
        out["sheets"].append({
            "name": ws.title,
            "state": ws.sheet_state,
            "max_row": ws.max_row,
            "show_zeros": ws.sheet_view.showZeros is not False,
            "hidden_columns": hidden_columns(ws),
            "cells": cells,
            "charts": [chart(c) for c in ws._charts],
        })
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
