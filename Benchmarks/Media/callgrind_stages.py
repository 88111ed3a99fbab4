#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Instructions per stage from a callgrind output file (self cost per object file, and for our own
# code per function family), for export_vs_ffmpeg.sh's STAGES=callgrind: instruction counts do
# not move with the machine's load, CPU seconds do.
#   callgrind_stages.py callgrind.out  ->  "stage<TAB>instructions" lines
# The first object named (the program itself) is ours when it is not a shared library.
import re
import sys

PROGRAM = None

def stage(obj, fn):
    if 'libx264' in obj or 'libx265' in obj or 'libvpx' in obj:
        return 'encode'
    if 'libavcodec' in obj:
        return 'decode'
    if 'libavformat' in obj:
        return 'mux'
    if 'libswscale' in obj or 'libavfilter' in obj:
        return 'draw'   # the floor's drawing: lanczos scaling and the pad
    if obj == PROGRAM or 'media_export_bench' in obj:
        if re.search(r'[Yy]uv|Plane|copyRows|differingRows|bgraToYuv', fn):
            return 'convert'
        return 'draw'
    if re.search(r'libc\.so|libc-', obj) and re.search(r'mem(cpy|move|set|cmp)', fn):
        return 'convert'
    if re.search(r'libc\.so|libc-', obj) and re.search(r'pthread|futex|sched|lll_', fn):
        return 'threads waiting'
    if 'vgpreload' in obj or 'ld-linux' in obj:
        return 'other'
    return 'other'

def main(path):
    totals = {}
    names = {'ob': {}, 'fn': {}}
    obj = fn = ''
    skip_next = False
    with open(path, errors='replace') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line:
                continue
            c = line[0]
            if c.isdigit() or c in '+-*':
                if skip_next:       # the inclusive cost of a call, counted in the callee
                    skip_next = False
                    continue
                parts = line.split()
                if len(parts) >= 2:
                    key = stage(obj, fn)
                    totals[key] = totals.get(key, 0) + int(parts[1])
                continue
            m = re.match(r'(ob|fn|fl|fi|fe|cob|cfn|cfi|cfl)=(?:\((\d+)\))?\s*(.*)', line)
            if m:
                kind, ident, name = m.groups()
                base = 'ob' if kind in ('ob', 'cob') else 'fn' if kind in ('fn', 'cfn') else None
                if base:
                    if ident and name:
                        names[base][ident] = name
                    resolved = names[base].get(ident, name) if ident else name
                    if kind in ('ob', 'cob'):
                        global PROGRAM
                        if PROGRAM is None and '.so' not in resolved and resolved.startswith('/'):
                            PROGRAM = resolved
                    if kind == 'ob':
                        obj = resolved
                    elif kind == 'fn':
                        fn = resolved
                continue
            if line.startswith('calls='):
                skip_next = True
    for k, v in sorted(totals.items(), key=lambda kv: -kv[1]):
        print(f'{k}\t{v}')

main(sys.argv[1])
