#!/usr/bin/env python3
"""Parses every *.xml file of a folder with feedparser and prints the same figures as the
benchmark program: "feeds N items M failed F seconds S feeds-per-second R"."""
import glob
import os
import sys
import time

import feedparser

files = sorted(glob.glob(os.path.join(sys.argv[1], "*.xml")))
contents = []
for name in files:
    with open(name, "rb") as f:
        contents.append(f.read())
start = time.perf_counter()
items = failed = 0
for data in contents:
    parsed = feedparser.parse(data)
    if parsed.bozo or not parsed.version:
        failed += 1
    items += len(parsed.entries)
seconds = time.perf_counter() - start
print("feeds %d items %d failed %d seconds %.3f feeds-per-second %.1f"
      % (len(files), items, failed, seconds, len(files) / max(seconds, 1e-9)))
