"""Moved to tavenor.results.run_files; this name is the same module, so code that imports it, or
changes one of its settings, works as before."""

import sys

from .results import run_files as _moved

sys.modules[__name__] = _moved
