"""Tavenor from Python: gene modules in an interaction network.

The functions take and return numpy, scipy and pandas objects and give the same numbers as
the command-line program, computed by the same compiled core::

    network = tavenor.read_network("network.tsv")
    weights = tavenor.read_gene_list("gene_list.tsv")
    kernel = tavenor.diffusion_kernel(network, beta=0.01)   # a Kernel: numbers with their genes
    scores = tavenor.importance(network, weights, restart=0.5)
    modules = tavenor.cluster(network, kernel, scores, weights, neighborhood=0.1, size=30)

Genes are names, given in any of the forms tavenor.genes describes (a list, a Series of
names or of weights by name, a dict, a DataFrame). Errors in input files raise tavenor.Error
(a ValueError) with the program's message; other bad inputs a short ValueError or TypeError
naming the problem; listed genes outside the network an InputWarning with the program's counts.
"""

from . import _core
from .clustering import Clustering, Scan, cluster, scan
from .enrichment import GeneSets, gene_set_enrichment, gene_sets_from_dict, read_gene_sets
from .propagation import diffusion_kernel, importance
from .results.readers import (read_importance_file, read_kernel_file, read_modules, read_neighborhood,
                              read_gene_set_enrichment, read_significance, read_significance_scan)
from .results.writers import write_kernel_file
from .statistics import Significance, significance
from .genes import InputWarning
from .kernel import Kernel
from .memory_report import export_cytoscape, write_report
from .network import Network, read_gene_list, read_network
from . import compute, formats  # noqa: F401  (the modules' names of before the split)
from .results.neighbours import draw_module_neighbours
from .results.run_outputs import gene_table, read_gene_table, read_run

Error = _core.Error
Error.__module__ = "tavenor"
Error.__doc__ = "An input the program refuses; the message is the program's own."

__version__ = "2.0.0"

__all__ = [
    "Error", "Network", "read_network", "read_gene_list", "diffusion_kernel", "importance", "cluster",
    "Clustering", "scan", "significance", "read_kernel_file", "write_kernel_file", "read_importance_file",
    "read_modules",
    "read_neighborhood", "read_significance", "read_significance_scan", "GeneSets", "read_gene_sets",
    "gene_set_enrichment", "read_gene_set_enrichment", "gene_sets_from_dict", "InputWarning",
    "Scan", "Significance", "write_report", "export_cytoscape", "Kernel", "read_run", "gene_table",
    "read_gene_table", "draw_module_neighbours",
]
