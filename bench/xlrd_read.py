#!/usr/bin/env python3
"""Reads every cell of the first sheet with xlrd, RUNS times; prints the median seconds of one read."""
import statistics
import sys
import time

import xlrd

path, runs = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 5
times = []
for _ in range(runs):
    start = time.perf_counter()
    book = xlrd.open_workbook(path, on_demand=True)
    sheet = book.sheet_by_index(0)
    cells = 0
    for r in range(sheet.nrows):
        for value in sheet.row_values(r):
            if value != "":
                cells += 1
    book.release_resources()
    times.append(time.perf_counter() - start)
print(f"xlrd    median {statistics.median(times) * 1000:.0f} ms  cells {cells}")
