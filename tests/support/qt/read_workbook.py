"""Reads a workbook with openpyxl, a reader that shares no code with the
program's writer, and prints what it found as JSON: the sheet names, the
first sheet's cells (row, column, kind, value, number format) and its column
widths. A file openpyxl cannot read ends it with a non-zero exit code and
the reader's own error on stderr."""

import datetime
import json
import sys

import openpyxl


def cell_value(value):
    if isinstance(value, bool):
        return "bool", value
    if isinstance(value, (int, float)):
        return "number", float(value)
    if isinstance(value, datetime.datetime):
        return "datetime", value.isoformat()
    if isinstance(value, datetime.time):
        return "time", value.isoformat()
    if isinstance(value, datetime.date):
        return "date", value.isoformat()
    return "text", str(value)


def main(path):
    # Opened as a file: by its name openpyxl would refuse the ".xls" the
    # station gives its workbooks, whatever they hold.
    with open(path, "rb") as file:
        book = openpyxl.load_workbook(file)
    sheet = book.worksheets[0]
    cells = []
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            kind, value = cell_value(cell.value)
            cells.append({"row": cell.row, "column": cell.column, "kind": kind,
                          "value": value, "format": cell.number_format})
    widths = {letter: dimension.width
              for letter, dimension in sheet.column_dimensions.items()
              if dimension.width is not None}
    json.dump({"sheets": book.sheetnames, "cells": cells, "widths": widths},
              sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
