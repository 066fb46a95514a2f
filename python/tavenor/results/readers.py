"""The result files read back as numpy and pandas objects, by the compiled core's readers."""

import contextlib
import os
from typing import NamedTuple

import numpy
import pandas

from .. import _core
from .._checks import check_network, remember_beta
from .formats import FORMATS, parse

__all__ = ["read_kernel_file", "read_importance_file", "read_neighborhood", "read_modules", "read_significance",
           "read_significance_scan", "read_gene_set_enrichment", "read_seed_genes", "ModuleFiles"]


NPY_MAGIC = b"\x93NUMPY"


def read_kernel_file(path, network):
    """Reads a -D kernel file with the program's reader.

    Parameters
    ----------
    path : str or os.PathLike
        n lines of n numbers (plain or gzip), or a NumPy .npy file (--kernel_file_format npy),
        told apart by the first bytes.
    network : Network
        The network of the run; gives n and the gene order.

    Returns
    -------
    numpy.ndarray, shape (n, n), float64
        A .npy file comes back memory-mapped, read-only (numpy.memmap, no copy), once the
        program's reader has checked it as --diffusion_kernel does.

    Raises
    ------
    tavenor.Error
        With the program's message for a file it cannot open, whose shape is not n x n, or,
        for a .npy, whose dtype, order or values are wrong or whose genes file
        (JOB_diffusion_kernel_B.genes.txt) does not list the network's genes in order.

    A file named as the program names it (JOB_diffusion_kernel_B.txt or .npy) gives its
    coefficient B to the modules clustered from the kernel, for their module list file.
    """
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"the kernel file: give its path (str or os.PathLike), not {type(path).__name__}")
    check_network(network)
    path = os.fsdecode(os.fspath(path))
    # A file that cannot be opened is the program's reader's to name.
    npy = False
    with contextlib.suppress(OSError), open(path, "rb") as start:
        npy = start.read(len(NPY_MAGIC)) == NPY_MAGIC
    if npy:
        _core.check_kernel_file(path, network._handle)
        kernel = numpy.load(path, mmap_mode="r")
    else:
        kernel = _core.read_kernel_file(path, network._handle)
    name = os.path.basename(path)
    for key, suffix in (("diffusion_kernel", ""), ("diffusion_kernel", ".gz"), ("diffusion_kernel_npy", "")):
        fields = FORMATS[key].match(name[:len(name) - len(suffix)]) if name.endswith(suffix) else None
        if fields:
            try:
                beta = float(fields["beta"])
            except ValueError:
                break
            return remember_beta(kernel, beta)
    return kernel


def read_importance_file(path, network):
    """Reads a -G importance file with the program's reader.

    Returns
    -------
    pandas.Series
        The score of every network gene, indexed by gene in gene order; NaN for a gene the
        file does not name (lines naming other genes are skipped, as the program does).

    Raises
    ------
    tavenor.Error
        With the program's message for a file it cannot open or read.
    """
    values = _core.read_importance_file(os.fsdecode(os.fspath(path)), network._handle)
    return pandas.Series(values, index=pandas.Index(network.genes, name="gene"), name="importance")


def read_neighborhood(path):
    """The -P file: one row per threshold and placed gene, in the file's order (DataFrame)."""
    return parse("neighborhood", path)


def read_significance(path):
    """The significance file: one row per module (DataFrame); from an -n auto run with the
    scan_adjusted_p column as well."""
    return parse("significance", path)


def read_significance_scan(path):
    """The neighborhood significance file (-P with --permutations): one row per scanned neighborhood."""
    return parse("significance_scan", path)


def read_gene_set_enrichment(path):
    """The gene-set enrichment file (--gene_sets): one row per module and set with q <= 0.25."""
    return parse("gene_sets", path)


def read_seed_genes(path):
    """The list of seed genes not in the network (a list of str)."""
    return list(parse("seed_genes", path)["Gene"])


class ModuleFiles(NamedTuple):
    """The three -C files of one clustering."""

    edges: pandas.DataFrame  # JOB_modules_S_N.txt
    modules: pandas.DataFrame  # JOB_clusters_S_N.txt
    membership: pandas.DataFrame  # JOB_genes_S_N.txt


def read_modules(job, size=0, neighborhood=0.1, folder="."):
    """Reads the three -C files of a job's clustering at `size` and `neighborhood`.

    Returns
    -------
    ModuleFiles
        .edges, .modules and .membership, as tavenor.cluster gives them.

    Raises
    ------
    InputError (a tavenor.Error)
        A missing file, or one that is not in its format.
    """
    folder = os.fsdecode(os.fspath(folder))

    def path(key):
        return os.path.join(folder, FORMATS[key].file_name(job, size=size, neighborhood=neighborhood))

    return ModuleFiles(parse("modules", path("modules")), parse("clusters", path("clusters")),
                       parse("genes", path("genes")))
