"""Gene-set enrichment of the modules (--gene_sets): the same compiled reader and test as -C."""

import io
import os

import pandas

from . import _core
from .results.readers import ModuleFiles
from . import genes
from ._checks import check_number, check_path, check_whole

__all__ = ["GeneSets", "read_gene_sets", "gene_sets_from_dict", "gene_set_enrichment"]


class GeneSets:
    """The sets of a GMT file, in file order, each gene once per set."""

    def __init__(self, handle, path):
        self._handle = handle
        self.path = path

    def __len__(self):
        return len(self._handle)

    def __repr__(self):
        return f"<tavenor.GeneSets: {len(self)} sets from {self.path}>"

    @property
    def names(self):
        return self._handle.names

    @property
    def descriptions(self):
        return self._handle.descriptions

    def to_dict(self):
        """{set name: [genes]} in file order."""
        return dict(zip(self._handle.names, self._handle.genes))

    @property
    def repeated_genes(self):
        """Mentions of a gene already in its set, which the reader dropped."""
        return self._handle.repeated_genes


def read_gene_sets(path) -> GeneSets:
    """Reads a GMT file (plain or gzip) as --gene_sets reads it: name, description, genes per line.

    Raises
    ------
    tavenor.Error
        A line without a gene, an empty or repeated set name, an unreadable file; the
        message is the program's own.
    """
    path = check_path(path, "the gene set file")
    return GeneSets(_core.read_gene_set_file(path), path)


def gene_sets_from_dict(sets: dict, name: str = "<dict>") -> GeneSets:
    """Gene sets from {set name: genes}, read by the same reader as a GMT file of these lines
    (each with an empty description); genes are named as everywhere in the package.

    Examples
    --------
    >>> sets = tavenor.gene_sets_from_dict({"P53_PATHWAY": ["TP53", "MDM2"], "CELL_CYCLE": ["CDK1"]})
    >>> sets.names
    ['P53_PATHWAY', 'CELL_CYCLE']
    """
    lines = []
    for set_name, members in sets.items():
        set_name = genes.gene_name(set_name, "gene sets: a set name")
        if isinstance(members, (str, bytes)):
            members = [members]
        if not hasattr(members, "__iter__"):
            raise TypeError(f"gene sets: the set {set_name} holds {type(members).__name__}, not a list of genes")
        names = genes.gene_names(list(members), f"gene sets: set {set_name}")
        if not names:
            raise ValueError(f"gene sets: the set {set_name} has no gene")
        lines.append(set_name + "\t\t" + "\t".join(names) + "\n")
    text = "".join(lines).encode("utf-8", "surrogateescape")
    return GeneSets(_core.gene_sets_from_text(text, name), name)


def _gene_sets(gene_sets):
    if isinstance(gene_sets, GeneSets):
        return gene_sets
    if isinstance(gene_sets, dict):
        return gene_sets_from_dict(gene_sets)
    if isinstance(gene_sets, (str, bytes, os.PathLike)):
        return read_gene_sets(gene_sets)
    raise TypeError(f"gene_sets: give what read_gene_sets returns, a GMT file's path or a dict set name -> genes, "
                    f"not {type(gene_sets).__name__}")


def _members(modules, network):
    """(network handle, the modules as the core takes them) of a Clustering or module files."""
    if hasattr(modules, "_handle") and hasattr(modules, "_network"):
        return modules._network._handle, modules._handle
    if isinstance(modules, ModuleFiles):
        if network is None:
            raise TypeError("modules read from their files do not carry their network: pass "
                            "network=tavenor.read_network(...) with the network of the run")
        membership = modules.membership
        grouped = {}
        for gene, module in zip(membership.iloc[:, 0].tolist(), membership.iloc[:, 1].tolist()):
            grouped.setdefault(int(module), set()).add(gene.encode("utf-8", "surrogateescape"))
        return network._handle, grouped
    raise TypeError(f"modules: give what tavenor.cluster or tavenor.read_modules returns, not "
                    f"{type(modules).__name__}")


def gene_set_enrichment(modules, gene_sets, min_size: int = 5, max_size: int = 500, q_max: float = 1.0,
                        network=None) -> pandas.DataFrame:
    """Each module against each set, as -C with --gene_sets does.

    Parameters
    ----------
    modules : tavenor.Clustering or the module files read_modules returns
        What tavenor.cluster returned, or what read_modules read (then give `network`).
    gene_sets : GeneSets, path or dict
        What read_gene_sets returned, a GMT file to read, or a dict set name -> genes.
    min_size, max_size : int
        Sets with fewer or more network genes are not tested (--gene_set_sizes).
    q_max : float
        Keep the tests with q at most this; 1 (the default) keeps every module and set that
        share a gene. The program's file keeps q <= 0.25.
    network : Network, optional
        The network of the run, for modules read from files.

    Returns
    -------
    pandas.DataFrame
        One row per test kept, indexed by module, by module then p: gene_set, description,
        module_genes_in_universe, set_genes_in_network, overlap, expected_overlap,
        fold_enrichment, hypergeometric_p, q_value (full precision) and overlap_genes (a
        list). attrs holds the counts of the program's summary line: universe, sets,
        sets_without_network_genes, set_genes, set_genes_outside_network, sets_kept,
        modules_tested, tests.

    Examples
    --------
    >>> table = tavenor.gene_set_enrichment(clustering, {"NEAR": clustering.modules["members"].iloc[0][:5]})
    >>> table.index.name, table.attrs["sets"]
    ('module', 1)
    """
    table, _ = _enrichment(modules, gene_sets, min_size, max_size, q_max, network)
    return table


def _enrichment(modules, gene_sets, min_size, max_size, q_max, network):
    """(the tidy table, the gene-set file's text) of gene_set_enrichment."""
    handle, members = _members(modules, network)
    gene_sets = _gene_sets(gene_sets)
    min_size, max_size = check_whole(min_size, "min_size"), check_whole(max_size, "max_size")
    if min_size < 1 or max_size < min_size:
        raise ValueError(f"min_size must be 1 or more and at most max_size, not {min_size} and {max_size}")
    q_max = check_number(q_max, "q_max", 0, 1, low_open=False, high_open=False)
    if not 0 <= q_max <= 1:
        raise ValueError(f"q_max must be between 0 and 1, not {q_max}")
    text, counts, columns = _core.gene_set_enrichment_text(handle, members, gene_sets._handle, min_size, max_size,
                                                           q_max)
    module = columns.pop("module")
    table = pandas.DataFrame(columns, index=pandas.Index(module, name="module"))
    table.attrs.update(counts)
    return table, text
