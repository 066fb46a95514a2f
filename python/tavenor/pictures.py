"""Moved to tavenor.results.pictures; this name is the same module, so code that imports it, or
changes one of its settings, works as before."""

import sys

from .results import pictures as _moved

sys.modules[__name__] = _moved
