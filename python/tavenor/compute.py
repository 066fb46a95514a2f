"""The program's steps on objects in memory, by concern: propagation (kernel, importance),
clustering (modules, scan) and statistics (significance). The names stay importable here."""

from .clustering import Clustering, Scan, cluster, scan
from .results.readers import SCAN_COLUMNS
from .propagation import IMPROPER_WALK, diffusion_kernel, importance
from .statistics import Significance, significance
from . import _core  # noqa: F401  (code that reached the core through this module still does)

__all__ = ["diffusion_kernel", "importance", "cluster", "Clustering", "scan", "Scan", "significance", "Significance"]
