"""The result files read back as numpy and pandas objects, by the compiled core's readers."""

import contextlib
import os
from typing import NamedTuple

import numpy
import pandas

from .. import _core
from .. import genes
from .._checks import check_network, check_number, check_path, check_size, shown
from ..kernel import Kernel
from .formats import FORMATS, InputError, parse

__all__ = ["read_kernel_file", "read_importance_file", "read_neighborhood", "read_modules", "read_significance",
           "read_significance_scan", "read_gene_set_enrichment", "read_seed_genes", "ModuleFiles", "Modules"]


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
    tavenor.Kernel, shape (n, n), float64
        Its genes are the network's, in order (the file's order). A .npy file comes back
        memory-mapped, read-only (no copy), once the program's reader has checked it as
        --diffusion_kernel does.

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
        values = numpy.load(path, mmap_mode="r")
    else:
        values = _core.read_kernel_file(path, network._handle)
    return Kernel(values, network.genes, _number_in_name(path, (("diffusion_kernel", ""), ("diffusion_kernel", ".gz"),
                                                               ("diffusion_kernel_npy", "")), "beta"),
                  rounded=True)


def _number_in_name(path, kinds, field):
    """The number a file named as the program names it holds in its name (the kernel's beta,
    the scores' restart), or None."""
    name = os.path.basename(path)
    for key, suffix in kinds:
        fields = FORMATS[key].match(name[:len(name) - len(suffix)]) if name.endswith(suffix) else None
        if fields:
            try:
                return float(fields[field])
            except ValueError:
                return None
    return None


def read_importance_file(path, network):
    """Reads a -G importance file with the program's reader.

    Returns
    -------
    pandas.Series
        The score of every network gene, indexed by gene in gene order; NaN for a gene the
        file does not name (lines naming other genes are skipped, as the program does; an
        InputWarning counts them). A file named as the program names it gives its restart
        (``.attrs["restart"]``).

    Raises
    ------
    tavenor.Error
        With the program's message for a file it cannot open or read; InputError for a file
        none of whose genes is in the network.
    """
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"the importance file: give its path (str or os.PathLike), not {type(path).__name__}")
    check_network(network)
    path = os.fsdecode(os.fspath(path))
    values = _core.read_importance_file(path, network._handle)
    unnamed = int(numpy.isnan(values).sum())
    if unnamed == len(values) and len(values):
        raise InputError(f"{path}: none of its genes is in the network: the importance file of another network? "
                         "(read it with the network of its run)")
    if unnamed:
        genes.warn_once(network, f"{path}: {unnamed} of the network's {len(values)} genes have no score in the "
                        "file (NaN): the importance file of another network?", stacklevel=2)
    series = pandas.Series(values, index=pandas.Index(network.genes, name="gene"), name="importance")
    restart = _number_in_name(path, (("gene_importance", ""),), "restart")
    if restart is not None:
        series.attrs["restart"] = restart
    return series


# The neighborhood file's columns, by the names the other tables use for the same things.
SCAN_COLUMNS = {"similarity threshold": "threshold", "clustered genes": "clustered_genes",
                "clustered seed gene numbers": "clustered_seed_genes", "largest module size": "largest_module_genes",
                "seed genes in largest": "largest_module_seed_genes",
                "second largest module size": "second_module_genes",
                "seed gene in 2nd largest": "second_module_seed_genes"}


# The tidy tables: what the steps give (Scan, Clustering, Significance) and what the readers
# give with tidy=True, made by the same functions from the same file texts.
def tidy_scan(rows):
    """The neighborhood file's rows under the tables' column names."""
    return rows.rename(columns=SCAN_COLUMNS)


def tidy_significance(table):
    """The significance file's table indexed by module."""
    return table.rename(columns={"Module": "module"}).set_index("module")


def tidy_significance_scan(table):
    """The neighborhood significance file's table indexed by neighborhood."""
    return table.set_index("neighborhood")


