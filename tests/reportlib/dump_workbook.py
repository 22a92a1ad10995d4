#!/usr/bin/env python3
"""Reads a workbook with openpyxl and prints what the report tests check, as JSON: sheets in order with
their visibility, hidden columns, column widths, zero display, frozen pane, page set-up, cells (value or
formula, cached result, number format) and charts (plots, series references, axes), and the active sheet.
With a row limit of 0 no cell is loaded: sheets, their sizes and charts only (for very long workbooks)."""
import datetime
import json
import sys
import zipfile

import openpyxl
from openpyxl.packaging.relationship import get_dependents, get_rels_path
from openpyxl.reader.drawings import find_images
from openpyxl.reader.workbook import WorkbookParser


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
        "min": ref(ax, "scaling", "min"),
        "max": ref(ax, "scaling", "max"),
        "major": getattr(ax, "majorUnit", None),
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


def page(ws):
    header = ws.oddHeader
    return {
        "orientation": ws.page_setup.orientation,
        "fit_to_page": bool(ws.sheet_properties.pageSetUpPr is not None and ws.sheet_properties.pageSetUpPr.fitToPage),
        "fit_width": ws.page_setup.fitToWidth,
        "fit_height": ws.page_setup.fitToHeight,
        "print_title_rows": ws.print_title_rows,
        "print_area": ws.print_area,
        "header": {"left": header.left.text, "center": header.center.text, "right": header.right.text},
    }


def column_widths(ws):
    out = {}
    for d in ws.column_dimensions.values():
        if d.min and d.max and d.width:
            for i in range(d.min, d.max + 1):
                out[openpyxl.utils.get_column_letter(i)] = d.width
    return out


def charts_only(path):
    """Sheets with their dimension and charts, read without loading any cell."""
    names = openpyxl.load_workbook(path, read_only=True)
    sizes = {ws.title: ws.max_row for ws in names.worksheets}
    names.close()
    archive = zipfile.ZipFile(path)
    parser = WorkbookParser(archive, "xl/workbook.xml")
    parser.parse()
    out = {"active": None, "sheets": []}
    for sheet, rel in parser.find_sheets():
        charts = []
        rels_path = get_rels_path(rel.target)
        if rels_path in archive.namelist():
            for d in get_dependents(archive, rels_path).find(
                    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing"):
                charts.extend(find_images(archive, d.target)[0])
        out["sheets"].append({
            "name": sheet.name,
            "state": sheet.state or "visible",
            "max_row": sizes.get(sheet.name),
            "cells": {},
            "charts": [chart(c) for c in charts],
        })
    json.dump(out, sys.stdout)


def main():
    path = sys.argv[1]
    max_rows = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    if max_rows == 0:
        charts_only(path)
        return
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
            "column_widths": column_widths(ws),
            "freeze_panes": ws.freeze_panes,
            "page": page(ws),
            "cells": cells,
            "charts": [chart(c) for c in ws._charts],
        })
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
