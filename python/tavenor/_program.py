"""The `tavenor` command of a pip install: runs the program built into the package."""

import os
import sys


def path():
    """The program inside the package (tavenor/bin/tavenor), or None where it is not there."""
    program = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin", "tavenor")
    return program if os.access(program, os.X_OK) else None


def main():
    program = path()
    if program is None:
        sys.stderr.write("tavenor: the program is not inside this tavenor package; install it with "
                         "`pip install .` from a source checkout, or use the one `make` builds\n")
        return 2
    os.execv(program, [program] + sys.argv[1:])