def tidy_membership(table):
    """The module of every clustered gene, indexed by gene (the gene membership file's order)."""
    return pandas.Series(table["Module"].to_numpy(), index=pandas.Index(table["Gene"].tolist(), name="gene"),
                         name="module")


def tidy_modules(membership, seeds):
    """One row per module, indexed by module: genes, seed_genes, seed_gene_fraction, members."""
    members = {}
    for gene, module in zip(membership.index.tolist(), membership.tolist()):
        members.setdefault(module, []).append(gene)
    numbers = sorted(members)
    genes_in = [len(members[m]) for m in numbers]
    seed_in = [sum(1 for g in members[m] if g in seeds) for m in numbers]
    return pandas.DataFrame({"genes": numpy.array(genes_in, dtype=numpy.int64),
                             "seed_genes": numpy.array(seed_in, dtype=numpy.int64),
                             "seed_gene_fraction": numpy.array(seed_in, dtype=float) / numpy.maximum(genes_in, 1),
                             "members": [members[m] for m in numbers]},
                            index=pandas.Index(numbers, name="module", dtype=numpy.int64))


def tidy_edges(table):
    """The network edges within modules: gene_a, gene_b, module."""
    return table.rename(columns={"GeneA": "gene_a", "GeneB": "gene_b", "Module_num": "module"})


def _tidy_flag(tidy):
    if not isinstance(tidy, (bool, numpy.bool_)):
        raise TypeError(f"tidy must be True or False, not {shown(tidy)}")
    return bool(tidy)


def read_neighborhood(path, tidy=False):
    """The -P file: one row per threshold and placed gene, in the file's order (DataFrame).
    With tidy=True under the column names of tavenor.scan's .rows."""
    rows = parse("neighborhood", path)
    return tidy_scan(rows) if _tidy_flag(tidy) else rows


def read_significance(path, tidy=False):
    """The significance file: one row per module (DataFrame); from an -n auto run with the
    scan_adjusted_p column as well. With tidy=True indexed by module, as tavenor.significance's
    .modules."""
    table = parse("significance", path)
    return tidy_significance(table) if _tidy_flag(tidy) else table


def read_significance_scan(path, tidy=False):
    """The neighborhood significance file (-P with --permutations): one row per scanned
    neighborhood. With tidy=True indexed by neighborhood, as tavenor.significance's .scan."""
    table = parse("significance_scan", path)
    return tidy_significance_scan(table) if _tidy_flag(tidy) else table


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


class Modules(NamedTuple):
    """One clustering's tidy tables, as tavenor.cluster's Clustering has them."""

    membership: pandas.Series  # the module of every clustered gene, indexed by gene
    modules: pandas.DataFrame  # indexed by module: genes, seed_genes, seed_gene_fraction, members
    edges: pandas.DataFrame  # gene_a, gene_b, module


def read_modules(job, size=0, neighborhood=0.1, folder=".", tidy=False):
    """Reads the three -C files of a job's clustering at `size` and `neighborhood`.

    Returns
    -------
    ModuleFiles
        .edges, .modules and .membership, the files' tables as they are. With tidy=True a
        Modules of .membership, .modules and .edges, the tables of the Clustering that
        tavenor.cluster gives (indexed by gene and by module).

    Raises
    ------
    InputError (a tavenor.Error)
        A missing file, or one that is not in its format.
    """
    tidy = _tidy_flag(tidy)
    size = check_size(size)
    neighborhood = check_number(neighborhood, "neighborhood", 0, 1)
    folder = check_path(folder, "folder")

    def path(key):
        return os.path.join(folder, FORMATS[key].file_name(job, size=size, neighborhood=neighborhood))

    if tidy:
        table = parse("genes", path("genes"))
        membership = tidy_membership(table)
        seeds = set(table["Gene"][table["seed_gene"].astype(bool)].tolist())
        return Modules(membership, tidy_modules(membership, seeds), tidy_edges(parse("modules", path("modules"))))
    return ModuleFiles(parse("modules", path("modules")), parse("clusters", path("clusters")),
                       parse("genes", path("genes")))
