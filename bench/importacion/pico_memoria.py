#!/usr/bin/env python3
"""pico_memoria.py PROGRAM [ARGS...]: runs the program and prints the peak resident memory, in
kB, of the largest process of its tree that ended and was waited for (getrusage's
RUSAGE_CHILDREN): for a Windows program under Wine, the program's own process (Wine's
services, kept up apart, are not of the tree). Standard input, output and error go nowhere:
Wine's services, started by a run, would hold a pipe open."""
import resource
import subprocess
import sys

subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL, check=False)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
